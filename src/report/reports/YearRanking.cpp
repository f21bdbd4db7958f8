// The top ten of each year and of all time, counted from the listening dates.
#include "ListenCounts.h"
#include "ReportBuilder.h"

namespace zurazado::reports {

ReportDocument yearRanking(const ReportOptions& o, nupia::db::Database& db, const Progress& progress)
{
    ReportDocument doc;
    doc.keyTitle = QStringLiteral("期間");
    doc.options = (o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年"))
        + QStringLiteral("と総合（視聴日から集計）");
    const ListenCounts counts = ListenCounts::read(db, progress);

    std::vector<std::pair<QString, std::vector<ListenCounts::Entry>>> parts;
    for (const auto& [year, entries] : counts.years)
        if (o.year.isEmpty() || o.year == year)
            parts.emplace_back(year + QStringLiteral("年"), ListenCounts::top(entries, 10));
    parts.emplace_back(QStringLiteral("総合"), ListenCounts::top(counts.overall, 10));
    std::vector<qint64> ids;
    for (const auto& part : parts)
        for (const auto& e : part.second)
            ids.push_back(e.album);
    const auto names = albumNames(db, ids);

    for (const auto& [label, entries] : parts) {
        Section s;
        s.heading = label;
        s.key = label;
        s.columns = {Column{QStringLiteral("順位"), 0.6, Column::Right, false},
                     Column{QStringLiteral("回数"), 0.6, Column::Right, false},
                     Column{QStringLiteral("タイトル"), 3.2, Column::Left, false},
                     Column{QStringLiteral("アーティスト名"), 2.2, Column::Left, false},
                     Column{QStringLiteral("ジャンル"), 1.2, Column::Left, false}};
        for (const auto& e : entries) {
            const AlbumNames n = names.value(e.album);
            s.rows.push_back({QString::number(e.rank), number(e.count), n.title, n.artist, n.genre});
        }
        if (entries.empty())
            s.notes << QStringLiteral("視聴日がありません。");
        doc.sections << std::move(s);
    }
    return doc;
}

} // namespace zurazado::reports
