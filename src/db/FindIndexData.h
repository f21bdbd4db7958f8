#pragma once

// The inside of FindIndex, shared by its reading and its search.

#include "db/FindIndex.h"

#include <QHash>
#include <mutex>

namespace nupia::db::find {

// Texts one after another in one buffer, each followed by a 0 (which the
// folding never writes, so a word never matches across two texts), and the
// album each belongs to (-1 once the album was read again or is gone).
struct Texts {
    std::vector<char16_t> chars;
    std::vector<quint32> start{0}; // one more than there are texts
    std::vector<qint32> owner;

    int count() const { return int(owner.size()); }
    void append(QStringView folded, qint32 album);
    void appendFolded(QStringView raw, qint32 album); // folds on the way
    void clear();
};

struct Album {
    qint64 id = 0;
    qint32 fields = -1;                 // its text in Data::fields, -1 once gone
    qint32 trackBegin = 0, trackEnd = 0; // its tracks in Data::tracks, in stored order
};

// The last query found, so that a key that only narrows it looks at its
// albums alone.
struct LastFind {
    quint64 generation = 0;
    std::vector<QStringList> words;
    std::vector<qint32> albums; // slots found
};

} // namespace nupia::db::find

namespace nupia::db {

struct FindIndex::Data {
    find::Texts fields;    // per album: its folded fields, separated by 0
    find::Texts tracks;    // per track: its folded title
    find::Texts shown;     // per track: its title as stored
    std::vector<find::Album> albums;
    QHash<qint64, qint32> slotOf;
    qsizetype deadChars = 0;
    bool ready = false;
    quint64 generation = 1;

    quint64 watched = 0;   // Database::connectionId
    qint64 dataVersion = -1;
    qint64 totalChanges = -1;
    qint64 changeSeen = 0; // the last change record read

    mutable std::mutex lastMutex;
    mutable find::LastFind last;

    void clear();
};

} // namespace nupia::db
