// The listening dates of a year, or of all years, in date order, one part per
// month with its count, and the counts of every month at the end.
#include "DateText.h"
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QDate>
#include <QVariant>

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
    const qint64 total = o.year.isEmpty()
        ? db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong()
        : db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 v WHERE ") + range, rangeParams).toLongLong();
    report(progress, 0, total);

    const QList<Column> columns = {Column{QStringLiteral("視聴日"), 1, Column::Left, false},
                                   Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                                   Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                                   Column{QStringLiteral("メモ"), 3, Column::Left, true}};
    Section months;
    months.heading = QStringLiteral("月別の視聴回数");
    months.csv = false;
    months.columns = {Column{QStringLiteral("年月"), 1, Column::Left, false},
                      Column{QStringLiteral("回数"), 1, Column::Right, false, true}};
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
    // In the order of (date, ID), which the date index gives as it is;
    // dates without a value come first, as they sort first.
    const int piece = ReportBuilder::pieceRows();
    auto readAll = [&](Statement& st) {
        while (st.step()) {
            take(st);
            if (done % piece == 0)
                report(progress, done, total);
        }
        st.reset();
    };
    if (o.year.isEmpty()) {
        Statement st(db.handle(), select + QStringLiteral("WHERE v.日付 IS NULL ORDER BY v.ID"));
        readAll(st);
    }
    Statement st(db.handle(), select + QStringLiteral("WHERE ") + range + QStringLiteral("ORDER BY v.日付, v.ID"));
    st.bindAll(rangeParams);
    readAll(st);
    report(progress, done, total);
    if (open)
        close();
    months.totals.push_back({QStringLiteral("合計"), number(done)});
    if (done == 0)
        months.notes << QStringLiteral("視聴日がありません。");
    doc.sections << std::move(months);
}

} // namespace zurazado::reports
