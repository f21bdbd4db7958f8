// The listening dates of a year, or of all years, in date order, one part per
// month with its count, and the counts of every month at the end.
#include "DateText.h"
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QDate>
#include <QVariant>
#include <limits>

using nupia::db::Statement;

namespace zurazado::reports {

void listeningLog(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    doc.keyTitle = QStringLiteral("年月");
    doc.options = o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年");
    // Dates of albums deleted since stay in the log, marked as such.
    const QString select = QStringLiteral(
        "SELECT v.日付, m.タイトル, m.アーティスト名, v.メモ, v.アルバムID, m.アルバムID, v.ID "
        "FROM 視聴日 v LEFT JOIN 音楽コレクション m ON m.アルバムID = v.アルバムID ");
    // A range on the date itself keeps to the index; the whole log is the
    // range from the empty text on (dates are stored as text).
    QString from;
    QString until;
    if (!o.year.isEmpty()) {
        const int y = o.year.toInt();
        from = QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0'));
        until = QStringLiteral("%1-01-01").arg(y + 1, 4, 10, QLatin1Char('0'));
    } else {
        from = QStringLiteral("");
    }
    const QString range = until.isNull() ? QStringLiteral("v.日付 >= ?1 ") : QStringLiteral("v.日付 >= ?1 AND v.日付 < ?2 ");
    const QVariantList rangeParams = until.isNull() ? QVariantList{from} : QVariantList{from, until};
    // Counted a year at a time: one count over every date would be a long read.
    qint64 total = 0;
    if (o.year.isEmpty()) {
        total += db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 WHERE 日付 IS NULL")).toLongLong();
        for (const YearRange& r : listeningYearRanges(db))
            total += db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 WHERE 日付 >= ?1 AND 日付 < ?2"),
                               {r.from, r.until}).toLongLong();
    } else {
        total = db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 v WHERE ") + range, rangeParams).toLongLong();
    }
    report(progress, 0, total);

    const QList<Column> columns = {Column{QStringLiteral("視聴日"), 1, Column::Left, false},
                                   Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                                   Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                                   Column{QStringLiteral("メモ"), 3, Column::Left, true}};
    Section months;
    months.heading = QStringLiteral("月別の視聴回数");
    months.csv = false;
    months.columns = {Column{QStringLiteral("年月"), 1, Column::Left, false},
                      Column{QStringLiteral("回数"), 1, Column::Right, false}};
    Section current;
    bool open = false;
    auto close = [&]() {
        current.heading = QStringLiteral("%1（%2回）").arg(current.key, number(qint64(current.rows.size())));
        months.rows.push_back({current.key, number(qint64(current.rows.size()))});
        doc.sections << std::move(current);
        current = Section();
    };
    qint64 done = 0;
    auto take = [&](Statement& st) {
        const QString stored = text(st.value(0));
        const QDate d = QDate::fromString(stored.left(10), Qt::ISODate);
        const QString key = d.isValid() ? QStringLiteral("%1年%2月").arg(d.year()).arg(d.month())
                                        : QStringLiteral("日付なし");
        if (!open || key != current.key) {
            if (open)
                close();
            current.key = key;
            current.columns = columns;
            open = true;
        }
        const QString title = st.value(5).isNull()
            ? QStringLiteral("（削除されたアルバム ID %1）").arg(text(st.value(4)))
            : text(st.value(1));
        current.rows.push_back({showDate(st.value(0)), title, text(st.value(2)), text(st.value(3))});
        ++done;
    };
    // Read in pieces in the order of (date, ID), each piece's read ended
    // before the next starts, so that no read keeps the main program from
    // saving. Dates without a value come first, as they sort first.
    // Each row looks its album up, so a piece is a quarter of the usual: its
    // read stays short even when a save has just emptied the page cache.
    const int piece = qMax(1, ReportBuilder::pieceRows() / 4);
    qint64 lastId = std::numeric_limits<qint64>::min();
    if (o.year.isEmpty()) {
        for (qint64 n = piece; n == piece;) {
            Statement st(db.handle(), select + QStringLiteral("WHERE v.日付 IS NULL AND v.ID > ?1 ORDER BY v.ID LIMIT ?2"));
            st.bindAll({lastId, piece});
            for (n = 0; st.step(); ++n) {
                take(st);
                lastId = st.value(6).toLongLong();
            }
            st.reset();
            report(progress, done, total);
        }
    }
    lastId = std::numeric_limits<qint64>::min();
    QString lastDate = from;
    // One lower bound only, the last row read, so that each piece starts
    // where the previous one ended in the date index.
    const QString next = select + QStringLiteral("WHERE v.日付 >= ?3 AND (v.日付 > ?3 OR v.ID > ?4) ")
        + (until.isNull() ? QString() : QStringLiteral("AND v.日付 < ?2 "))
        + QStringLiteral("ORDER BY v.日付, v.ID LIMIT ?5");
    for (qint64 n = piece; n == piece;) {
        Statement st(db.handle(), next);
        if (!until.isNull())
            st.bind(2, until);
        st.bind(3, lastDate);
        st.bind(4, lastId);
        st.bind(5, piece);
        for (n = 0; st.step(); ++n) {
            take(st);
            lastDate = st.value(0).toString();
            lastId = st.value(6).toLongLong();
        }
        st.reset();
        report(progress, done, total);
    }
    if (open)
        close();
    months.totals.push_back({QStringLiteral("合計"), number(done)});
    if (done == 0)
        months.notes << QStringLiteral("視聴日がありません。");
    doc.sections << std::move(months);
}

} // namespace zurazado::reports
