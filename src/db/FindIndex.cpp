#include "db/FindIndex.h"

#include "db/Database.h"
#include "db/FindIndexData.h"

#include <QSet>
#include <limits>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

using find::addAlbumFields;
using find::addTrack;
using find::albumColumns;

namespace {

// What the index may hold of each kind, in UTF-16 units (128 MiB), whatever
// the file holds: texts beyond are not found. Ten times the largest
// collection measured.
constexpr size_t MaxUnits = 64u << 20;
// Rows read at once: the file is free for a save between two pieces.
constexpr int PieceRows = 8192;
// Room taken ahead for the texts, by the rows the file's counters promise,
// never more than this many rows' worth; it grows beyond as needed.
constexpr qint64 ReserveRowsCap = 4'000'000;

qint64 reserveRows(Database& db, const char* table)
{
    const qint64 n = db.scalar(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM %1").arg(QString::fromUtf8(table))).toLongLong();
    return std::clamp<qint64>(n, 0, ReserveRowsCap);
}

} // namespace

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

    Statement albums(db.handle(), albumColumns() + QStringLiteral("WHERE アルバムID > ?1 ORDER BY アルバムID LIMIT ?2"));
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

} // namespace nupia::db
