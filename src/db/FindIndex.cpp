#include "db/FindIndex.h"

#include "db/Database.h"
#include "db/FindIndexData.h"
#include "db/FoldedText.h"

#include <limits>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

// What one field or title may add to the index, whatever the file holds: a
// remark of a megabyte is found by its beginning.
constexpr int FieldCap = 4096;
constexpr int TitleCap = 1024;
// Albums read at once: the file is free for a save between two pieces.
constexpr int PieceAlbums = 4096;

const QString AlbumColumns = QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, レーベル, "
                                            "備考, 収録メディア FROM 音楽コレクション ");

// A text column as the engine holds it, without a copy; a blob is no text.
QStringView columnText(sqlite3_stmt* s, int column, int cap)
{
    const int type = sqlite3_column_type(s, column);
    if (type == SQLITE_NULL || type == SQLITE_BLOB)
        return {};
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(s, column));
    const int units = sqlite3_column_bytes16(s, column) / 2;
    if (!text)
        return {};
    QStringView v(text, std::min(units, cap));
    if (v.size() == cap && v.back().isHighSurrogate())
        v.chop(1);
    return v;
}

void addAlbumFields(find::Texts& fields, sqlite3_stmt* s, qint32 slot)
{
    for (int column = 1; column <= 7; ++column) {
        const QStringView v = columnText(s, column, FieldCap);
        auto& c = fields.chars;
        const size_t at = c.size();
        c.resize(at + size_t(v.size()) + 1);
        const qsizetype n = foldForFindInto(v, c.data() + at);
        c.resize(at + size_t(n));
        c.push_back(0);
    }
    fields.start.push_back(quint32(fields.chars.size()));
    fields.owner.push_back(slot);
}

// The changes the watching triggers recorded so far.
qint64 lastChange(Database& db)
{
    return db.scalar(QStringLiteral("SELECT ifnull(max(at), 0) FROM temp.nupia_find_changed")).toLongLong();
}

} // namespace

namespace find {

void Texts::append(QStringView folded, qint32 album)
{
    chars.insert(chars.end(), folded.utf16(), folded.utf16() + folded.size());
    chars.push_back(0);
    start.push_back(quint32(chars.size()));
    owner.push_back(album);
}

void Texts::appendFolded(QStringView raw, qint32 album)
{
    const size_t at = chars.size();
    chars.resize(at + size_t(raw.size()) + 1);
    const qsizetype n = foldForFindInto(raw, chars.data() + at);
    chars.resize(at + size_t(n));
    chars.push_back(0);
    start.push_back(quint32(chars.size()));
    owner.push_back(album);
}

void Texts::clear()
{
    chars = {};
    start = {0};
    owner = {};
}

} // namespace find

void FindIndex::Data::clear()
{
    fields.clear();
    tracks.clear();
    shown.clear();
    albums = {};
    slotOf = {};
    deadChars = 0;
    ready = false;
    ++generation;
}

FindIndex::FindIndex() : d(std::make_unique<Data>()) {}
FindIndex::~FindIndex() = default;
FindIndex::FindIndex(FindIndex&&) noexcept = default;
FindIndex& FindIndex::operator=(FindIndex&&) noexcept = default;

bool FindIndex::ready() const { return d->ready; }

int FindIndex::albumCount() const { return int(d->slotOf.size()); }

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

void FindIndex::build(Database& db, const std::atomic_bool* cancel)
{
    if (d->watched == 0)
        watch(db);
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    Data fresh;
    Statement albums(db.handle(), AlbumColumns + QStringLiteral("WHERE アルバムID > ?1 ORDER BY アルバムID LIMIT ?2"));
    Statement tracks(db.handle(), QStringLiteral("SELECT アルバムID, 収録曲 FROM 収録曲 "
                                                 "WHERE アルバムID BETWEEN ?1 AND ?2 ORDER BY アルバムID, rowid"));
    qint64 after = std::numeric_limits<qint64>::min();
    for (;;) {
        if (cancelled())
            break;
        const size_t first = fresh.albums.size();
        albums.reset();
        albums.bindAll({after, PieceAlbums});
        while (albums.step()) {
            sqlite3_stmt* s = albums.handle();
            const qint32 slot = qint32(fresh.albums.size());
            find::Album a;
            a.id = sqlite3_column_int64(s, 0);
            a.fields = fresh.fields.count();
            addAlbumFields(fresh.fields, s, slot);
            fresh.albums.push_back(a);
        }
        albums.reset();
        if (fresh.albums.size() == first)
            break;
        after = fresh.albums.back().id;
        tracks.reset();
        tracks.bindAll({fresh.albums[first].id, after});
        size_t slot = first;
        while (tracks.step()) {
            sqlite3_stmt* s = tracks.handle();
            if (sqlite3_column_type(s, 0) != SQLITE_INTEGER)
                continue;
            const qint64 id = sqlite3_column_int64(s, 0);
            while (slot < fresh.albums.size() && fresh.albums[slot].id < id)
                ++slot;
            if (slot == fresh.albums.size())
                break;
            find::Album& a = fresh.albums[slot];
            if (a.id != id) // a track whose album is gone
                continue;
            if (a.trackBegin == a.trackEnd)
                a.trackBegin = a.trackEnd = fresh.tracks.count();
            const QStringView title = columnText(s, 1, TitleCap);
            fresh.tracks.appendFolded(title, qint32(slot));
            fresh.shown.append(title, qint32(slot));
            ++a.trackEnd;
        }
        tracks.reset();
    }
    if (cancelled()) {
        d->clear();
        return;
    }
    fresh.slotOf.reserve(qsizetype(fresh.albums.size()));
    for (size_t i = 0; i < fresh.albums.size(); ++i)
        fresh.slotOf.insert(fresh.albums[i].id, qint32(i));
    fresh.fields.chars.shrink_to_fit();
    fresh.tracks.chars.shrink_to_fit();
    fresh.shown.chars.shrink_to_fit();
    d->fields = std::move(fresh.fields);
    d->tracks = std::move(fresh.tracks);
    d->shown = std::move(fresh.shown);
    d->albums = std::move(fresh.albums);
    d->slotOf = std::move(fresh.slotOf);
    d->deadChars = 0;
    d->ready = true;
    ++d->generation;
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

    Statement album(db.handle(), AlbumColumns + QStringLiteral("WHERE アルバムID = ?1"));
    Statement tracks(db.handle(), QStringLiteral("SELECT 収録曲 FROM 収録曲 WHERE アルバムID = ?1 ORDER BY rowid"));
    for (const qint64 id : changed) {
        qint32 slot = d->slotOf.value(id, -1);
        if (slot >= 0) { // its old texts stay in the buffers, owned by no one
            find::Album& a = d->albums[size_t(slot)];
            d->fields.owner[size_t(a.fields)] = -1;
            d->deadChars += d->fields.start[size_t(a.fields) + 1] - d->fields.start[size_t(a.fields)];
            for (qint32 t = a.trackBegin; t < a.trackEnd; ++t) {
                d->tracks.owner[size_t(t)] = d->shown.owner[size_t(t)] = -1;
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
            const QStringView title = columnText(tracks.handle(), 0, TitleCap);
            d->tracks.appendFolded(title, slot);
            d->shown.append(title, slot);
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
