// Every album with its main fields, grouped and sorted as the owner chose,
// with counts and the sum of the purchase prices per group and in all.
#include "db/TypedPrice.h"
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QVariant>
#include <iterator>
#include <optional>

using nupia::db::Statement;

namespace zurazado::reports {

namespace {

// Column names go into SQL text only from these fixed lists.
const char* const GroupColumns[] = {"ジャンル", "アーティスト名", "収録メディア", nullptr};

// Running tally for one group or for the whole list. albums counts every row. price sums only the
// prices readTypedPrice could read. unreadPrices counts prices that are not blank yet could not be
// read. A blank price is neither summed nor counted as unread.
struct Totals {
    qint64 albums = 0;
    qint64 price = 0;
    qint64 unreadPrices = 0;
    void add(const std::optional<qint64>& read, const QVariant& price)
    {
        ++albums;
        if (read)
            this->price += *read;
        else if (!text(price).trimmed().isEmpty())
            ++unreadPrices;
    }
};

} // namespace

// Reads every album in one ordered query and starts a new Section whenever the group key changes.
// Each group gets a subtotal row, and a final summary Section holds the grand total and any notes.
ReportDocument collectionList(const ReportOptions& o, nupia::db::Database& db, const Progress& progress)
{
    const QStringList sortable = ReportBuilder::sortFields();
    // QStringList::value returns the default for an out-of-range index, so a bad sortBy falls back
    // to the first sortable field.
    const QString sortColumn = sortable.value(o.sortBy, sortable.first());
    // Index 3 is the nullptr sentinel meaning no grouping. groupBy 7 clamps to 3 and gives an
    // ungrouped list, while a negative value clamps to 0.
    const char* groupColumn = GroupColumns[qBound(0, int(o.groupBy), 3)];
    const bool grouped = groupColumn != nullptr;

    ReportDocument doc;
    doc.options = QStringLiteral("分類：%1　並べ替え：%2（%3）")
                      .arg(ReportBuilder::groupNames().value(o.groupBy), sortColumn,
                           o.descending ? QStringLiteral("降順") : QStringLiteral("昇順"));
    if (o.thumbnails)
        doc.options += QStringLiteral("　縮小画像あり");
    if (grouped)
        doc.keyTitle = QString::fromUtf8(groupColumn);

    // All fields but the one grouped by, which stands in each group's heading.
    const QStringList fields = {QStringLiteral("アルバムID"), QStringLiteral("タイトル"), QStringLiteral("アーティスト名"),
                                QStringLiteral("ジャンル"),  QStringLiteral("レーベル"), QStringLiteral("リリース日"),
                                QStringLiteral("収録メディア"), QStringLiteral("収録曲数"), QStringLiteral("購入日"),
                                QStringLiteral("購入価格")};
    // Parallel to fields. Its length also sizes the values array in the row loop, so both lists
    // must stay the same length.
    const double weights[] = {0.9, 2.6, 1.8, 1.1, 1.1, 1.1, 1.0, 0.5, 1.1, 1.0};
    QList<Column> columns;
    QList<int> shown;
    // The thumbnail, when asked for, stands first; its cell names the album
    // whose cover the page draws, empty when it has none.
    if (o.thumbnails) {
        columns << Column{QStringLiteral("ジャケット"), 0.8, Column::Center, false, false, true};
        // -1 in shown marks the thumbnail column, which is not one of the fields.
        shown << -1;
    }
    for (int i = 0; i < fields.size(); ++i) {
        if (grouped && fields[i] == QString::fromUtf8(groupColumn))
            continue;
        // Album ID (0), track count (7) and purchase price (9) are right-aligned numbers.
        const bool number = i == 0 || i == 7 || i == 9;
        columns << Column{i == 7 ? QStringLiteral("曲数") : fields[i], weights[i],
                          number ? Column::Right : Column::Left, false, number};
        shown << i;
    }
    // Positions are counted in displayed columns, not fields. With thumbnails on and grouping by
    // genre, shown is [-1,0,1,2,4,5,6,7,8,9], so labelColumn is 2 and priceColumn is 9.
    const int priceColumn = int(shown.indexOf(9));
    const qsizetype groupField = grouped ? fields.indexOf(QString::fromUtf8(groupColumn)) : -1;
    const int labelColumn = int(shown.indexOf(1));

    const qint64 total = db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toLongLong();
    report(progress, 0, total);
    const QString direction = o.descending ? QStringLiteral(" DESC") : QString();
    // Album ID breaks ties, so equal sort values still come out in a fixed order.
    QString order = sortColumn + direction + QStringLiteral(", アルバムID");
    if (grouped)
        order.prepend(QStringLiteral("ifnull(%1, ''), ").arg(QString::fromUtf8(groupColumn)));
    // The cover flag is one extra column after the fields, at index fields.size(). Without
    // thumbnails it is the constant 0.
    Statement st(db.handle(), QStringLiteral("SELECT %1, %2 FROM 音楽コレクション ORDER BY %3")
                                  .arg(fields.join(QStringLiteral(", ")),
                                       o.thumbnails ? hasCoverExpression(db) : QStringLiteral("0"), order));

    // An otherwise blank row: the label and album count go in the title column, and the summed
    // price goes in the price column.
    auto totalsRow = [&](const QString& label, const Totals& t) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row << QString();
        row[labelColumn] = QStringLiteral("%1　%2枚").arg(label, number(t.albums));
        if (priceColumn >= 0)
            row[priceColumn] = yen(t.price);
        return row;
    };
    // Must run before the Section is moved into doc, since it fills in the heading and the
    // subtotal.
    auto closeGroup = [&](Section& s, const Totals& t) {
        s.heading = QStringLiteral("%1：%2（%3枚）").arg(doc.keyTitle, s.key, number(t.albums));
        s.totals.push_back(totalsRow(QStringLiteral("小計"), t));
    };

    Totals all;
    Totals group;
    Section current;
    current.columns = columns;
    // Stays false until the first row, so that row opens a group without closing an empty one.
    bool open = false;
    qint64 done = 0;
    while (st.step()) {
        QVariant values[std::size(weights)];
        for (int i = 0; i < fields.size(); ++i)
            values[i] = st.value(i);
        if (grouped) {
            const QString key = orNone(values[groupField]);
            // Keys are compared case-insensitively. Neighbouring "Rock" and "rock" rows share one
            // group under the spelling seen first.
            if (!open || key.compare(current.key, Qt::CaseInsensitive) != 0) {
                if (open) {
                    closeGroup(current, group);
                    doc.sections << std::move(current);
                    current = Section();
                    current.columns = columns;
                }
                current.key = key;
                group = Totals();
                open = true;
            }
        }
        // Read once and used both for the cell and for both tallies.
        const auto price = nupia::db::readTypedPrice(values[9]);
        QStringList row;
        row.reserve(shown.size());
        for (int i : shown)
            row << (i < 0 ? (st.value(int(fields.size())).toInt() == 1 ? text(values[0]) : QString())
                    : i == 9 && price ? yen(*price) : text(values[i]));
        current.rows.push_back(row);
        group.add(price, values[9]);
        all.add(price, values[9]);
        // qMax keeps a pieceRows of 0 from dividing by zero.
        if (++done % qMax(1, o.pieceRows) == 0)
            report(progress, done, total);
    }
    // Grouped with no rows, no group Section is added. Ungrouped, the single Section is added even
    // when empty.
    if (grouped && open) {
        closeGroup(current, group);
        doc.sections << std::move(current);
    } else if (!grouped) {
        current.heading = QStringLiteral("全アルバム");
        doc.sections << std::move(current);
    }
    Section summary;
    summary.heading = QStringLiteral("合計");
    summary.columns = columns;
    summary.csv = false;
    summary.totals.push_back(totalsRow(QStringLiteral("合計"), all));
    // Albums whose price could not be read are named in a note, so the total is not taken as
    // complete.
    if (all.unreadPrices)
        summary.notes << QStringLiteral("購入価格を金額として読めないもの %1件は合計に含みません。").arg(number(all.unreadPrices));
    if (all.albums == 0)
        summary.notes << QStringLiteral("アルバムがありません。");
    doc.sections << std::move(summary);
    return doc;
}

} // namespace zurazado::reports
