#include "db/TOTAL_SET.h"

#include "db/Database.h"
#include "db/DateText.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace nupia::listening {

QString longDate(const QDate& day)
{
    return db::dates::longDate(day);
}

QString periodKey(const QString& dayLong)
{
    const int at = dayLong.indexOf(QStringLiteral("年"));
    return at < 0 ? QString() : dayLong.left(at).trimmed();
}

QString periodKey(const QDate& day)
{
    return day.isValid() ? periodKey(longDate(day)) : QString();
}

TotalsRecount::TotalsRecount(db::Database& db)
    : m_counts(db.handle(), QStringLiteral("SELECT 日付ID, COUNT(*) FROM 視聴日 "
                                           "WHERE アルバムID = ? AND 日付ID IS NOT NULL AND 日付ID <> ? "
                                           "GROUP BY 日付ID")),
      m_rows(db.handle(), QStringLiteral("SELECT ID, 日付ID, 合計 FROM 視聴合計 "
                                         "WHERE アルバムID = ? AND 日付ID IS NOT NULL ORDER BY ID")),
      // OR FAIL: a failed write throws and the caller's transaction rolls
      // back every row, so the engine need not keep a statement journal for
      // each UPDATE, which an encrypted file pays for with an encryption of
      // every page it touches (most of the import's recount).
      m_setTotal(db.handle(), QStringLiteral("UPDATE OR FAIL 視聴合計 SET 合計 = ? WHERE ID = ?")),
      m_append(db.handle(), QStringLiteral("INSERT OR FAIL INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)")),
      m_db(db)
{
}

TotalsRecount::~TotalsRecount() = default;

namespace {

TotalsRecount::Row rowFrom(const db::Statement& st, int first)
{
    return {st.value(first).toLongLong(), st.value(first + 1).toString(),
            st.value(first + 2).isNull() ? -1 : st.value(first + 2).toLongLong()};
}

} // namespace

void TotalsRecount::run(qint64 albumId)
{
    // N of every period of the album, years in ascending order.
    QMap<QString, qint64> counts;
    m_counts.bindAll({albumId, OverallKey});
    while (m_counts.step())
        counts.insert(m_counts.value(0).toString(), m_counts.value(1).toLongLong());
    m_counts.reset();

    QList<Row> rows;
    m_rows.bind(1, albumId);
    while (m_rows.step())
        rows.append(rowFrom(m_rows, 0));
    m_rows.reset();
    write(albumId, counts, rows);
}

void TotalsRecount::write(qint64 albumId, const QMap<QString, qint64>& counts, const QList<Row>& rows)
{
    if (counts.isEmpty() && rows.isEmpty())
        return;

    auto set = [this](const Row& row, qint64 total) {
        if (row.total == total)
            return;
        m_setTotal.bindAll({total, row.id});
        m_setTotal.step();
        m_setTotal.reset();
    };
    auto add = [this, albumId](const QString& key, qint64 total) {
        m_append.bindAll({albumId, key, total});
        m_append.step();
        m_append.reset();
    };

    qint64 sum = 0;
    for (qint64 n : std::as_const(counts))
        sum += n;

    QSet<QString> written;
    for (const Row& row : std::as_const(rows)) {
        const qint64 total = written.contains(row.key) ? 0
                           : row.key == OverallKey     ? sum
                                                       : counts.value(row.key, 0);
        written.insert(row.key);
        set(row, total);
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!written.contains(it.key()))
            add(it.key(), it.value());
    if (!written.contains(OverallKey))
        add(OverallKey, sum);
}

void TotalsRecount::run(std::span<const qint64> albumIds)
{
    for (size_t at = 0; at < albumIds.size(); at += Piece)
        runPiece(albumIds.subspan(at, std::min(Piece, albumIds.size() - at)));
}

// Two lookups per album cost the import several times its own inserts; an IN
// list walks the same indexes once per piece, in album order.
void TotalsRecount::runPiece(std::span<const qint64> albumIds)
{
    if (!m_manyCounts) {
        const QString in = QStringLiteral("?, ").repeated(int(Piece) - 1) + QStringLiteral("?");
        m_manyCounts = std::make_unique<db::Statement>(
            m_db.handle(), QStringLiteral("SELECT アルバムID, 日付ID, COUNT(*) FROM 視聴日 WHERE アルバムID IN (") + in
                               + QStringLiteral(") AND 日付ID IS NOT NULL AND 日付ID <> ? "
                                                "GROUP BY アルバムID, 日付ID ORDER BY アルバムID, 日付ID"));
        m_manyRows = std::make_unique<db::Statement>(
            m_db.handle(), QStringLiteral("SELECT アルバムID, ID, 日付ID, 合計 FROM 視聴合計 WHERE アルバムID IN (") + in
                               + QStringLiteral(") AND 日付ID IS NOT NULL ORDER BY アルバムID, ID"));
    }
    // A short piece repeats its last album: the IN list is a set.
    for (size_t i = 0; i < Piece; ++i) {
        const qint64 album = albumIds[std::min(i, albumIds.size() - 1)];
        m_manyCounts->bind(int(i) + 1, album);
        m_manyRows->bind(int(i) + 1, album);
    }
    m_manyCounts->bind(int(Piece) + 1, OverallKey);

    QHash<qint64, QMap<QString, qint64>> counts;
    while (m_manyCounts->step())
        counts[m_manyCounts->value(0).toLongLong()].insert(m_manyCounts->value(1).toString(),
                                                           m_manyCounts->value(2).toLongLong());
    m_manyCounts->reset();
    QHash<qint64, QList<Row>> rows;
    while (m_manyRows->step())
        rows[m_manyRows->value(0).toLongLong()].append(rowFrom(*m_manyRows, 1));
    m_manyRows->reset();

    // What was read is the album's state before its own writes: an album
    // given twice is recounted once, as a second run() would change nothing.
    QSet<qint64> done;
    for (qint64 album : albumIds)
        if (!done.contains(album)) {
            done.insert(album);
            write(album, counts.value(album), rows.value(album));
        }
}

void TOTAL_SET(db::Database& db, qint64 albumId)
{
    db::Transaction unit(db);
    TotalsRecount(db).run(albumId);
    unit.commit();
}

} // namespace nupia::listening
