// Apple Music's privacy export, "Apple Music Activity": the play activity
// (one row per play event, 140 and more columns in an order that changed
// once), the daily tracks (a day and a play count per track) and the
// summaries of recent plays.
#include "import/ServiceTables.h"

namespace nupia::import {

namespace {

// "Artist - Title", as the summaries write a track; no dash: a title alone.
void splitDescription(const QString& description, Listen& l)
{
    const qsizetype dash = description.indexOf(QLatin1String(" - "));
    if (dash <= 0) {
        l.artist.clear();
        l.track = description.trimmed();
        return;
    }
    l.artist = description.first(dash).trimmed();
    l.track = description.sliced(dash + 3).trimmed();
}

QString firstOf(const CsvRecord& r, std::initializer_list<int> columns)
{
    for (const int c : columns)
        if (QString v = cellOf(r, c); !v.trimmed().isEmpty())
            return v;
    return {};
}

QString missingTime(const char* column)
{
    return QStringLiteral("%1（聴いた日時）がありません。").arg(QLatin1String(column));
}

QString unreadable(const char* column, const QString& value)
{
    return QStringLiteral("%1「%2」が読めません。").arg(QLatin1String(column), cutForScreen(value, 40));
}

void readActivity(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    const int song = h["Song Name"], album = h["Album Name"], containerAlbum = h["Container Album Name"],
              artist = h["Artist Name"], containerArtist = h["Container Artist Name"],
              start = h["Event Start Timestamp"], end = h["Event End Timestamp"],
              played = h["Play Duration Milliseconds"], length = h["Media Duration In Milliseconds"],
              event = h["Event Type"], offset = h["UTC Offset In Seconds"];
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        l.track = cellOf(r, song);
        l.album = firstOf(r, {album, containerAlbum});
        l.artist = firstOf(r, {artist, containerArtist});
        // An album named without its artist is found by the track instead:
        // a title alone names too many albums.
        if (l.artist.trimmed().isEmpty())
            l.album.clear();
        // Radio, lyrics shown, a container's metadata: no song played.
        const QString type = cellOf(r, event).trimmed();
        if (l.track.trimmed().isEmpty() || (!type.isEmpty() && !type.startsWith(QLatin1String("PLAY"), Qt::CaseInsensitive))) {
            ++cx.tally.notMusic;
            continue;
        }
        const bool fromStart = !cellOf(r, start).trimmed().isEmpty();
        const QString when = cellOf(r, fromStart ? start : end);
        const char* whenName = fromStart ? "Event Start Timestamp" : "Event End Timestamp";
        if (when.trimmed().isEmpty()) {
            cx.refuse(r.line, missingTime("Event Start Timestamp"));
            continue;
        }
        if (!serviceTime(when, &l.utc)) {
            cx.refuse(r.line, QStringLiteral("%1「%2」が日時ではありません。").arg(QLatin1String(whenName), cutForScreen(when, 40)));
            continue;
        }
        // A time written without its zone is the wall clock of the place
        // played: its offset says how far from UTC.
        if (!timeHasZone(when.trimmed())) {
            bool ok = false;
            const qint64 shift = cellOf(r, offset).trimmed().toLongLong(&ok);
            if (ok && qAbs(shift) <= 18 * 3600)
                l.utc -= shift;
        }
        qint64 ms = -1, media = -1;
        if (!wholeNumber(cellOf(r, played), &ms)) {
            cx.refuse(r.line, unreadable("Play Duration Milliseconds", cellOf(r, played)));
            continue;
        }
        if (!wholeNumber(cellOf(r, length), &media))
            media = -1;
        // Heard for 30 s, or half of a shorter track.
        const qint64 enough = media > 0 ? qMin(ShortestPlayMs, media / 2) : ShortestPlayMs;
        cx.take(l, r.line, ms < 0 ? true : ms > 0 && ms >= enough);
    }
}

// A summary's plays count on the days the play activity lacks.
void readDaily(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    // A day's count is bounded: more plays of one track than a day holds
    // is a fault of the file.
    constexpr qint64 MostPlaysADay = 2000;
    const int description = h["Track Description"], date = h["Date Played"], count = h["Play Count"],
              played = h["Play Duration Milliseconds"];
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        splitDescription(cellOf(r, description), l);
        if (l.track.isEmpty()) {
            ++cx.tally.notMusic;
            continue;
        }
        const QString day = cellOf(r, date);
        if (day.trimmed().isEmpty()) {
            cx.refuse(r.line, missingTime("Date Played"));
            continue;
        }
        if (!writtenDay(day, &l.utc)) {
            cx.refuse(r.line, QStringLiteral("Date Played「%1」が日付（YYYYMMDD）ではありません。").arg(cutForScreen(day, 40)));
            continue;
        }
        l.dayAsWritten = l.onlyNewDays = true;
        qint64 plays = -1, ms = -1;
        if (!wholeNumber(cellOf(r, count), &plays) || plays > MostPlaysADay) {
            cx.refuse(r.line, unreadable("Play Count", cellOf(r, count)));
            continue;
        }
        if (!wholeNumber(cellOf(r, played), &ms)) {
            cx.refuse(r.line, unreadable("Play Duration Milliseconds", cellOf(r, played)));
            continue;
        }
        if (plays < 0)
            plays = 1;
        // The day's time heard, over all its plays of the track.
        const bool enough = ms < 0 || (ms > 0 && ms >= ShortestPlayMs);
        for (qint64 i = 0; i < plays; ++i) {
            Listen one = l;
            cx.take(one, r.line, enough);
        }
    }
}

const char* const RecentTimes[] = {"Last Played Date", "Last Event End Timestamp", "Last Event Start Timestamp",
                                   "First Event Timestamp", "Event End Timestamp", "Played Date", "Date Played"};

void readRecent(const Header& h, TableRows& rows, const ServiceContext& cx)
{
    const int description = h["Track Description"], name = h.has("Track Name") ? h["Track Name"] : h["Song Name"],
              played = h.has("Total play duration in millis") ? h["Total play duration in millis"]
                                                              : h["Play Duration Milliseconds"];
    const char* timeName = nullptr;
    int time = -1;
    for (const char* t : RecentTimes)
        if (time < 0 && (time = h[t]) >= 0)
            timeName = t;
    CsvRecord r;
    while (rows.next(r)) {
        Listen l;
        if (description >= 0)
            splitDescription(cellOf(r, description), l);
        else
            l.track = cellOf(r, name).trimmed();
        if (l.track.isEmpty()) {
            ++cx.tally.notMusic;
            continue;
        }
        const QString when = cellOf(r, time);
        if (when.trimmed().isEmpty()) {
            cx.refuse(r.line, missingTime(timeName));
            continue;
        }
        if (writtenDay(when, &l.utc) && when.trimmed().size() <= 10)
            l.dayAsWritten = true;
        else if (!serviceTime(when, &l.utc)) {
            cx.refuse(r.line, QStringLiteral("%1「%2」が日時ではありません。").arg(QLatin1String(timeName), cutForScreen(when, 40)));
            continue;
        }
        l.onlyNewDays = true;
        qint64 ms = -1;
        if (!wholeNumber(cellOf(r, played), &ms))
            ms = -1;
        cx.take(l, r.line, ms < 0 || (ms > 0 && ms >= ShortestPlayMs));
    }
}

} // namespace

TableService appleActivityTable()
{
    return {QStringLiteral("視聴履歴（Apple Music の再生アクティビティ）"),
            [](const Header& h) {
                return h.has("Song Name") && (h.has("Event Start Timestamp") || h.has("Event End Timestamp"));
            },
            readActivity};
}

TableService appleDailyTable()
{
    return {QStringLiteral("視聴履歴（Apple Music の日ごとの再生曲）"),
            [](const Header& h) { return h.has("Track Description") && h.has("Date Played"); }, readDaily};
}

TableService appleRecentTable()
{
    return {QStringLiteral("視聴履歴（Apple Music の再生履歴）"),
            [](const Header& h) {
                if (!h.has("Track Description") && !h.has("Track Name"))
                    return false;
                for (const char* t : RecentTimes)
                    if (h.has(t))
                        return true;
                return false;
            },
            readRecent};
}

} // namespace nupia::import
