#include "import/MusicPlan.h"

#include "db/Database.h"
#include "import/Matching.h"

#include <QSet>

namespace nupia::import {

namespace {

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

void addTracks(const music::MusicAlbum& album, AlbumRef ref, Plan& plan)
{
    for (const music::MusicTrack& t : album.tracks)
        plan.tracks.push_back({QVariant(), ref, textOrNull(t.order), textOrNull(t.title), textOrNull(t.comment)});
    plan.preview.tracks += qint64(album.tracks.size());
}

} // namespace

Plan makeMusicPlan(const music::MusicFolder& folder, db::Database& file, const Progress& progress)
{
    Plan plan;
    plan.kind = Kind::Collection;
    plan.albumsUpTo = file.scalar(QStringLiteral("SELECT coalesce(max(アルバムID), 0) FROM 音楽コレクション")).toLongLong();
    Preview& p = plan.preview;
    p.music = true;
    p.kindText = QStringLiteral("音楽フォルダー");
    p.records = folder.filesRead;
    p.refused = qint64(folder.refusals.size());
    for (const music::MusicRefusal& r : folder.refusals) {
        if (p.refusals.size() >= RefusalsKept)
            break;
        p.refusals.append({r.path, 0, r.reason});
    }

    AlbumIndex index;
    indexAlbums(file, index, progress);
    db::Statement hasTracks(file.handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM 収録曲 WHERE アルバムID = ?)"));
    QSet<qint64> filled; // two albums of the folder that find the same one: the first fills it
    const qint64 total = qint64(folder.albums.size());
    for (qint64 i = 0; i < total; ++i) {
        if ((i + 1) % 256 == 0)
            progress.step(i + 1, total);
        const music::MusicAlbum& a = folder.albums[size_t(i)];
        const AlbumIndex::Found found = index.match(a.artist, a.title);
        if (found.kind == AlbumIndex::Found::Ambiguous) {
            ++p.albumsPresent;
            continue;
        }
        if (found.kind == AlbumIndex::Found::One) {
            hasTracks.bind(1, found.id);
            const bool has = hasTracks.step() && hasTracks.value(0).toBool();
            hasTracks.reset();
            if (has || filled.contains(found.id) || a.tracks.empty()) {
                ++p.albumsPresent;
                continue;
            }
            filled.insert(found.id);
            ++p.albumsFilled;
            addTracks(a, found.id, plan);
            continue;
        }
        plan.newAlbums.push_back({QVariant(), textOrNull(a.title), textOrNull(a.artistReading), textOrNull(a.artist),
                                  textOrNull(a.genre), textOrNull(a.label), textOrNull(a.released),
                                  textOrNull(a.media), a.trackCount, QVariant(), QVariant(), QVariant()});
        ++p.albumsNew;
        addTracks(a, -qint64(plan.newAlbums.size()), plan);
    }
    return plan;
}

} // namespace nupia::import
