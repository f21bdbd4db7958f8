// Every album as its cover, four across and five down a page, with its title
// and artist under it, in the order the collection list offers; an album
// without a cover is a plain frame with its title.
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QVariant>

using nupia::db::Statement;

namespace zurazado::reports {

namespace {

// Tiles handed over at a time, so that the first pages show while the rest is
// read; a whole number of pages, so that a piece never leaves a gap.
constexpr qsizetype TilesAPiece = 400;

} // namespace

void coverSheet(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    const QStringList sortable = ReportBuilder::sortFields();
    const QString sortColumn = sortable.value(o.sortBy, sortable.first());
    const QString typed = o.search.trimmed();
    QString where;
    QVariantList params;
    if (!typed.isEmpty()) {
        where = QStringLiteral("WHERE (タイトル LIKE ?1 ESCAPE '\\' OR アーティスト名 LIKE ?1 ESCAPE '\\' "
                               "OR ｱｰﾃｨｽﾄﾒｲ LIKE ?1 ESCAPE '\\')");
        params << likePattern(typed);
    }
    doc.options = QStringLiteral("並べ替え：%1（%2）")
                      .arg(sortColumn, o.descending ? QStringLiteral("降順") : QStringLiteral("昇順"));
    if (!typed.isEmpty())
        doc.options += QStringLiteral("　検索：%1").arg(typed);

    const qint64 total = db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション ") + where, params).toLongLong();
    report(progress, 0, total);
    // The sort column comes from the fixed list above, never from outside.
    Statement albums(db.handle(), QStringLiteral("SELECT アルバムID, タイトル, アーティスト名 FROM 音楽コレクション %1 "
                                                 "ORDER BY %2%3, アルバムID")
                                      .arg(where, sortColumn, o.descending ? QStringLiteral(" DESC") : QString()));
    albums.bindAll(params);
    const QList<Column> columns = {Column{QStringLiteral("アルバムID"), 1, Column::Right, false, true},
                                   Column{QStringLiteral("タイトル"), 3}, Column{QStringLiteral("アーティスト名"), 2}};
    auto fresh = [&] {
        Section s;
        s.sheet = true;
        s.columns = columns;
        return s;
    };
    Section piece = fresh();
    qint64 done = 0;
    while (albums.step()) {
        piece.rows.push_back({albums.value(0).toString(), text(albums.value(1)), text(albums.value(2))});
        if (qsizetype(piece.rows.size()) == TilesAPiece) {
            doc.sections << std::move(piece);
            piece = fresh();
        }
        if (++done % qMax(1, o.pieceRows) == 0)
            report(progress, done, total);
    }
    albums.reset();
    if (!piece.rows.empty())
        doc.sections << std::move(piece);
    if (done == 0) {
        Section none;
        none.notes << (typed.isEmpty() ? QStringLiteral("アルバムがありません。")
                                       : QStringLiteral("該当するアルバムはありません。"));
        doc.sections << none;
    }
    report(progress, done, total);
}

} // namespace zurazado::reports
