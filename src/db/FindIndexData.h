#pragma once

// The inside of FindIndex, shared by its reading and its search.

#include "db/FindIndex.h"

#include <QHash>
#include <mutex>

struct sqlite3_stmt;

namespace nupia::db::find {

// Texts one after another in one buffer, each followed by a 0 (which the
// folding never writes, so a word never matches across two texts), and the
// album each belongs to (-1 once the album was read again or is gone).
struct Texts {
    std::vector<char16_t> chars;
    std::vector<quint32> start{0}; // one more than there are texts
    std::vector<qint32> owner;

    int count() const { return int(owner.size()); }
    // Folds UTF-8 onto the end of the text being written, followed by a 0.
    void addFolded(const char* utf8, qsizetype bytes, qsizetype cap);
    void close(qint32 album); // ends the text being written
    void copy(qint32 text, qint32 album); // a text again at the end
    void clear();
};

// Texts as stored, shown to the owner: a track through which an album was
// found. UTF-16, so that a hit's text is one copy.
struct Stored {
    std::vector<char16_t> chars;
    std::vector<quint32> start{0};

    void append(const char* utf8, qsizetype bytes, qsizetype cap);
    void copy(qint32 text);
    QString text(qint32 i) const;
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
    std::vector<qint32> albums;             // slots found, in slot order
    std::vector<std::vector<qint32>> where; // per word, per album found: -1 its fields, else the track
    std::vector<FindIndex::Hit> hits;       // as returned, one per album found
};

} // namespace nupia::db::find

namespace nupia::db {

struct FindIndex::Data {
    find::Texts fields;    // per album: its folded fields, separated by 0
    find::Texts tracks;    // per track: its folded title
    find::Stored shown;    // per track: its title as stored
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

namespace nupia::db::find {

// What one field or title may add to the index, whatever the file holds: a
// remark of a megabyte is found by its beginning.
constexpr int FieldCap = 4096;
constexpr int TitleCap = 1024;

// The album row every read of the index takes: アルバムID, then the fields.
const QString& albumColumns();
void addAlbumFields(Texts& fields, sqlite3_stmt* row, qint32 slot);
void addTrack(FindIndex::Data& d, sqlite3_stmt* row, int column, qint32 slot);

} // namespace nupia::db::find
