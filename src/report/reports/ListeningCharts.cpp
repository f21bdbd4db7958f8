// Listenings per month over the years, per genre and per weekday.
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QDate>
#include <QMap>
#include <QVariant>
#include <algorithm>

using nupia::db::Statement;

namespace zurazado::reports {

void listeningCharts(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    doc.options = o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年");
    // Every count is read a year at a time, each read ended before the next,
    // so that no read keeps the main program from saving; the months and
    // weekdays come from the date index alone.
    std::vector<std::pair<QString, QString>> ranges;
    if (!o.year.isEmpty()) {
        const int y = o.year.toInt();
        ranges.emplace_back(QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0')),
                            QStringLiteral("%1-01-01").arg(y + 1, 4, 10, QLatin1Char('0')));
    } else {
        for (const YearRange& r : listeningYearRanges(db))
            for (const auto& month : r.months())
                ranges.push_back(month);
    }
    const QString where = QStringLiteral("WHERE v.日付 >= ?1 AND v.日付 < ?2 ");
    const qint64 steps = 3 * qint64(ranges.size());
    qint64 step = 0;
    report(progress, step, steps);

    // Per month: a year per row, so that the table fits the page.
    QMap<int, QList<qint64>> months;
    for (const auto& [from, until] : ranges) {
        Statement st(db.handle(), QStringLiteral("SELECT substr(v.日付, 1, 7), count(*) FROM 視聴日 v ") + where
                                      + QStringLiteral("GROUP BY 1 ORDER BY 1"));
        st.bindAll({from, until});
        while (st.step()) {
            const QString ym = st.value(0).toString();
            const int y = ym.left(4).toInt();
            const int m = ym.mid(5, 2).toInt();
            if (m < 1 || m > 12)
                continue;
            auto& row = months[y];
            if (row.isEmpty())
                row = QList<qint64>(12, 0);
            row[m - 1] += st.value(1).toLongLong();
        }
        st.reset();
        report(progress, ++step, steps);
    }
    Section monthTable;
    monthTable.heading = QStringLiteral("月別の視聴回数");
    monthTable.columns << Column{QStringLiteral("年"), 0.9, Column::Left, false};
    for (int m = 1; m <= 12; ++m)
        monthTable.columns << Column{QStringLiteral("%1月").arg(m), 0.6, Column::Right, false};
    monthTable.columns << Column{QStringLiteral("計"), 0.8, Column::Right, false};
    ChartSpec monthChart;
    monthChart.kind = ChartSpec::Line;
    monthChart.title = QStringLiteral("月別の視聴回数");
    monthChart.xTitle = QStringLiteral("年月");
    monthChart.yTitle = QStringLiteral("回数");
    monthChart.series << ChartSpec::Series{QStringLiteral("視聴回数"), {}, {}};
    if (!months.isEmpty()) {
        int index = 0;
        // Years without a listening still take their place on the time line.
        for (int y = months.firstKey(); y <= months.lastKey(); ++y) {
            const QList<qint64> row = months.value(y, QList<qint64>(12, 0));
            QStringList cells{QString::number(y)};
            qint64 sum = 0;
            for (int m = 0; m < 12; ++m) {
                cells << number(row[m]);
                sum += row[m];
                monthChart.categories << QStringLiteral("%1/%2").arg(y).arg(m + 1, 2, 10, QLatin1Char('0'));
                monthChart.series[0].points << QPointF(index++, double(row[m]));
            }
            cells << number(sum);
            monthTable.rows.push_back(cells);
        }
    } else {
        monthTable.notes << QStringLiteral("視聴日がありません。");
    }

    auto chartSection = [](const ChartSpec& chartSpec) {
        Section s;
        s.chart = chartSpec;
        return s;
    };
    doc.sections << chartSection(monthChart) << std::move(monthTable);

    QHash<QString, qint64> genreCounts;
    for (const auto& [from, until] : ranges) {
        Statement genres(db.handle(), QStringLiteral(
            "SELECT ifnull(nullif(trim(m.ジャンル), ''), '（なし）'), count(*) FROM 視聴日 v "
            "JOIN 音楽コレクション m ON m.アルバムID = v.アルバムID ") + where + QStringLiteral("GROUP BY 1"));
        genres.bindAll({from, until});
        while (genres.step())
            genreCounts[genres.value(0).toString()] += genres.value(1).toLongLong();
        genres.reset();
        report(progress, ++step, steps);
    }
    // Most listened first, then by the engine's own order of texts (bytes).
    std::vector<std::pair<QByteArray, qint64>> genreRows;
    for (auto it = genreCounts.cbegin(); it != genreCounts.cend(); ++it)
        genreRows.emplace_back(it.key().toUtf8(), it.value());
    std::sort(genreRows.begin(), genreRows.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    Section genreTable;
    genreTable.heading = QStringLiteral("ジャンル別の視聴回数");
    genreTable.newPage = true;
    genreTable.columns = {Column{QStringLiteral("ジャンル"), 3, Column::Left, false},
                          Column{QStringLiteral("回数"), 1, Column::Right, false}};
    ChartSpec genreChart;
    genreChart.kind = ChartSpec::HorizontalBar;
    genreChart.title = QStringLiteral("ジャンル別の視聴回数（上位12）");
    genreChart.series << ChartSpec::Series{QStringLiteral("視聴回数"), {}, {}};
    qint64 others = 0;
    for (const auto& [utf8, n] : genreRows) {
        const QString name = QString::fromUtf8(utf8);
        genreTable.rows.push_back({name, number(n)});
        if (genreChart.categories.size() < 12) {
            genreChart.categories << name;
            genreChart.series[0].values << double(n);
        } else {
            others += n;
        }
    }
    if (others) {
        genreChart.categories << QStringLiteral("その他");
        genreChart.series[0].values << double(others);
    }
    genreTable.chart = genreChart;
    doc.sections << std::move(genreTable);

    QList<qint64> weekday(7, 0); // Monday first
    for (const auto& [from, until] : ranges) {
        Statement days(db.handle(), QStringLiteral("SELECT strftime('%w', v.日付), count(*) FROM 視聴日 v ") + where
                                        + QStringLiteral("GROUP BY 1"));
        days.bindAll({from, until});
        while (days.step()) {
            const QVariant w = days.value(0);
            if (!w.isNull())
                weekday[(w.toInt() + 6) % 7] += days.value(1).toLongLong();
        }
        days.reset();
        report(progress, ++step, steps);
    }
    const QStringList dayNames = {QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"), QStringLiteral("木"),
                                  QStringLiteral("金"), QStringLiteral("土"), QStringLiteral("日")};
    Section dayTable;
    dayTable.heading = QStringLiteral("曜日別の視聴回数");
    dayTable.newPage = true;
    dayTable.columns = {Column{QStringLiteral("曜日"), 1, Column::Left, false},
                        Column{QStringLiteral("回数"), 1, Column::Right, false}};
    ChartSpec dayChart;
    dayChart.kind = ChartSpec::Bar;
    dayChart.title = QStringLiteral("曜日別の視聴回数");
    dayChart.categories = dayNames;
    dayChart.series << ChartSpec::Series{QStringLiteral("視聴回数"), {}, {}};
    for (int d = 0; d < 7; ++d) {
        dayTable.rows.push_back({dayNames[d], number(weekday[d])});
        dayChart.series[0].values << double(weekday[d]);
    }
    dayTable.chart = dayChart;
    doc.sections << std::move(dayTable);
}

} // namespace zurazado::reports
