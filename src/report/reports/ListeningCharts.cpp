// Listenings per month over the years, per genre and per weekday.
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QDate>
#include <QMap>
#include <QVariant>

using nupia::db::Statement;

namespace zurazado::reports {

ReportDocument listeningCharts(const ReportOptions& o, nupia::db::Database& db, const Progress& progress)
{
    ReportDocument doc;
    doc.options = o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年");
    QString where = QStringLiteral("WHERE v.日付 IS NOT NULL ");
    QVariantList params;
    if (!o.year.isEmpty()) {
        where = QStringLiteral("WHERE v.日付 >= ? AND v.日付 < ? ");
        const int y = o.year.toInt();
        params << QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0'))
               << QStringLiteral("%1-01-01").arg(y + 1, 4, 10, QLatin1Char('0'));
    }
    report(progress, 0, 3);

    // Per month: a year per row, so that the table fits the page.
    QMap<int, QList<qint64>> months;
    {
        Statement st(db.handle(), QStringLiteral("SELECT substr(v.日付, 1, 7), count(*) FROM 視聴日 v ") + where
                                      + QStringLiteral("GROUP BY 1 ORDER BY 1"));
        st.bindAll(params);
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
    }
    report(progress, 1, 3);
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

    Statement genres(db.handle(), QStringLiteral(
        "SELECT ifnull(nullif(trim(m.ジャンル), ''), '（なし）'), count(*) FROM 視聴日 v "
        "JOIN 音楽コレクション m ON m.アルバムID = v.アルバムID ") + where + QStringLiteral("GROUP BY 1 ORDER BY 2 DESC, 1"));
    genres.bindAll(params);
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
    while (genres.step()) {
        const qint64 n = genres.value(1).toLongLong();
        genreTable.rows.push_back({genres.value(0).toString(), number(n)});
        if (genreChart.categories.size() < 12) {
            genreChart.categories << genres.value(0).toString();
            genreChart.series[0].values << double(n);
        } else {
            others += n;
        }
    }
    if (others) {
        genreChart.categories << QStringLiteral("その他");
        genreChart.series[0].values << double(others);
    }
    report(progress, 2, 3);

    Statement days(db.handle(), QStringLiteral("SELECT strftime('%w', v.日付), count(*) FROM 視聴日 v ") + where
                                    + QStringLiteral("GROUP BY 1"));
    days.bindAll(params);
    QList<qint64> weekday(7, 0); // Monday first
    while (days.step()) {
        const QVariant w = days.value(0);
        if (!w.isNull())
            weekday[(w.toInt() + 6) % 7] += days.value(1).toLongLong();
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
    report(progress, 3, 3);

    auto chartSection = [](const ChartSpec& spec) {
        Section s;
        s.chart = spec;
        return s;
    };
    doc.sections << chartSection(monthChart) << std::move(monthTable);
    doc.sections << std::move(genreTable);
    doc.sections.last().chart = genreChart;
    doc.sections << std::move(dayTable);
    doc.sections.last().chart = dayChart;
    return doc;
}

} // namespace zurazado::reports
