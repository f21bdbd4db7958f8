// One album per page: all its fields, its tracks in order and its listening
// dates with their memos.
#include "ReportBuilder.h"
#include "db/Database.h"
#include "db/DateText.h"

#include <QVariant>
#include <vector>

using nupia::db::Statement;

namespace zurazado::reports {

namespace {

// Labels for the first 12 selected columns, in the same order; the row loop pairs them by index.
const char* const Fields[] = {"アルバムID", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル",
                              "リリース日", "収録メディア", "収録曲数", "購入日", "購入価格", "備考"};

} // namespace

void albumDetail(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    // Column 12 is the cover test; it is read as an int and only 1 means there is a cover.
    const QString select = QStringLiteral(
        "SELECT アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, 収録メディア, "
        "収録曲数, 購入日, 購入価格, 備考, %1 FROM 音楽コレクション ").arg(hasCoverExpression(db));
    QString where;
    QVariantList params;
    // Each scope sets the WHERE clause and parameters shared by the count and the album query, and
    // the text shown as the report's options; all albums has no WHERE.
    switch (o.scope) {
    case ReportOptions::OneAlbum:
        where = QStringLiteral("WHERE アルバムID = ?1");
        params << o.albumId;
        doc.options = QStringLiteral("アルバムID %1").arg(o.albumId);
        break;
    case ReportOptions::SearchedAlbums:
        // In brackets, so that a condition added after them holds for every term.
        where = QStringLiteral("WHERE (タイトル LIKE ?1 ESCAPE '\\' OR アーティスト名 LIKE ?1 ESCAPE '\\' "
                               "OR ｱｰﾃｨｽﾄﾒｲ LIKE ?1 ESCAPE '\\')");
        // ?1 appears three times but binds the one pattern for all three columns.
        params << likePattern(o.search);
        doc.options = QStringLiteral("検索：%1").arg(o.search);
        break;
    case ReportOptions::AllAlbums:
        doc.options = QStringLiteral("全アルバム");
        break;
    }
    // Counted with the same WHERE, so the progress total matches the albums read.
    const qint64 total = db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション ") + where, params).toLongLong();
    report(progress, 0, total);

    // Numbered tracks in number order (2 before 10), then anything else as text.
    Statement tracks(db.handle(), QStringLiteral(
        "SELECT 曲順, 収録曲, コメント FROM 収録曲 WHERE アルバムID = ? "
        "ORDER BY CASE WHEN 曲順 GLOB '[0-9]*' THEN 0 ELSE 1 END, CAST(曲順 AS INTEGER), 曲順, ID"));
    // Listening dates by date, with ID settling dates that are equal.
    Statement dates(db.handle(), QStringLiteral(
        "SELECT 日付, メモ FROM 視聴日 WHERE アルバムID = ? ORDER BY 日付, ID"));
    Statement albums(db.handle(), select + where + QStringLiteral(" ORDER BY アルバムID"));
    albums.bindAll(params);
    qint64 done = 0;
    while (albums.step()) {
        QVariantList values;
        // Only the 12 printed fields; the cover flag is read separately.
        for (int i = 0; i < 12; ++i)
            values << albums.value(i);
        const qint64 id = values[0].toLongLong();
        Section album;
        // Every album after the first starts a new page.
        album.newPage = done > 0;
        // The cover stands between the heading and the fields, in a box of
        // its own: the fields, tracks and dates keep their widths and order,
        // and an album without a cover prints as it always did.
        if (albums.value(12).toInt() == 1)
            album.cover = id;
        // An empty title prints as （タイトルなし）.
        album.heading = text(values[1]).isEmpty() ? QStringLiteral("（タイトルなし）") : text(values[1]);
        // All three sections of an album carry its ID as key.
        album.key = QString::number(id);
        // The field column and its content share the width 1:5, and only the content wraps.
        album.columns = {Column{QStringLiteral("項目"), 1, Column::Left, false},
                         Column{QStringLiteral("内容"), 5, Column::Left, true}};
        for (int i = 0; i < 12; ++i)
            album.rows.push_back({QString::fromUtf8(Fields[i]), text(values[i])});
        doc.sections << std::move(album);

        Section trackList;
        trackList.key = QString::number(id);
        trackList.columns = {Column{QStringLiteral("曲順"), 0.6, Column::Right, false},
                             Column{QStringLiteral("収録曲"), 3, Column::Left, true},
                             Column{QStringLiteral("コメント"), 2.4, Column::Left, true}};
        // The track and date statements are prepared once and reused: reset and rebind for each
        // album, and reset again after stepping.
        tracks.reset();
        tracks.bind(1, id);
        while (tracks.step())
            trackList.rows.push_back({text(tracks.value(0)), text(tracks.value(1)), text(tracks.value(2))});
        tracks.reset();
        // The heading counts the rows just read, for example 収録曲（12曲）.
        trackList.heading = QStringLiteral("収録曲（%1曲）").arg(number(qint64(trackList.rows.size())));
        doc.sections << std::move(trackList);

        Section listened;
        listened.key = QString::number(id);
        listened.columns = {Column{QStringLiteral("視聴日"), 1, Column::Left, false},
                            Column{QStringLiteral("メモ"), 5, Column::Left, true}};
        dates.reset();
        dates.bind(1, id);
        while (dates.step())
            listened.rows.push_back({nupia::db::dates::slashDate(dates.value(0)), text(dates.value(1))});
        dates.reset();
        listened.heading = QStringLiteral("視聴日（%1回）").arg(number(qint64(listened.rows.size())));
        doc.sections << std::move(listened);
        ++done;
        // Progress every tenth of pieceRows albums: pieceRows 1000 reports every 100 albums, and
        // under 20 reports every album.
        if (done % qMax(1, o.pieceRows / 10) == 0)
            report(progress, done, total);
    }
    albums.reset();
    report(progress, done, total);
    // No album matched: a single section with only a note.
    if (done == 0) {
        Section none;
        none.notes << QStringLiteral("該当するアルバムはありません。");
        doc.sections << none;
    }
}

} // namespace zurazado::reports
