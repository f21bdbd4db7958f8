#pragma once

#include "import/ImportError.h"
#include "import/TextCsv.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace nupia::import {

// One played track of a listening history.
struct Listen {
    qint64 utc = 0; // seconds since 1970
    QString artist;
    QString album;
    QString track;
};

// Where the listens and the refused lines of a history go. `where` names the
// part of a zip file a line is in (empty for a plain file).
struct ListenSink {
    std::function<void(Listen&)> listen;
    std::function<void(const QString& where, qint64 line, const QString& reason)> refuse;
};

// A listening history as JSON: an array of listens, or one listen a line
// (JSON Lines). Each listen carries listened_at (seconds since 1970) and
// track_metadata with artist_name, release_name and track_name.
void readListensJson(QByteArrayView bytes, const QString& where, const ListenSink& sink, const Progress& progress);

// The JSON and JSON Lines files inside a zip file, in the order of their
// names. Throws ImportError when the zip cannot be read.
void readListensZip(const QString& path, const ListenSink& sink, const Progress& progress);

// A scrobble CSV: artist, album, track and time, under a header naming them
// or, without one, in that order. Returns false when the first record is
// neither.
struct ScrobbleColumns {
    int artist = -1, album = -1, track = -1, time = -1;
    bool header = false;
};
ScrobbleColumns scrobbleColumns(const QStringList& firstRecord);
void readScrobbles(QStringView text, const ScrobbleColumns& columns, const ListenSink& sink,
                   const Progress& progress);

// A time as the exports write it: seconds (or milliseconds) since 1970, ISO
// 8601, or "31 Jan 2020 12:34" in UTC. False when it is none of them.
bool parseListenTime(QStringView text, qint64* utc);

} // namespace nupia::import
