#pragma once

#include "support/Collection.h"
#include "support/TestSupport.h"

#include <QMap>

// Listening dates and totals as the file holds them, for the tests of the
// listening-date window, the totals and the ranking.
namespace nupia::test {

using Totals = QMap<QString, qint64>; // 日付ID → 合計

// A listening date stored as the window stores one: date, album, year key.
inline qint64 addDate(const TempProgramFolder& f, qint64 album, const QString& isoDate, const QString& memo = {})
{
    return Collection(f).listened(album, isoDate, memo.isEmpty() ? QVariant() : QVariant(memo));
}

inline qint64 addTotal(const TempProgramFolder& f, qint64 album, const QString& key, qint64 total)
{
    return Collection(f).total(album, key, total);
}

// The album's rows of 視聴合計. A key held twice is a failure of its own.
inline Totals totalsOf(const TempProgramFolder& f, qint64 album)
{
    Totals t;
    for (const QVariantList& row :
         f.query(QStringLiteral("SELECT 日付ID, 合計 FROM 視聴合計 WHERE アルバムID = ? ORDER BY ID"), {album})) {
        const QString key = row[0].toString();
        t.insert(t.contains(key) ? key + QStringLiteral(" (twice)") : key, row[1].toLongLong());
    }
    return t;
}

// What the totals must be after a recount: each year the album's dates fall
// in, counted from the dates themselves; a key of 視聴合計 without dates at
// 0; the overall row at the sum. Nothing for an album with neither.
inline Totals totalsFromDates(const TempProgramFolder& f, qint64 album)
{
    Totals t;
    for (const QVariantList& row :
         f.query(QStringLiteral("SELECT 日付ID FROM 視聴合計 WHERE アルバムID = ? AND 日付ID <> '総合'"), {album}))
        t.insert(row[0].toString(), 0);
    qint64 sum = 0;
    for (const QVariantList& row : f.query(QStringLiteral("SELECT substr(日付, 1, 4), count(*) FROM 視聴日 "
                                                          "WHERE アルバムID = ? GROUP BY 1"),
                                           {album})) {
        t.insert(row[0].toString(), row[1].toLongLong());
        sum += row[1].toLongLong();
    }
    if (!t.isEmpty())
        t.insert(QStringLiteral("総合"), sum);
    return t;
}

// The album's listening dates as stored: 日付, 日付ID, メモ, in date order.
inline QList<QStringList> datesOf(const TempProgramFolder& f, qint64 album)
{
    QList<QStringList> rows;
    for (const QVariantList& row : f.query(QStringLiteral("SELECT 日付, 日付ID, メモ FROM 視聴日 WHERE アルバムID = ? "
                                                          "ORDER BY 日付, ID"),
                                           {album}))
        rows << QStringList{row[0].toString(), row[1].toString(), row[2].toString()};
    return rows;
}

} // namespace nupia::test
