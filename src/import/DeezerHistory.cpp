// Deezer's listening history: the sheet 10_listeningHistory of its
// workbook, the time heard in seconds.
#include "import/ServiceTables.h"

#include <cmath>

namespace nupia::import {

namespace {

// A spreadsheet's date: days since 1899-12-30, the time of day as the
// fraction; else a date written as text.
bool sheetTime(const QString& text, qint64* utc)
{
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    if (ok) {
        if (!(serial > 0 && serial < 2958466)) // up to the year 9999
            return false;
        *utc = qint64(std::llround((serial - 25569.0) * 86400.0));
        return true;
    }
    return serviceTime(text, utc);
}

void readHistory(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    const int title = h["Song Title"], artist = h["Artist"], album = h["Album Title"], heard = h["Listening Time"],
              date = h["Date"];
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        l.track = cellOf(r, title);
        l.artist = cellOf(r, artist);
        l.album = cellOf(r, album);
        const QString when = cellOf(r, date);
        if (when.trimmed().isEmpty()) {
            cx.refuse(r.line, QStringLiteral("Date（聴いた日時）がありません。"));
            continue;
        }
        if (!sheetTime(when, &l.utc)) {
            cx.refuse(r.line, QStringLiteral("Date「%1」が日時ではありません。").arg(cutForScreen(when, 40)));
            continue;
        }
        qint64 seconds = -1;
        if (!wholeNumber(cellOf(r, heard), &seconds)) {
            cx.refuse(r.line, QStringLiteral("Listening Time「%1」が読めません。").arg(cutForScreen(cellOf(r, heard), 40)));
            continue;
        }
        cx.take(l, r.line, seconds < 0 || (seconds > 0 && seconds * 1000 >= ShortestPlayMs));
    }
}

} // namespace

TableService deezerTable()
{
    return {QStringLiteral("視聴履歴（Deezer の再生履歴）"),
            [](const Header& h) { return h.has("Song Title") && h.has("Artist") && h.has("Date"); }, readHistory};
}

} // namespace nupia::import
