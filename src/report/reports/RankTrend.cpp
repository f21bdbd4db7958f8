// The place of the most listened albums (or of one album) in each year's
// ranking, as a table and as a line chart.
#include "ListenCounts.h"
#include "ReportBuilder.h"

namespace zurazado::reports {

ReportDocument rankTrend(const ReportOptions& o, nupia::db::Database& db, const Progress& progress)
{
    ReportDocument doc;
    const ListenCounts counts = ListenCounts::read(db, progress, o.pieceRows);
    std::vector<ListenCounts::Entry> albums;
    // A positive albumId ranks that one album. If it has no overall entry, a placeholder with
    // zeros for its other fields still gives it a row, and a zero rank shows as "—".
    if (o.albumId > 0) {
        doc.options = QStringLiteral("アルバムID %1").arg(o.albumId);
        for (const auto& e : counts.overall)
            if (e.album == o.albumId)
                albums.push_back(e);
        if (albums.empty())
            albums.push_back(ListenCounts::Entry{o.albumId, 0, 0});
    } else {
        // The count is kept within 1 to 10; for example, 0 becomes 1 and 25 becomes 10. Fewer
        // albums are taken when the overall ranking is shorter.
        const int n = qBound(1, o.count, 10);
        doc.options = QStringLiteral("総合上位%1枚").arg(n);
        for (std::size_t i = 0; i < counts.overall.size() && int(i) < n; ++i)
            albums.push_back(counts.overall[i]);
    }
    std::vector<qint64> ids;
    for (const auto& e : albums)
        ids.push_back(e.album);
    const auto names = albumNames(db, ids);

    Section legend;
    legend.heading = QStringLiteral("アルバム");
    legend.columns = {Column{QStringLiteral("番号"), 0.5, Column::Right, false, true},
                      Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                      Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                      Column{QStringLiteral("総合順位"), 0.8, Column::Right, false, true},
                      Column{QStringLiteral("総合回数"), 0.8, Column::Right, false, true}};
    for (std::size_t i = 0; i < albums.size(); ++i) {
        const auto n = names.value(albums[i].album);
        // An album with neither title nor artist is shown by its ID.
        legend.rows.push_back({QString::number(i + 1),
                               n.title.isEmpty() && n.artist.isEmpty()
                                   ? QStringLiteral("（アルバムID %1）").arg(albums[i].album) : n.title,
                               n.artist, albums[i].rank ? QString::number(albums[i].rank) : QStringLiteral("—"),
                               number(albums[i].count)});
    }

    Section table;
    table.heading = QStringLiteral("各年の順位（—：その年は視聴なし）");
    table.columns << Column{QStringLiteral("年"), 0.8, Column::Left, false};
    for (std::size_t i = 0; i < albums.size(); ++i)
        table.columns << Column{QString::number(i + 1), 0.6, Column::Right, false, true};

    ChartSpec chart;
    chart.kind = ChartSpec::Line;
    chart.title = QStringLiteral("順位の推移");
    chart.xTitle = QStringLiteral("年");
    chart.yTitle = QStringLiteral("順位");
    // The axis is reversed with a minimum of 1, so rank 1 sits at the top.
    chart.reverseY = true;
    chart.yMin = 1;
    for (std::size_t i = 0; i < albums.size(); ++i)
        chart.series << ChartSpec::Series{QStringLiteral("%1. %2").arg(i + 1).arg(names.value(albums[i].album).title), {}, {}};
    double worst = 1;
    int index = 0;
    // Each year in counts.years adds one table row and one chart category, and index is that
    // year's x position.
    for (const auto& [year, entries] : counts.years) {
        chart.categories << year;
        QStringList row{year};
        for (std::size_t i = 0; i < albums.size(); ++i) {
            // rankOf gives 0 when the album has no place that year. That shows as "—" and adds no
            // point, leaving a gap in the line.
            const int r = ListenCounts::rankOf(entries, albums[i].album);
            row << (r ? QString::number(r) : QStringLiteral("—"));
            if (r) {
                chart.series[qsizetype(i)].points << QPointF(index, r);
                worst = qMax(worst, double(r));
            }
        }
        table.rows.push_back(row);
        ++index;
    }
    // yMax is the lowest place any album reached, and at least 1.
    chart.yMax = worst;
    doc.sections << std::move(legend) << std::move(table);
    // Without albums or years there is no chart section, and the note goes on the last section,
    // the year table.
    if (!albums.empty() && !counts.years.empty()) {
        Section graph;
        graph.heading = QStringLiteral("グラフ");
        graph.chart = chart;
        doc.sections << std::move(graph);
    } else {
        doc.sections.last().notes << QStringLiteral("視聴日がありません。");
    }
    return doc;
}

} // namespace zurazado::reports
