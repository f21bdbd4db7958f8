// Amazon Music's listening history (listening.csv): artists only by their
// ASIN, named by the library (library.csv) beside it.
#include "import/ServiceTables.h"

namespace nupia::import {

namespace {

// Turns each row into a Listen. Rows with a blank or unreadable timestamp, or an unreadable
// consumptionDurationMs, are refused with their line number and the message shown to the user.
void readListening(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    // The album comes from albumTitle when that column exists, else from albumName.
    const int time = h["timestamp"], title = h["title"], asin = h["artistAsin"], played = h["consumptionDurationMs"],
              album = h.has("albumTitle") ? h["albumTitle"] : h["albumName"];
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        l.track = cellOf(r, title);
        l.album = cellOf(r, album);
        // Without the library's ASIN map, the artist stays empty.
        if (cx.artists)
            l.artist = cx.artists->value(cellOf(r, asin).trimmed());
        const QString when = cellOf(r, time);
        if (when.trimmed().isEmpty()) {
            cx.refuse(r.line, QStringLiteral("timestamp（聴いた日時）がありません。"));
            continue;
        }
        if (!serviceTime(when, &l.utc)) {
            cx.refuse(r.line, QStringLiteral("timestamp「%1」が日時ではありません。").arg(cutForScreen(when, 40)));
            continue;
        }
        // Starts negative; the duration cell is read into it.
        qint64 ms = -1;
        if (!wholeNumber(cellOf(r, played), &ms)) {
            cx.refuse(r.line, QStringLiteral("consumptionDurationMs「%1」が読めません。").arg(cutForScreen(cellOf(r, played), 40)));
            continue;
        }
        // A negative duration counts as heard and zero does not; a positive one counts when it is
        // ShortestPlayMs or more.
        cx.take(l, r.line, ms < 0 || (ms > 0 && ms >= ShortestPlayMs));
    }
}

} // namespace

TableService amazonTable()
{
    return {QStringLiteral("視聴履歴（Amazon Music の再生履歴）"),
            [](const Header& h) {
                // Recognised by timestamp and title, plus either artistAsin or
                // consumptionDurationMs.
                return h.has("timestamp") && h.has("title") && (h.has("artistAsin") || h.has("consumptionDurationMs"));
            },
            readListening};
}

} // namespace nupia::import
