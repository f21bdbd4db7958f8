#include "db/TOTAL_SET.h"

#include "db/Database.h"
#include "db/bound/RecordSetModel.h"

#include <QMap>
#include <QSet>

namespace nupia::listening {

QString longDate(const QDate& day)
{
    return db::RecordSetModel::formatted(day, QStringLiteral("Long Date"));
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
      m_setTotal(db.handle(), QStringLiteral("UPDATE 視聴合計 SET 合計 = ? WHERE ID = ?")),
      m_append(db.handle(), QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)"))
{
}

TotalsRecount::~TotalsRecount() = default;

void TotalsRecount::run(qint64 albumId)
{
    // N of every period of the album, years in ascending order.
    QMap<QString, qint64> counts;
    m_counts.bindAll({albumId, OverallKey});
    while (m_counts.step())
        counts.insert(m_counts.value(0).toString(), m_counts.value(1).toLongLong());
    m_counts.reset();

    struct Row {
        qint64 id;
        QString key;
        qint64 total;
    };
    QList<Row> rows;
    m_rows.bind(1, albumId);
    while (m_rows.step())
        rows.append({m_rows.value(0).toLongLong(), m_rows.value(1).toString(),
                     m_rows.value(2).isNull() ? -1 : m_rows.value(2).toLongLong()});
    m_rows.reset();
    if (counts.isEmpty() && rows.isEmpty())
        return;

    auto write = [this](const Row& row, qint64 total) {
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
        write(row, total);
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (!written.contains(it.key()))
            add(it.key(), it.value());
    if (!written.contains(OverallKey))
        add(OverallKey, sum);
}

void TOTAL_SET(db::Database& db, qint64 albumId)
{
    db::Transaction unit(db);
    TotalsRecount(db).run(albumId);
    unit.commit();
}

} // namespace nupia::listening
