#pragma once

#include "Progress.h"
#include "ReportBuilder.h"

#include <QString>
#include <QStringList>

namespace zurazado {

class ReportFile;

// Writes each of the four tables, every column and row, into a CSV file of
// the table's name in `folder`, and beside them the owner's import links
// when the file has any (LinksTable), so that an import of the export brings
// them back. Files appear only when all are written; a cancel or a failure
// leaves the folder as it was. Throws DbError, Cancelled, or
// std::runtime_error for a file that cannot be written.
struct TableExport {
    static QStringList tables();
    static QStringList fileNames(); // in the order of tables()
    static inline const QString LinksTable = QStringLiteral("取り込みリンク");
    // `pieceRows`: rows written between two reports of progress.
    static void run(const ReportFile& file, const QString& folder, const Progress& progress = {},
                    int pieceRows = ReportOptions().pieceRows);
};

} // namespace zurazado
