#include "TableExport.h"

#include "Csv.h"
#include "ReportBuilder.h"
#include "ReportFile.h"
#include "db/Database.h"

#include <QDir>
#include <QSaveFile>
#include <limits>
#include <memory>
#include <sqlcipher/sqlite3.h>
#include <vector>

using nupia::db::Statement;

namespace zurazado {

QStringList TableExport::tables()
{
    return {QStringLiteral("音楽コレクション"), QStringLiteral("収録曲"), QStringLiteral("視聴日"),
            QStringLiteral("視聴合計")};
}

QStringList TableExport::fileNames()
{
    QStringList names;
    for (const QString& t : tables())
        names << t + QStringLiteral(".csv");
    return names;
}

namespace {

void flush(QSaveFile& out, QByteArray& buffer)
{
    if (out.write(buffer) != buffer.size())
        throw std::runtime_error(out.errorString().toStdString());
    buffer.clear();
}

// Values straight from the engine's buffers: a QString per cell would double
// the cost of the export.
void appendValue(QByteArray& buffer, sqlite3_stmt* st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER:
        buffer.append(QByteArray::number(qint64(sqlite3_column_int64(st, c))));
        return;
    case SQLITE_FLOAT:
        buffer.append(QByteArray::number(sqlite3_column_double(st, c), 'g', 17));
        return;
    case SQLITE_BLOB: {
        const QByteArray b(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
        buffer.append(b.toHex());
        return;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        csv::appendCell(buffer, QByteArrayView(text, sqlite3_column_bytes(st, c)));
    }
    }
}

} // namespace

void TableExport::run(const ReportFile& file, const QString& folder, const Progress& progress)
{
    const QStringList names = tables();
    std::vector<std::unique_ptr<QSaveFile>> outs;
    qint64 total = 0;
    {
        auto db = file.open();
        for (const QString& t : names)
            total += db->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toLongLong();
    }
    qint64 done = 0;
    report(progress, 0, total);
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto out = std::make_unique<QSaveFile>(QDir(folder).filePath(fileNames()[i]));
        if (!out->open(QIODevice::WriteOnly))
            throw std::runtime_error(out->errorString().toStdString());
        QByteArray buffer(csv::Bom);
        buffer.reserve(1 << 20);
        // Read a piece at a time by rowid, each read ended before the next,
        // so that no read keeps the main program from saving.
        auto db = file.open();
        const QString sql = QStringLiteral("SELECT *, rowid FROM \"%1\" WHERE rowid > ?1 ORDER BY rowid LIMIT ?2")
                                .arg(names[i]);
        const int piece = ReportBuilder::pieceRows();
        qint64 last = std::numeric_limits<qint64>::min();
        bool header = true;
        for (int n = piece; n == piece;) {
            Statement st(db->handle(), sql);
            st.bind(1, last);
            st.bind(2, piece);
            const int columns = st.columnCount() - 1;
            if (header) {
                for (int c = 0; c < columns; ++c) {
                    if (c)
                        buffer.append(',');
                    csv::appendCell(buffer, st.columnName(c));
                }
                csv::endRow(buffer);
                header = false;
            }
            sqlite3_stmt* h = st.handle();
            for (n = 0; st.step(); ++n) {
                for (int c = 0; c < columns; ++c) {
                    if (c)
                        buffer.append(',');
                    appendValue(buffer, h, c);
                }
                csv::endRow(buffer);
                last = sqlite3_column_int64(h, columns);
                ++done;
            }
            st.reset();
            if (buffer.size() > (1 << 20))
                flush(*out, buffer);
            report(progress, done, total);
        }
        flush(*out, buffer);
        outs.push_back(std::move(out));
    }
    for (auto& out : outs)
        if (!out->commit())
            throw std::runtime_error(out->errorString().toStdString());
    report(progress, total, total);
}

} // namespace zurazado
