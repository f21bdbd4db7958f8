#pragma once

#include "db/Database.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <span>

// The listening log's keys and its totals: 視聴合計 holds, per album, one row
// per period (a year) with the number of its listening dates in that year,
// and one overall row, "総合", with the sum of its period rows.
namespace nupia::listening {

inline const QString OverallKey = QStringLiteral("総合");

// A date in its long form, 1999年11月27日, whatever the locale.
QString longDate(const QDate& day);

// The period key cut from a long date: the text in front of the first "年",
// trimmed (1999 for 1999年11月27日). Empty when there is no "年".
QString periodKey(const QString& dayLong);
QString periodKey(const QDate& day);

// Brings every total of the album up to date with 視聴日: each period the
// album has in 視聴日 or in 視聴合計 is recounted (a period whose dates are
// all gone keeps its row with 0; no row is ever deleted), and the overall
// row becomes the sum of the periods. An album with neither dates nor totals
// gets no rows. All rows of the album are written in one transaction, so the
// overall row always equals the sum of the period rows, or nothing changed.
// A second row for one key, which older files may hold, is set to 0 so that
// the first row alone carries the count.
// Throws db::DbError when a statement fails; nothing is written then.
void TOTAL_SET(db::Database& db, qint64 albumId);

// The same recount for many albums, its statements prepared once. The caller
// holds the transaction that makes each album's rows one write, and rolls it
// back when a run throws: a failed run may have written part of its rows.
class TotalsRecount {
public:
    // Albums read together by run(albums): an IN list of this many values
    // stays within the engine's limit on bound parameters.
    static constexpr size_t Piece = 500;

    explicit TotalsRecount(db::Database& db);
    ~TotalsRecount();
    TotalsRecount(const TotalsRecount&) = delete;
    TotalsRecount& operator=(const TotalsRecount&) = delete;
    void run(qint64 albumId);

    // The albums in the order given, with exactly the rows and row IDs that
    // run() album by album gives, but their dates and totals read Piece
    // albums at a time in two ordered passes instead of two lookups each.
    void run(std::span<const qint64> albumIds);

    struct Row {
        qint64 id;
        QString key;
        qint64 total; // -1 for NULL
    };

private:
    void write(qint64 albumId, const QMap<QString, qint64>& counts, const QList<Row>& rows);
    void runPiece(std::span<const qint64> albumIds);

    db::Statement m_counts;
    db::Statement m_rows;
    db::Statement m_setTotal;
    db::Statement m_append;
    std::unique_ptr<db::Statement> m_manyCounts;
    std::unique_ptr<db::Statement> m_manyRows;
    db::Database& m_db;
};

} // namespace nupia::listening
