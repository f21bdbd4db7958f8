#include "db/FindIndex.h"

#include "db/Database.h"
#include "db/FindIndexData.h"
#include "db/FoldedText.h"

#include <QSet>
#include <limits>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

// What one field or title may add to the index, whatever the file holds: a
// remark of a megabyte is found by its beginning.
constexpr int FieldCap = 4096;
constexpr int TitleCap = 1024;
// What the index may hold of each kind, in UTF-16 units (128 MiB), whatever
// the file holds: texts beyond are not found. Ten times the largest
// collection measured.
constexpr size_t MaxUnits = 64u << 20;
// Rows read at once: the file is free for a save between two pieces.
constexpr int PieceRows = 8192;
// Room taken ahead for the texts, by the rows the file's counters promise,
// never more than this many rows' worth; it grows beyond as needed.
constexpr qint64 ReserveRowsCap = 4'000'000;

const QString AlbumColumns = QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, レーベル, "
                                            "備考, 収録メディア FROM 音楽コレクション ");

// A text column as the engine stores it (UTF-8), without a copy; a blob is no text.
std::pair<const char*, qsizetype> columnUtf8(sqlite3_stmt* s, int column)
{
    const int type = sqlite3_column_type(s, column);
    if (type == SQLITE_NULL || type == SQLITE_BLOB)
        return {nullptr, 0};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return {text, text ? sqlite3_column_bytes(s, column) : 0};
}

void addAlbumFields(find::Texts& fields, sqlite3_stmt* s, qint32 slot)
{
    for (int column = 1; column <= 7; ++column) {
        const auto [text, bytes] = columnUtf8(s, column);
        fields.addFolded(text, bytes, FieldCap);
    }
    fields.close(slot);
}

void addTrack(FindIndex::Data& d, sqlite3_stmt* s, int column, qint32 slot)
{
    const auto [text, bytes] = columnUtf8(s, column);
    d.tracks.addFolded(text, bytes, TitleCap);
    d.tracks.close(slot);
    d.shown.append(text, bytes, TitleCap);
}

qint64 reserveRows(Database& db, const char* table)
{
    const qint64 n = db.scalar(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM %1").arg(QString::fromUtf8(table))).toLongLong();
    return std::clamp<qint64>(n, 0, ReserveRowsCap);
}

// The changes the watching triggers recorded so far.
qint64 lastChange(Database& db)
{
    return db.scalar(QStringLiteral("SELECT ifnull(max(at), 0) FROM temp.nupia_find_changed")).toLongLong();
}

} // namespace

namespace find {

void Texts::addFolded(const char* utf8, qsizetype bytes, qsizetype cap)
{
    const size_t at = chars.size();
    const qsizetype room = std::min(bytes, cap);
    chars.resize(at + size_t(room) + 1);
    const qsizetype n = utf8 ? foldUtf8ForFindInto(utf8, bytes, chars.data() + at, room) : 0;
    chars.resize(at + size_t(n) + 1);
    chars.back() = 0;
}

void Texts::close(qint32 album)
{
    start.push_back(quint32(chars.size()));
    owner.push_back(album);
}

void Texts::copy(qint32 text, qint32 album)
{
    const size_t from = start[size_t(text)], to = start[size_t(text) + 1];
    chars.resize(chars.size() + (to - from));
    std::copy(chars.begin() + qsizetype(from), chars.begin() + qsizetype(to), chars.end() - qsizetype(to - from));
    close(album);
}

void Texts::clear()
{
    chars = {};
    start = {0};
    owner = {};
}

void Stored::append(const char* utf8, qsizetype bytes, qsizetype cap)
{
    const size_t at = chars.size();
    const qsizetype room = std::min(bytes, cap);
    chars.resize(at + size_t(room));
    chars.resize(at + size_t(utf8 ? utf8Into(utf8, bytes, chars.data() + at, room) : 0));
    start.push_back(quint32(chars.size()));
}

void Stored::copy(qint32 text)
{
    const size_t from = start[size_t(text)], to = start[size_t(text) + 1];
    chars.resize(chars.size() + (to - from));
    std::copy(chars.begin() + qsizetype(from), chars.begin() + qsizetype(to), chars.end() - qsizetype(to - from));
    start.push_back(quint32(chars.size()));
}

QString Stored::text(qint32 i) const
{
    const size_t from = start[size_t(i)], to = start[size_t(i) + 1];
    return QString(reinterpret_cast<const QChar*>(chars.data() + from), qsizetype(to - from));
}

void Stored::clear()
{
    chars = {};
    start = {0};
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
    Data f;
    const qint64 albumRows = reserveRows(db, "音楽コレクション"), trackRows = reserveRows(db, "収録曲");
    f.albums.reserve(size_t(albumRows));
    f.fields.chars.reserve(size_t(albumRows) * 96);
    f.fields.start.reserve(size_t(albumRows) + 1);
    f.fields.owner.reserve(size_t(albumRows));
    f.tracks.chars.reserve(size_t(trackRows) * 24);
    f.tracks.start.reserve(size_t(trackRows) + 1);
    f.tracks.owner.reserve(size_t(trackRows));
    f.shown.chars.reserve(size_t(trackRows) * 24);
    f.shown.start.reserve(size_t(trackRows) + 1);

    Statement albums(db.handle(), AlbumColumns + QStringLiteral("WHERE アルバムID > ?1 ORDER BY アルバムID LIMIT ?2"));
    for (qint64 after = std::numeric_limits<qint64>::min(); !cancelled();) {
        albums.reset();
        albums.bindAll({after, PieceRows});
        const size_t before = f.albums.size();
        while (albums.step()) {
            sqlite3_stmt* s = albums.handle();
            const qint32 slot = qint32(f.albums.size());
            if (f.fields.chars.size() > MaxUnits)
                break;
            find::Album a;
            a.id = sqlite3_column_int64(s, 0);
            a.fields = f.fields.count();
            addAlbumFields(f.fields, s, slot);
            f.albums.push_back(a);
            f.slotOf.insert(a.id, slot);
        }
        albums.reset();
        if (f.albums.size() == before || f.fields.chars.size() > MaxUnits)
            break;
        after = f.albums.back().id;
    }

    // Tracks in stored order, which keeps an album's tracks together as
    // owners and imports enter them; one that comes apart from the others of
    // its album is gathered with them at the end.
    Statement tracks(db.handle(), QStringLiteral("SELECT rowid, アルバムID, 収録曲 FROM 収録曲 WHERE rowid > ?1 "
                                                 "ORDER BY rowid LIMIT ?2"));
    std::vector<std::pair<qint32, qint32>> apart; // album, track
    qint32 slot = -1;
    for (qint64 after = std::numeric_limits<qint64>::min(); !cancelled();) {
        tracks.reset();
        tracks.bindAll({after, PieceRows});
        bool any = false;
        while (tracks.step()) {
            sqlite3_stmt* s = tracks.handle();
            any = f.tracks.chars.size() <= MaxUnits;
            if (!any)
                break;
            after = sqlite3_column_int64(s, 0);
            if (sqlite3_column_type(s, 1) != SQLITE_INTEGER)
                continue;
            const qint64 id = sqlite3_column_int64(s, 1);
            if (slot < 0 || f.albums[size_t(slot)].id != id) {
                if (size_t(slot + 1) < f.albums.size() && f.albums[size_t(slot + 1)].id == id)
                    ++slot;
                else if ((slot = f.slotOf.value(id, -1)) < 0)
                    continue; // a track whose album is gone
            }
            find::Album& a = f.albums[size_t(slot)];
            const qint32 t = f.tracks.count();
            if (a.trackBegin == a.trackEnd)
                a.trackBegin = a.trackEnd = t;
            if (a.trackEnd == t)
                ++a.trackEnd;
            else
                apart.emplace_back(slot, t);
            addTrack(f, s, 2, slot);
        }
        tracks.reset();
        if (!any)
            break;
    }
    if (cancelled()) {
        d->clear();
        return;
    }
    QSet<qint32> gathered;
    for (size_t i = 0; i < apart.size(); ++i) {
        find::Album& a = f.albums[size_t(apart[i].first)];
        if (gathered.contains(apart[i].first))
            continue;
        gathered.insert(apart[i].first);
        const qint32 begin = f.tracks.count();
        const auto move = [&f](qint32 t, qint32 album) {
            f.tracks.copy(t, album);
            f.shown.copy(t);
            f.tracks.owner[size_t(t)] = -1;
            f.deadChars += f.tracks.start[size_t(t) + 1] - f.tracks.start[size_t(t)];
        };
        for (qint32 t = a.trackBegin; t < a.trackEnd; ++t)
            move(t, apart[i].first);
        for (size_t j = i; j < apart.size(); ++j)
            if (apart[j].first == apart[i].first)
                move(apart[j].second, apart[i].first);
        a.trackBegin = begin;
        a.trackEnd = f.tracks.count();
    }
    d->fields = std::move(f.fields);
    d->tracks = std::move(f.tracks);
    d->shown = std::move(f.shown);
    d->albums = std::move(f.albums);
    d->slotOf = std::move(f.slotOf);
    d->deadChars = f.deadChars;
    d->ready = true;
    ++d->generation;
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

    Statement album(db.handle(), AlbumColumns + QStringLiteral("WHERE アルバムID = ?1"));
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
