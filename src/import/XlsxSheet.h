#pragma once

#include "import/ServiceTables.h"

#include <QXmlStreamReader>
#include <memory>
#include <vector>

struct zip;
struct zip_file;

namespace nupia::import {

// One sheet of an xlsx workbook, its rows read as the sheet unpacks: the
// shared strings are kept (bounded), the sheet itself is never held whole.
// A row's cells by their column, empty where the sheet has none; a row's
// line is its number in the sheet.
class XlsxSheet : public TableRows {
public:
    // The sheet named `name`, or the one whose name ends with `suffix`.
    // Throws ImportError when there is none or the workbook cannot be read.
    XlsxSheet(const QString& path, const QString& name, const QString& suffix, const Progress& progress);
    ~XlsxSheet() override;
    bool next(CsvRecord& record) override;

    static bool isWorkbook(const QStringList& entryNames);

private:
    class Part;
    QByteArray entry(const QString& name, qint64 largest);
    void readSharedStrings(const QString& name);
    QString shared(qint64 index) const;
    [[noreturn]] void fail(const QXmlStreamReader& xml, const Part& part) const;

    zip* m_zip = nullptr;
    std::unique_ptr<Part> m_sheet;
    QString m_sheetName;
    const Progress& m_progress;
    QXmlStreamReader m_xml;
    QString m_strings;              // the shared strings one after another
    std::vector<qsizetype> m_ends;  // where each ends
    qint64 m_lastRow = 0;
};

} // namespace nupia::import
