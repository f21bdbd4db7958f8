#include "TableExport.h"

#include "Csv.h"
#include "ReportBuilder.h"
#include "ReportFile.h"
#include "db/Database.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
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

void TableExport::run(const ReportFile& file, const QString& folder, const Progress& progress, int pieceRows)
{
    QStringList names = tables();
    std::vector<std::unique_ptr<QSaveFile>> outs;
    // One copy of the file for all four tables, so that they fit together.
    auto db = file.open();
    // The links table is made by the first link the owner saves.
    const bool links = db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                  {LinksTable})
                           .toInt()
        > 0;
    if (links)
        names << LinksTable;
    qint64 total = 0;
    // The rows go out in rowid order, so the last rowid (one seek) serves as
    // the end of the progress; a count would walk a whole index of each table.
    for (const QString& t : names)
        total += qMax<qint64>(0, db->scalar(QStringLiteral("SELECT max(rowid) FROM \"%1\"").arg(t)).toLongLong());
    qint64 done = 0;
    const int piece = qMax(1, pieceRows);
    report(progress, 0, total);
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto out = std::make_unique<QSaveFile>(QDir(folder).filePath(names[i] + QStringLiteral(".csv")));
        if (!out->open(QIODevice::WriteOnly))
            throw std::runtime_error(out->errorString().toStdString());
        QByteArray buffer(csv::Bom);
        buffer.reserve(1 << 20);
        Statement st(db->handle(), QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(names[i]));
        const int columns = st.columnCount();
        for (int c = 0; c < columns; ++c) {
            if (c)
                buffer.append(',');
            csv::appendCell(buffer, st.columnName(c));
        }
        csv::endRow(buffer);
        sqlite3_stmt* h = st.handle();
        while (st.step()) {
            for (int c = 0; c < columns; ++c) {
                if (c)
                    buffer.append(',');
                appendValue(buffer, h, c);
            }
            csv::endRow(buffer);
            if (++done % piece == 0) {
                if (buffer.size() > (1 << 20))
                    flush(*out, buffer);
                report(progress, done, qMax(done, total));
            }
        }
        st.reset();
        flush(*out, buffer);
        report(progress, done, qMax(done, total));
        outs.push_back(std::move(out));
    }
    for (auto& out : outs)
        if (!out->commit())
            throw std::runtime_error(out->errorString().toStdString());
    // Links an earlier export left there are not this file's.
    if (!links)
        QFile::remove(QDir(folder).filePath(LinksTable + QStringLiteral(".csv")));
    report(progress, total, total);
}

} // namespace zurazado
