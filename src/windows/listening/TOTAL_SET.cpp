/*
 * Derives the long date and period key of a day, and recounts one album's listening totals. The
 * recount runs in one transaction. It counts the album's listening-date rows per period key, then
 * reads the album's existing totals rows. It rewrites only the totals that differ and appends rows
 * for periods, and for the overall key, that have none. Finally it commits.
 */
#include "windows/listening/TOTAL_SET.h"

#include "db/Database.h"
#include "db/bound/RecordSetModel.h"

#include <QMap>
#include <QSet>

namespace nupia::listening {

using db::Statement;

QString longDate(const QDate& day)
{
    return db::RecordSetModel::formatted(day, QStringLiteral("Long Date"));
}

QString periodKey(const QString& dayLong)
{
    // The key is the trimmed text before the first 年, or empty when the long date holds none;
    // callers skip empty keys.
    const int at = dayLong.indexOf(QStringLiteral("年"));
    return at < 0 ? QString() : dayLong.left(at).trimmed();
}

QString periodKey(const QDate& day)
{
    return day.isValid() ? periodKey(longDate(day)) : QString();
}

void TOTAL_SET(db::Database& db, qint64 albumId)
{
    db::Transaction unit(db);

    // N of every period of the album, years in ascending order.
    QMap<QString, qint64> counts;
    {
        // Rows keyed with OverallKey are left out, so the overall sum counts each date once,
        // through its own period only.
        Statement st(db.handle(), QStringLiteral("SELECT 日付ID, COUNT(*) FROM 視聴日 "
                                                 "WHERE アルバムID = ? AND 日付ID IS NOT NULL AND 日付ID <> ? "
                                                 "GROUP BY 日付ID"));
        st.bindAll({albumId, OverallKey});
        while (st.step())
            counts.insert(st.value(0).toString(), st.value(1).toLongLong());
    }

    struct Row {
        qint64 id;
        QString key;
        qint64 total;
    };
    QList<Row> rows;
    {
        Statement st(db.handle(), QStringLiteral("SELECT ID, 日付ID, 合計 FROM 視聴合計 "
                                                 "WHERE アルバムID = ? AND 日付ID IS NOT NULL ORDER BY ID"));
        st.bind(1, albumId);
        while (st.step())
            rows.append({st.value(0).toLongLong(), st.value(1).toString(),
                         st.value(2).isNull() ? -1 : st.value(2).toLongLong()});
    }
    // An album with no dates and no totals rows gets nothing written.
    if (counts.isEmpty() && rows.isEmpty())
        return;

    Statement setTotal(db.handle(), QStringLiteral("UPDATE 視聴合計 SET 合計 = ? WHERE ID = ?"));
    auto write = [&setTotal](const Row& row, qint64 total) {
        if (row.total == total)
            return;
        setTotal.bindAll({total, row.id});
        setTotal.step();
        setTotal.reset();
    };
    Statement append(db.handle(), QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)"));
    auto add = [&append, albumId](const QString& key, qint64 total) {
        append.bindAll({albumId, key, total});
        append.step();
        append.reset();
    };

    qint64 sum = 0;
    for (qint64 n : std::as_const(counts))
        sum += n;

    QSet<QString> written;
    for (const Row& row : std::as_const(rows)) {
        // When a key has several rows, the first by ID gets the count and later ones get 0. For
        // example, two rows for a key with 3 dates become 3 and 0. A row whose period has no dates
        // left is set to 0, not deleted.
        const qint64 total = written.contains(row.key) ? 0
                           : row.key == OverallKey     ? sum
                                                       : counts.value(row.key, 0);
        written.insert(row.key);
        write(row, total);
    }
    // Periods with dates but no totals row are appended, in ascending key order from the QMap.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!written.contains(it.key()))
            add(it.key(), it.value());
    if (!written.contains(OverallKey))
        add(OverallKey, sum);

    unit.commit();
}

} // namespace nupia::listening
