// Tidal's streaming history (streaming.csv): a few lines about the export
// may stand above its header.
#include "import/ServiceTables.h"

namespace nupia::import {

namespace {

void readStreams(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    const int artist = h["artist_name"], track = h["track_title"], date = h["entry_date"], zone = h["time_zone"],
              played = h["stream_duration_ms"], album = h.has("album_title") ? h["album_title"] : h["album_name"];
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        l.artist = cellOf(r, artist);
        l.track = cellOf(r, track);
        l.album = cellOf(r, album);
        const QString when = cellOf(r, date);
        if (when.trimmed().isEmpty()) {
            cx.refuse(r.line, QStringLiteral("entry_date（聴いた日時）がありません。"));
            continue;
        }
        // A time without its zone is the wall clock of the zone beside it.
        if (!serviceTime(when, &l.utc, cellOf(r, zone))) {
            cx.refuse(r.line, QStringLiteral("entry_date「%1」が日時ではありません。").arg(cutForScreen(when, 40)));
            continue;
        }
        qint64 ms = -1;
        if (!wholeNumber(cellOf(r, played), &ms)) {
            cx.refuse(r.line, QStringLiteral("stream_duration_ms「%1」が読めません。").arg(cutForScreen(cellOf(r, played), 40)));
            continue;
        }
        cx.take(l, r.line, ms < 0 || (ms > 0 && ms >= ShortestPlayMs));
    }
}

} // namespace

TableService tidalTable()
{
    return {QStringLiteral("視聴履歴（Tidal のストリーミング履歴）"),
            [](const Header& h) { return h.has("artist_name") && h.has("track_title") && h.has("entry_date"); },
            readStreams};
}

} // namespace nupia::import
