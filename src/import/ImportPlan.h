#pragma once

#include "import/ImportInput.h"
#include "import/Links.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace nupia::db {
class Database;
}

namespace nupia::import {

struct Options {
    int minTracks = 1;         // tracks of one album on one day that make a listening date
    bool addUnmatched = false; // unmatched albums of a history become new albums
    QList<int> mapping;        // per album field, the column of a collection list (-1: none)
    // A music folder: the albums (by their index in the folder) the owner
    // unticked, and those whose Latin-1 texts they read another way.
    QSet<qsizetype> musicLeftOut;
    QHash<qsizetype, int> musicEncoding; // index → music::TagEncoding
};

// The columns of a collection list that fill the album fields, told from the
// header (Discogs' names, the program's own names and a few common ones).
QList<int> autoMapping(const QStringList& header);

// Each album's names (title, artist, reading) as one number, by ID: the
// write tells from them which albums changed after the preview.
using AlbumPrints = std::vector<std::pair<qint64, quint64>>;

// The print of the album a statement stands on: its columns 1 to 3 are the
// title, the artist and the reading, as the engine holds them.
quint64 albumPrint(sqlite3_stmt* st);

class AlbumIndex;
// Reads the file's albums into `index` (titles, artists, readings) and,
// when asked, their prints.
void indexAlbums(db::Database& file, AlbumIndex& index, const Progress& progress, AlbumPrints* prints = nullptr);

// An album is referred to by its ID (> 0) or, when the import adds it, by
// -(its index in newAlbums + 1).
using AlbumRef = qint64;

// One album of a history's preview. For an album that gets dates: the
// collection's title and artist (or the history's, for one the import adds),
// the days to add and the listens on them. For an artist and album of the
// history that found no album: as written, with every day and listen.
struct AlbumListens {
    enum Status {
        Found,     // an album of the collection
        New,       // the import adds it (the owner's link, or 見つからないアルバムを新しく登録する)
        NotFound,  // no album fits
        Ambiguous, // two or more fit alike
    };
    Status status = NotFound;
    AlbumRef ref = 0; // Found, New: the album; else 0
    QString artist, album;
    qint64 listens = 0;
    qint32 days = 0;                  // local days with a listen (to add, for Found and New)
    qint32 firstDay = 0, lastDay = 0; // local days since 1970
};

// One album of a music folder's preview, by its index in the folder.
struct MusicRow {
    enum Status {
        New,     // added with its tracks (when ticked)
        Filled,  // an album of the collection without tracks gets them
        Present, // an album of the collection with tracks: left as it is
        Ambiguous, // fits two or more albums of the collection alike: left alone
    };
    Status status = New;
    qsizetype index = 0;  // in the folder's albums
    qint64 albumId = 0;   // Filled, Present: the collection's album
    QString title, artist, folder; // as read; the folder (or CUE sheet) it came from
    qint64 tracks = 0;
    bool ticked = true;      // New and Filled: the owner may leave it out
    int encoding = 0;        // music::TagEncoding as read now
    bool encodingChosen = false; // both readings are possible: the owner may switch
    QString sampleLatin1, sampleShiftJis; // a few of its texts each way, when encodingChosen
    // Its cover as the folder read chose it (music::CoverChoice); empty path: none.
    QString coverPath, coverOrigin;
    bool coverEmbedded = false;
};

// A cover a music folder gives an album that has none (one the owner chose
// is never replaced): where its bytes are read again when the import writes.
struct PlannedCover {
    qint64 album = 0; // an AlbumRef
    QString path, origin;
    bool embedded = false;
};

// What an import would do, for the owner to confirm.
struct Preview {
    QString kindText, encoding, timeZone;
    QString sample; // of a text file, as decoded
    qint64 records = 0, refused = 0;
    QList<Refusal> refusals;
    qint64 albumsNew = 0, albumsPresent = 0;
    qint64 tracks = 0, exportDates = 0, totals = 0, orphans = 0, exportLinks = 0;
    qint64 listens = 0, matched = 0, unmatched = 0, ambiguous = 0, withoutAlbum = 0;
    qint64 leftOut = 0, linkedNew = 0; // listens the owner's links leave out or give a new album
    qint64 shortPlays = 0, notMusic = 0; // plays under 30 s, podcast and audiobook rows: not listens
    qint64 datesToAdd = 0, datesPresent = 0, daysTooFew = 0;
    QList<QPair<QString, qint64>> topUnmatched; // "artist / album", listens
    std::vector<AlbumListens> albumDates;    // every album that gets dates, by title
    std::vector<AlbumListens> albumsUnfound; // every artist and album not found or ambiguous, most listens first
    // A music folder: records are the files read, refusals name a file
    // (where) and say why; albumsPresent are left as they are.
    bool music = false;
    qint64 albumsFilled = 0; // albums of the file without tracks that get the folder's
    qint64 coversAdded = 0;  // albums without a cover that get the folder's
    std::vector<MusicRow> musicAlbums; // every album read, in the folder's order
};

struct Plan {
    Kind kind = Kind::Collection;
    Preview preview;
    bool keepIds = false;                   // the own export into an empty file: every ID as it was
    AlbumPrints albums;                     // the file's albums as the preview matched them, by ID
    std::vector<QVariantList> newAlbums;    // アルバムID (NULL: new) and the 11 fields
    std::vector<QVariantList> tracks;       // own export rows, アルバムID as an AlbumRef
    std::vector<QVariantList> dates;
    std::vector<QVariantList> totals;
    std::vector<std::pair<AlbumRef, qint32>> listenDates; // local day since 1970
    QList<Link> links; // the owner's links as a history's plan read them, for the preview to list
    std::vector<Link> exportLinks; // the own export's links, albumId as an AlbumRef: written with the rows
    // 「新しいアルバム」 links whose album the write adds: each becomes a link
    // to that album in the same transaction.
    std::vector<std::pair<AlbumRef, Link>> newAlbumLinks;
    // A music folder: each audio file's absolute path with the album it is
    // one of, kept for the recorded plays (see MusicPlan.h).
    std::vector<std::pair<AlbumRef, QString>> musicFiles;
    std::vector<PlannedCover> covers; // in the folder's order, one an album at most
    qint64 work() const
    {
        return qint64(newAlbums.size() + tracks.size() + dates.size() + totals.size() + listenDates.size()
                      + exportLinks.size() + covers.size());
    }
};

// Decides what the import adds, reading the albums and dates the file holds
// through `file` (a connection of the caller's thread). Throws Cancelled,
// db::DbError.
Plan makePlan(const ImportInput& input, db::Database& file, const Options& options, const Progress& progress);

// The days an album has a date on, as days since 1970: IDs are whole 64-bit
// numbers, so the pair is kept as it is.
using DatedDays = QSet<std::pair<qint64, qint32>>;
DatedDays datedDays(db::Database& file);

// The text of a local day, yyyy-MM-dd.
QDate dayDate(qint32 day);

} // namespace nupia::import
