#pragma once

#include "import/music/MusicFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace nupia::import::music {

struct CueTrack {
    int number = 0;
    QString title, performer;
    QString file; // the FILE the track stands in, as written
};

struct CueSheet {
    QString title, performer, date, genre;
    int disc = 0; // REM DISCNUMBER: which disc of its album the sheet is, 0 where it does not say
    QStringList files; // every FILE, as written, in order
    std::vector<CueTrack> tracks;
};

inline constexpr qint64 LargestCue = 1 << 20;

// A CUE sheet's text in UTF-8 (with or without a BOM), UTF-16 with a BOM or,
// where it is no valid UTF-8, with its bytes kept (TagText.h) for the album
// to be read in Shift_JIS or Latin-1 as tags are. Throws ImportError with the
// reason when it is no CUE sheet with tracks.
CueSheet parseCue(const QByteArray& bytes);

// Reads and parses a CUE sheet; the reason in `refused` where it cannot.
CueSheet readCue(const QString& path, QString* refused);

} // namespace nupia::import::music
