#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <memory>
#include <vector>

namespace nupia::db {

class Database;

// Every album's fields (タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, レーベル, 備考,
// 収録メディア) and its track titles, folded by foldForFind, in memory, for a
// find box that narrows with every key.
//
// A query's words (split at blanks) are ANDed; each word is found anywhere
// in any field of the album or in any of its track titles, and two words may
// be found in different fields or tracks. A word in Latin letters also finds
// the kana it spells (kanaForRomaji). A track of an album that is gone is
// never found.
//
// Use: watch(windowsConnection) on the UI thread, build() on a worker with a
// connection of its own (a cancel flag looked at every few thousand rows),
// then refresh(windowsConnection) on the UI thread before each find and after
// saves. refresh() re-reads only the albums saved through the watched
// connection since (temporary triggers on that connection record them; they
// leave the file unchanged), and builds again when another connection (an
// import) wrote to the file. Used from one thread at a time.
class FindIndex {
public:
    FindIndex();
    ~FindIndex();
    FindIndex(FindIndex&&) noexcept;
    FindIndex& operator=(FindIndex&&) noexcept;

    // Starts recording the albums saved through db from now on. Cheap; throws
    // DbError.
    void watch(Database& db);
    // Reads every album and track through db (one read of each table, in a
    // read transaction so both show one state). Watches db first when nothing
    // is watched yet. When cancel turns true the index is left empty and not
    // ready. Throws DbError.
    void build(Database& db, const std::atomic_bool* cancel = nullptr);
    // Brings the index up to date with what db's file holds now: nothing to
    // do (one pragma) when nothing was written, the albums saved through the
    // watched connection re-read, or a new build when another connection
    // wrote or db is not the watched connection. Throws DbError.
    void refresh(Database& db);
    bool ready() const;
    int albumCount() const;

    struct Hit {
        qint64 albumId;
        int trackRow = -1;    // the track's place among the album's tracks as stored, from 0
        QString matchedTrack; // the title of a track through which the album was found
    };
    // The albums the typed text finds, in the order they were read (the
    // caller sorts). Every album when typed holds no word.
    std::vector<Hit> find(QStringView typed) const;

    // What each word of typed is looked for as: the folded word, then the
    // kana it spells in romaji. For tests and the bench.
    static std::vector<QStringList> wordForms(QStringView typed);

    struct Data; // the inside, known to the index's own files only

private:
    std::unique_ptr<Data> d;
};

} // namespace nupia::db
