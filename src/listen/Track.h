#pragma once

#include <QString>

namespace nupia::listen {

// What a player says it plays, its texts already cut to a readable length.
struct Track {
    QString id; // mpris:trackid; empty when the player gives none
    QString artist, album, title;
    QString url;          // xesam:url, where given
    qint64 lengthUs = -1; // -1: unknown, or a length that cannot be right

    // The same song of the same player: the length may come late, so it is
    // no part of what a track is.
    bool sameAs(const Track& o) const
    {
        return id == o.id && artist == o.artist && album == o.album && title == o.title && url == o.url;
    }
    bool empty() const { return title.isEmpty() && url.isEmpty(); }
};

// A longest text kept of a title, artist or album: a name runs a few dozen
// characters; a longer value is a fault or an attack and costs the journal.
inline constexpr qsizetype LongestName = 500;
QString readableName(const QString& text);

// Lengths a player reports that cannot be a track's: none, negative, or
// more than a day.
qint64 plausibleLength(qint64 us);

// A heard play, as the journal writes it.
struct Play {
    Track track;
    QString player;
    qint64 startUtcMs = 0; // when the heard play began
};

} // namespace nupia::listen
