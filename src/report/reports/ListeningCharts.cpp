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
    // The options text names the chosen year, or all years when none is given.
    doc.options = o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年");
    QString from;
    QString until;
    // A year y becomes the half-open text range from y-01-01 up to (y+1)-01-01, zero-padded to
    // four digits; for example, 2003 gives "2003-01-01" to "2004-01-01". With no year, both texts
    // stay null.
    if (!o.year.isEmpty()) {
        const int y = o.year.toInt();
        from = QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0'));
        until = QStringLiteral("%1-01-01").arg(y + 1, 4, 10, QLatin1Char('0'));
    }
    report(progress, 0, -1);

    // Genres of the albums there are; dates of albums deleted since count
    // for months and weekdays only.
    QHash<qint64, int> genreOf;
    QStringList genreNames;
    {
        // known maps each genre name to its place in genreNames, in first-seen order. The query
        // turns blank or all-space genres into one name, so they share a single index.
        QHash<QString, int> known;
        Statement st(db.handle(), QStringLiteral(
            "SELECT アルバムID, ifnull(nullif(trim(ジャンル), ''), '（なし）') FROM 音楽コレクション"));
        while (st.step()) {
            const QString name = st.value(1).toString();
            auto it = known.find(name);
            if (it == known.end()) {
                it = known.insert(name, int(genreNames.size()));
                genreNames << name;
            }
            genreOf.insert(st.value(0).toLongLong(), it.value());
        }
    }

    // Every count from one pass over the dates.
    QMap<int, QList<qint64>> months; // a year per row, so that the table fits the page
    // perGenre holds one counter per index in genreNames, so the indexes stored in genreOf can be
    // used directly.
    std::vector<qint64> perGenre(std::size_t(genreNames.size()), 0);
    QList<qint64> weekday(7, 0); // Monday first
    // Reads n decimal characters starting at from as a number, and gives -1 at the first
    // non-digit; for example, "2024" gives 2024 and "20a4" gives -1. A -1 month or day makes the
    // QDate invalid, so that date is skipped for months and weekdays.
    auto digits = [](QByteArrayView t, int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    forEachDate(db, from, until, progress, o.pieceRows, [&](QByteArrayView date, qint64 album) {
        // Stored days are "YYYY-MM-DD"; anything else counts for the genres only.
        if (date.size() >= 10 && date[4] == '-' && date[7] == '-') {
            const QDate d(digits(date, 0, 4), digits(date, 5, 2), digits(date, 8, 2));
            if (d.isValid()) {
                // A year's row is made with twelve zeros on its first date. QMap keeps the years
                // sorted, which firstKey and lastKey rely on below.
                auto& row = months[d.year()];
                if (row.isEmpty())
                    row = QList<qint64>(12, 0);
                ++row[d.month() - 1];
                // dayOfWeek gives 1 for Monday through 7 for Sunday, so index 0 is Monday,
                // matching dayNames.
                ++weekday[d.dayOfWeek() - 1];
            }
        }
        // An album missing from genreOf (deleted since) adds nothing to the genres, but its date
        // was still counted above.
        const auto g = genreOf.constFind(album);
        if (g != genreOf.cend())
            ++perGenre[std::size_t(g.value())];
    });

    Section monthTable;
    monthTable.heading = QStringLiteral("月別の視聴回数");
    monthTable.columns << Column{QStringLiteral("年"), 0.9, Column::Left, false};
    for (int m = 1; m <= 12; ++m)
        monthTable.columns << Column{QStringLiteral("%1月").arg(m), 0.6, Column::Right, false, true};
    // The table has 14 columns: the year, twelve months and the year's total.
    monthTable.columns << Column{QStringLiteral("計"), 0.8, Column::Right, false, true};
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
                // Categories read like "2020/03", one for each point.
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
    // The chart section goes in before its table.
    doc.sections << chartSection(monthChart) << std::move(monthTable);

    // Only genres with at least one listening get an entry, so genres never heard are left out of
    // both the table and the chart.
    QHash<QString, qint64> genreCounts;
    for (qsizetype i = 0; i < genreNames.size(); ++i)
        if (perGenre[std::size_t(i)])
            genreCounts[genreNames[i]] += perGenre[std::size_t(i)];
    // Most listened first, then by the engine's own order of texts (bytes).
    std::vector<std::pair<QByteArray, qint64>> genreRows;
    for (auto it = genreCounts.cbegin(); it != genreCounts.cend(); ++it)
        genreRows.emplace_back(it.key().toUtf8(), it.value());
    // Ties in count fall back to comparing the UTF-8 bytes of the names.
    std::sort(genreRows.begin(), genreRows.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    Section genreTable;
    genreTable.heading = QStringLiteral("ジャンル別の視聴回数");
    genreTable.newPage = true;
    genreTable.columns = {Column{QStringLiteral("ジャンル"), 3, Column::Left, false},
                          Column{QStringLiteral("回数"), 1, Column::Right, false, true}};
    ChartSpec genreChart;
    genreChart.kind = ChartSpec::HorizontalBar;
    genreChart.title = QStringLiteral("ジャンル別の視聴回数（上位12）");
    genreChart.series << ChartSpec::Series{QStringLiteral("視聴回数"), {}, {}};
    qint64 others = 0;
    for (const auto& [utf8, n] : genreRows) {
        const QString name = QString::fromUtf8(utf8);
        genreTable.rows.push_back({name, number(n)});
        // The table lists every genre, but the chart shows only the first twelve. The counts of
        // the rest are summed into one "その他" bar, which is added only when that sum is not zero.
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

    const QStringList dayNames = {QStringLiteral("月"), QStringLiteral("火"), QStringLiteral("水"), QStringLiteral("木"),
                                  QStringLiteral("金"), QStringLiteral("土"), QStringLiteral("日")};
    Section dayTable;
    dayTable.heading = QStringLiteral("曜日別の視聴回数");
    dayTable.newPage = true;
    dayTable.columns = {Column{QStringLiteral("曜日"), 1, Column::Left, false},
                        Column{QStringLiteral("回数"), 1, Column::Right, false, true}};
    ChartSpec dayChart;
    dayChart.kind = ChartSpec::Bar;
    dayChart.title = QStringLiteral("曜日別の視聴回数");
    dayChart.categories = dayNames;
    dayChart.series << ChartSpec::Series{QStringLiteral("視聴回数"), {}, {}};
    // All seven weekdays get a row and a bar, even with a count of zero.
    for (int d = 0; d < 7; ++d) {
        dayTable.rows.push_back({dayNames[d], number(weekday[d])});
        dayChart.series[0].values << double(weekday[d]);
    }
    dayTable.chart = dayChart;
    doc.sections << std::move(dayTable);
}

} // namespace zurazado::reports
