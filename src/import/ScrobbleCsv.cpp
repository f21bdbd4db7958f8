/*
 * Reads a scrobble CSV as listens. scrobbleColumns decides from the first record where artist,
 * album, track and time stand, either by header names or by position. readScrobbles then passes
 * each row to the sink as a listen, or refuses it by its line number.
 */
#include "import/ListenReader.h"

#include <algorithm>

namespace nupia::import {

ScrobbleColumns scrobbleColumns(const QStringList& first)
{
    ScrobbleColumns c;
    // Each column takes the first cell naming it. Through the else-if chain a cell is tried for
    // artist, then album, track and time, so "name" becomes the track and "date" the time.
    for (int i = 0; i < first.size(); ++i) {
        const QString h = first[i].trimmed().toLower();
        if (c.artist < 0 && (h == QLatin1String("artist") || h == QLatin1String("artist_name")
                             || h == QLatin1String("artist name")))
            c.artist = i;
        else if (c.album < 0 && (h == QLatin1String("album") || h == QLatin1String("album_name")
                                 || h == QLatin1String("album name") || h == QLatin1String("release_name")))
            c.album = i;
        else if (c.track < 0 && (h == QLatin1String("track") || h == QLatin1String("track_name")
                                 || h == QLatin1String("track name") || h == QLatin1String("title")
                                 || h == QLatin1String("song") || h == QLatin1String("name")))
            c.track = i;
        else if (c.time < 0 && (h == QLatin1String("uts") || h == QLatin1String("utc_time") || h == QLatin1String("time")
                                || h == QLatin1String("timestamp") || h == QLatin1String("date")
                                || h == QLatin1String("played_at") || h == QLatin1String("listened_at")
                                || h == QLatin1String("scrobble time")))
            c.time = i;
    }
    if (c.artist >= 0 && c.album >= 0 && c.track >= 0 && c.time >= 0) {
        c.header = true;
        return c;
    }
    // Without a full header, a first record whose fourth cell reads as a time is taken as data, in
    // the order artist, album, track, time. Anything else gives the default ScrobbleColumns.
    qint64 utc = 0;
    if (first.size() >= 4 && parseListenTime(first[3], &utc))
        return {0, 1, 2, 3, false};
    return {};
}

void readScrobbles(CsvFile& csv, const CsvRecord& first, const ScrobbleColumns& columns, const ListenSink& sink)
{
    // A row must reach the furthest column used. With columns 0 to 3, needed is 4, and a row of
    // three cells is refused.
    const int needed = std::max({columns.artist, columns.album, columns.track, columns.time}) + 1;
    const QString none;
    auto take = [&](const CsvRecord& r) {
        if (r.cells.size() < needed) {
            sink.refuse(none, r.line, QStringLiteral("列が足りません（%1列、%2列必要）。").arg(r.cells.size()).arg(needed));
            return;
        }
        Listen listen;
        // A time that cannot be read refuses the row, quoting at most 40 characters of the cell.
        if (!parseListenTime(r.cells[columns.time], &listen.utc)) {
            sink.refuse(none, r.line, QStringLiteral("日時「%1」が読めません。").arg(cutForScreen(r.cells[columns.time], 40)));
            return;
        }
        listen.artist = r.cells[columns.artist];
        listen.album = r.cells[columns.album];
        listen.track = r.cells[columns.track];
        sink.listen(listen, none, r.line);
    };
    // Without a header the first record was already a play, so it is read before the rest.
    if (!columns.header)
        take(first);
    CsvRecord r;
    while (csv.next(r))
        take(r);
}

} // namespace nupia::import
