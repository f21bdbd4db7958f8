#pragma once

#include "Progress.h"
#include "ReportDocument.h"

#include <QFont>
#include <QSizeF>
#include <memory>
#include <vector>

class QPainter;

namespace zurazado {

// A report laid out on A4 pages. Coordinates are in tenths of a point
// (720 to the inch) so that one layout serves the preview, the PDF and the
// printer alike; pages are painted on demand, so a long report shows its
// first page at once.
class PageLayout {
public:
    PageLayout(std::shared_ptr<const ReportDocument> doc, const QString& madeOn, const Progress& progress = {});
    // A layout that follows a document while it is being made: extend() lays
    // out the parts added since, finish() once the document is complete.
    struct Following {};
    PageLayout(std::shared_ptr<const ReportDocument> doc, const QString& madeOn, Following);
    void extend(const Progress& progress = {});
    void finish() { m_finished = true; }
    bool finished() const { return m_finished; }
    // Pages that nothing more will be added to.
    int completePages() const { return m_finished ? pageCount() : pageCount() - 1; }

    static QSizeF pageSize() { return {5953, 8419}; } // A4
    static constexpr int MaxLinesPerCell = 8;
    int pageCount() const { return int(m_pages.size()); }
    const ReportDocument& document() const { return *m_doc; }

    // Paints page `page` (from 0) with the page's top-left corner at the
    // painter's origin, in the units above.
    void paint(QPainter& painter, int page) const;

private:
    struct Item {
        enum Kind { Heading, Note, TableHeader, Row, Total, Chart } kind;
        int section;
        int index; // row or note
        double y;
        double height;
        bool cut; // a cell that ran over the line limit
    };
    double rowHeight(const QList<Column>& columns, const QStringList& cells, bool* cut) const;
    double columnWidth(const QList<Column>& columns, int i) const;
    void paintRow(QPainter& p, const Item& item, const QList<Column>& columns, const QStringList& cells,
                  const QFont& font, bool header) const;

    std::shared_ptr<const ReportDocument> m_doc;
    QString m_madeOn;
    std::vector<std::vector<Item>> m_pages;
    int m_nextSection = 0;
    double m_y = 0;
    qint64 m_laid = 0;
    bool m_finished = false;
    QFont m_body;
    QFont m_bold;
    QFont m_heading;
    QFont m_title;
    QFont m_small;
};

} // namespace zurazado
