#include "import/MusicPlan.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "import/Matching.h"
#include "import/music/FileName.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <optional>

namespace nupia::import {

namespace {

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

const QString FilesTable = QStringLiteral("音楽ファイルの取り込み");

// The files an album was read from (a CUE sheet's tracks share one), once each.
void addFiles(const music::MusicAlbum& album, AlbumRef ref, Plan& plan)
{
    QSet<QString> seen;
    for (const music::MusicTrack& t : album.tracks) {
        if (t.path.isEmpty() || seen.contains(t.path))
            continue;
        seen.insert(t.path);
        plan.musicFiles.emplace_back(ref, QDir::isAbsolutePath(t.path) ? t.path : QFileInfo(t.path).absoluteFilePath());
    }
}

void addTracks(const music::MusicAlbum& album, AlbumRef ref, Plan& plan)
{
    for (const music::MusicTrack& t : album.tracks)
        plan.tracks.push_back({QVariant(), ref, textOrNull(t.order), textOrNull(t.title), textOrNull(t.comment)});
    plan.preview.tracks += qint64(album.tracks.size());
}

// The row the preview shows for an album, before matching.
MusicRow rowOf(const music::MusicAlbum& a, qsizetype index, bool ticked)
{
    MusicRow row;
    row.index = index;
    row.title = a.title;
    row.artist = a.artist;
    if (!a.sources.isEmpty())
        row.folder = music::names::shown(a.fromCue ? a.sources.front() : QFileInfo(a.sources.front()).path());
    row.tracks = qint64(a.tracks.size());
    row.ticked = ticked;
    row.encoding = int(a.encoding);
    row.encodingChosen = a.encodingChosen;
    row.coverPath = a.cover.path;
    row.coverOrigin = a.cover.origin;
    row.coverEmbedded = a.cover.embedded;
    if (a.encodingChosen) {
        row.sampleLatin1 = a.sample(music::TagEncoding::Latin1);
        row.sampleShiftJis = a.sample(music::TagEncoding::ShiftJis);
    }
    return row;
}

// The albums of the file that have a cover: a folder gives them none. Read
// through the cover file when there is one, attached for the read alone.
QSet<qint64> albumsWithCovers(db::Database& file)
{
    const bool attached = covers::coversAttached(file);
    if (!attached && !covers::attachCovers(file, file.path(), file.password(), false))
        return {};
    QSet<qint64> ids = covers::albumsWithCovers(file);
    if (!attached)
        covers::detachCovers(file);
    return ids;
}

// The album's cover for an album of the file without one, or one the import
// adds; the write checks again that it has none then.
void addCover(const music::MusicAlbum& a, AlbumRef ref, Plan& plan, QSet<AlbumRef>& given, MusicRow& row)
{
    if (a.cover.path.isEmpty())
        return;
    if (given.contains(ref)) {
        row.coverPath.clear();
        row.coverOrigin = QStringLiteral("登録済みのジャケットのまま");
        return;
    }
    given.insert(ref);
    plan.covers.push_back({ref, a.cover.path, a.cover.origin, a.cover.embedded});
    ++plan.preview.coversAdded;
}

} // namespace

Plan makeMusicPlan(const music::MusicFolder& folder, db::Database& file, const Options& options,
                   const Progress& progress)
{
    Plan plan;
    plan.kind = Kind::Collection;
    Preview& p = plan.preview;
    p.music = true;
    p.kindText = QStringLiteral("音楽フォルダー");
    p.records = folder.filesRead;
    p.refused = qint64(folder.refusals.size());
    // Every refused file, for the preview's page of them (the summary names
    // the first few): the folder read holds them all already.
    p.refusals.reserve(qsizetype(folder.refusals.size()));
    for (const music::MusicRefusal& r : folder.refusals)
        p.refusals.append({r.path, 0, r.reason});

    AlbumIndex index;
    indexAlbums(file, index, progress, &plan.albums);
    // The albums this folder adds, by index in newAlbums + 1: a folder album
    // that is one of them by the same policy (the original beside its
    // remaster, the same album as FLAC and as MP3) is not added twice.
    AlbumIndex adding;
    db::Statement hasTracks(file.handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM 収録曲 WHERE アルバムID = ?)"));
    QSet<qint64> filled; // two albums of the folder that find the same one: the first ticked one fills it
    QSet<AlbumRef> covered; // ... and the first that has a cover gives it; none to one that has one
    for (const qint64 id : albumsWithCovers(file))
        covered.insert(id);
    const qint64 total = qint64(folder.albums.size());
    p.musicAlbums.reserve(size_t(total));
    for (qint64 i = 0; i < total; ++i) {
        if ((i + 1) % 256 == 0)
            progress.step(i + 1, total);
        const music::MusicAlbum* a = &folder.albums[size_t(i)];
        std::optional<music::MusicAlbum> reread; // the owner's reading of an album, on a copy
        const auto chosen = options.musicEncoding.constFind(qsizetype(i));
        if (chosen != options.musicEncoding.cend() && music::TagEncoding(*chosen) != a->encoding) {
            reread = *a;
            music::redecode(*reread, music::TagEncoding(*chosen));
            a = &*reread;
        }
        const bool ticked = !options.musicLeftOut.contains(qsizetype(i));
        MusicRow& row = p.musicAlbums.emplace_back(rowOf(*a, qsizetype(i), ticked));
        const AlbumIndex::Found found = index.match(a->artist, a->title);
        if (found.kind == AlbumIndex::Found::Ambiguous) {
            row.status = MusicRow::Ambiguous;
            row.ticked = false;
            ++p.albumsPresent;
            continue;
        }
        if (found.kind == AlbumIndex::Found::One) {
            row.albumId = found.id;
            addFiles(*a, found.id, plan);
            hasTracks.bind(1, found.id);
            const bool has = hasTracks.step() && hasTracks.value(0).toBool();
            hasTracks.reset();
            if (has || filled.contains(found.id) || a->tracks.empty()) {
                // Left as it is, but an album without a cover gets the folder's.
                row.status = MusicRow::Present;
                row.ticked = false;
                ++p.albumsPresent;
                addCover(*a, found.id, plan, covered, row);
                continue;
            }
            row.status = MusicRow::Filled;
            if (!ticked)
                continue;
            addCover(*a, found.id, plan, covered, row);
            filled.insert(found.id);
            ++p.albumsFilled;
            addTracks(*a, found.id, plan);
            continue;
        }
        if (const AlbumIndex::Found twin = adding.match(a->artist, a->title); twin.kind == AlbumIndex::Found::One) {
            addFiles(*a, -twin.id, plan);
            row.status = MusicRow::Present;
            row.ticked = false;
            ++p.albumsPresent;
            continue;
        }
        row.status = MusicRow::New;
        if (!ticked)
            continue;
        adding.add(qint64(plan.newAlbums.size()) + 1, a->title, a->artist, a->artistReading);
        plan.newAlbums.push_back({QVariant(), textOrNull(a->title), textOrNull(a->artistReading), textOrNull(a->artist),
                                  textOrNull(a->genre), textOrNull(a->label), textOrNull(a->released),
                                  textOrNull(a->media), a->trackCount, QVariant(), QVariant(), QVariant()});
        ++p.albumsNew;
        addTracks(*a, -qint64(plan.newAlbums.size()), plan);
        addFiles(*a, -qint64(plan.newAlbums.size()), plan);
        addCover(*a, -qint64(plan.newAlbums.size()), plan, covered, row);
    }
    return plan;
}

void keepMusicFiles(db::Database& file, const std::vector<std::pair<qint64, QString>>& files)
{
    if (files.empty())
        return;
    // The path is compared as stored (BINARY): the same bytes, the same file.
    file.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS 音楽ファイルの取り込み ("
                             "パス TEXT PRIMARY KEY NOT NULL, アルバムID INTEGER NOT NULL)"));
    db::Statement st(file.handle(),
                     QStringLiteral("INSERT OR REPLACE INTO 音楽ファイルの取り込み (パス, アルバムID) VALUES (?1, ?2)"));
    for (const auto& [id, path] : files) {
        st.reset();
        st.bindAll({path, id});
        st.step();
    }
}

QHash<QString, qint64> albumsOfMusicFiles(db::Database& file, const QSet<QString>& paths)
{
    QHash<QString, qint64> out;
    if (paths.isEmpty()
        || !file.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)"),
                        {FilesTable})
                .toBool())
        return out;
    db::Statement st(file.handle(), QStringLiteral("SELECT f.アルバムID FROM 音楽ファイルの取り込み f "
                                                   "JOIN 音楽コレクション a ON a.アルバムID = f.アルバムID WHERE f.パス = ?1"));
    for (const QString& path : paths) {
        st.reset();
        st.bindAll({path});
        if (st.step())
            out.insert(path, st.value(0).toLongLong());
    }
    return out;
}

} // namespace nupia::import
