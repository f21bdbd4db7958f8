#pragma once

#include "import/ImportInput.h"
#include "import/ListenReader.h"

#include <QFile>

namespace nupia::import {

// A play shorter than this is a skip, not a listen.
inline constexpr qint64 ShortestListenMs = 30'000;

// Spotify's exports: the Extended Streaming History (the zip as downloaded,
// or one of its Streaming_History_Audio_*.json / endsong_*.json files) and
// the account data's StreamingHistory_music_N.json. Told from the first
// bytes (`head`) and, for a zip, the names of its entries. Reads the file
// into `in` with the plays long enough as listens, counting the shorter ones
// and the podcast and audiobook rows; false, with nothing read, when the file
// is not one of them. Throws ImportError.
bool readSpotifyHistory(QFile& file, const QByteArray& head, ImportInput& in, const ListenSink& sink,
                        const Progress& progress);

// The Spotify layout of a JSON file from its first bytes; ListenBrainz when
// it is none of Spotify's.
ListenFormat spotifyFormatOf(QByteArrayView head);

// A zip entry of the Extended Streaming History's plays.
bool isSpotifyEntry(const QString& name);

} // namespace nupia::import
