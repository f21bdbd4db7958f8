// The top ten of each year and of all time, counted from the listening dates.
#include "ListenCounts.h"
#include "ReportBuilder.h"

namespace zurazado::reports {

namespace {

Section rankingSection(nupia::db::Database& db, const QString& label, const std::vector<ListenCounts::Entry>& entries)
{
    std::vector<qint64> ids;
    for (const auto& e : entries)
        ids.push_back(e.album);
    const auto names = albumNames(db, ids);
    Section s;
    s.heading = label;
    s.key = label;
    s.columns = {Column{QStringLiteral("順位"), 0.6, Column::Right, false, true},
                 Column{QStringLiteral("回数"), 0.6, Column::Right, false, true},
                 Column{QStringLiteral("タイトル"), 3.2, Column::Left, false},
                 Column{QStringLiteral("アーティスト名"), 2.2, Column::Left, false},
                 Column{QStringLiteral("ジャンル"), 1.2, Column::Left, false}};
    for (const auto& e : entries) {
        const AlbumNames n = names.value(e.album);
        s.rows.push_back({QString::number(e.rank), number(e.count), n.title, n.artist, n.genre});
    }
    if (entries.empty())
        s.notes << QStringLiteral("視聴日がありません。");
    return s;
}

} // namespace

void yearRanking(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    doc.keyTitle = QStringLiteral("期間");
    doc.options = (o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年"))
        + QStringLiteral("と総合（視聴日から集計）");
    // Each year's part is handed on as soon as the year is ranked, so the
    // first pages show before the rest (the overall ranking may name every
    // album) is made.
    qint64 years = 0;
    const ListenCounts counts = ListenCounts::read(db, progress, o.pieceRows, [&](const QString& year, const auto& ranked) {
        if (o.year.isEmpty() || o.year == year) {
            doc.sections << rankingSection(db, year + QStringLiteral("年"), ListenCounts::top(ranked, 10));
            report(progress, ++years, -1);
        }
    });
    doc.sections << rankingSection(db, QStringLiteral("総合"), ListenCounts::top(counts.overall, 10));
}

} // namespace zurazado::reports
