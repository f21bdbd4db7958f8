// Keeping the find index current: what the windows' connection saves,
// recorded by temporary triggers, read again album by album.

#include "db/FindIndex.h"

#include "db/Database.h"
#include "db/FindIndexData.h"

#include <sqlcipher/sqlite3.h>

namespace nupia::db {

using find::addAlbumFields;
using find::addTrack;
using find::albumColumns;

namespace {

// The changes the watching triggers recorded so far.
// The changes the watching triggers recorded so far.
qint64 lastChange(Database& db)
{
    return db.scalar(QStringLiteral("SELECT ifnull(max(at), 0) FROM temp.nupia_find_changed")).toLongLong();
}

} // namespace

void FindIndex::watch(Database& db)
{
    // Temporary objects belong to this connection alone and never reach the
    // file. A plain INSERT (no conflict clause) so that a save's own
    // conflict policy cannot turn the record of a change into nothing.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS nupia_find_changed "
                           "(at INTEGER PRIMARY KEY AUTOINCREMENT, album)"));
    const struct {
        const char* name;
        const char* event;
        const char* table;
        const char* rows;
    } triggers[] = {
        {"album_insert", "INSERT", "音楽コレクション", "(NEW.アルバムID)"},
        {"album_update", "UPDATE", "音楽コレクション", "(OLD.アルバムID), (NEW.アルバムID)"},
        {"album_delete", "DELETE", "音楽コレクション", "(OLD.アルバムID)"},
        {"track_insert", "INSERT", "収録曲", "(NEW.アルバムID)"},
        {"track_update", "UPDATE", "収録曲", "(OLD.アルバムID), (NEW.アルバムID)"},
        {"track_delete", "DELETE", "収録曲", "(OLD.アルバムID)"},
    };
    for (const auto& t : triggers)
        db.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS nupia_find_%1 AFTER %2 ON main.%3 "
                               "BEGIN INSERT INTO nupia_find_changed (album) VALUES %4; END")
                    .arg(QLatin1StringView(t.name), QLatin1StringView(t.event), QString::fromUtf8(t.table),
                         QString::fromUtf8(t.rows)));
    d->watched = db.connectionId();
    d->dataVersion = db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    d->changeSeen = lastChange(db);
    d->totalChanges = sqlite3_total_changes(db.handle());
}

bool FindIndex::needsBuild(Database& db) const
{
    return !d->ready || d->watched != db.connectionId()
        || db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong() != d->dataVersion;
}

void FindIndex::refresh(Database& db)
{
    // Rows a transaction still holds may roll back: they are read once it ends.
    if (db.inTransaction())
        return;
    if (!d->ready || d->watched != db.connectionId()) {
        watch(db);
        build(db);
        return;
    }
    const qint64 version = db.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    if (version != d->dataVersion) { // another connection wrote: an import
        watch(db);
        build(db);
        return;
    }
    const qint64 total = sqlite3_total_changes(db.handle());
    if (total == d->totalChanges)
        return;
    d->totalChanges = total;

    QList<qint64> changed;
    {
        Statement s(db.handle(), QStringLiteral("SELECT at, album FROM temp.nupia_find_changed WHERE at > ?1 ORDER BY at"));
        s.bind(1, d->changeSeen);
        while (s.step()) {
            d->changeSeen = sqlite3_column_int64(s.handle(), 0);
            if (sqlite3_column_type(s.handle(), 1) == SQLITE_INTEGER && !changed.contains(sqlite3_column_int64(s.handle(), 1)))
                changed << sqlite3_column_int64(s.handle(), 1);
        }
    }
    if (changed.isEmpty())
        return;

    Statement album(db.handle(), albumColumns() + QStringLiteral("WHERE アルバムID = ?1"));
    Statement tracks(db.handle(), QStringLiteral("SELECT 収録曲 FROM 収録曲 WHERE アルバムID = ?1 ORDER BY rowid"));
    for (const qint64 id : changed) {
        qint32 slot = d->slotOf.value(id, -1);
        if (slot >= 0) { // its old texts stay in the buffers, owned by no one
            find::Album& a = d->albums[size_t(slot)];
            d->fields.owner[size_t(a.fields)] = -1;
            d->deadChars += d->fields.start[size_t(a.fields) + 1] - d->fields.start[size_t(a.fields)];
            for (qint32 t = a.trackBegin; t < a.trackEnd; ++t) {
                d->tracks.owner[size_t(t)] = -1;
                d->deadChars += d->tracks.start[size_t(t) + 1] - d->tracks.start[size_t(t)];
            }
            a.fields = -1;
            a.trackBegin = a.trackEnd = 0;
        }
        album.reset();
        album.bind(1, id);
        if (!album.step()) {
            d->slotOf.remove(id);
            continue;
        }
        if (slot < 0) {
            slot = qint32(d->albums.size());
            d->albums.push_back(find::Album{id, -1, 0, 0});
            d->slotOf.insert(id, slot);
        }
        find::Album& a = d->albums[size_t(slot)];
        a.fields = d->fields.count();
        addAlbumFields(d->fields, album.handle(), slot);
        album.reset();
        tracks.reset();
        tracks.bind(1, id);
        a.trackBegin = a.trackEnd = d->tracks.count();
        while (tracks.step()) {
            addTrack(*d, tracks.handle(), 0, slot);
            ++a.trackEnd;
        }
        tracks.reset();
    }
    ++d->generation;
    // Saves leave old texts behind; once they outweigh the live ones, read anew.
    const qsizetype held = qsizetype(d->fields.chars.size() + d->tracks.chars.size());
    if (d->deadChars > 1'000'000 && d->deadChars > held / 2)
        build(db);
}

} // namespace nupia::db
