#pragma once

#include "import/ImportError.h"
#include "import/Matching.h"

#include <QHash>

namespace nupia::db {
class Database;
}

namespace nupia::import {

// The albums of the file by artist and track title, for listens that name no
// album (a history that keeps only artist and track). A track title finds its
// album only when it names exactly one; keys as for albums, exact then loose.
class TrackIndex {
public:
    // Every titled track of an album of the file, read in one pass. Throws
    // Cancelled, db::DbError.
    static TrackIndex load(db::Database& file, const Progress& progress = {});
    void add(qint64 albumId, const QString& track, const QString& artist, const QString& reading);
    AlbumIndex::Found find(const QString& artist, const QString& track) const;
    qsizetype size() const { return m_tracks.size(); }

private:
    AlbumIndex m_tracks;
    // A listen that names no artist (Apple's play activity often) finds its
    // album by the exact title alone, when one album holds that title.
    QHash<QString, qint64> m_byTitle; // 0: held by several albums

};

} // namespace nupia::import
