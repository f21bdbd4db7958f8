/*
 * Indexes the collection's tracks for matching listens. load reads each titled track with its
 * album's artist and reading, and add keeps it both in an artist-and-title matcher and in a map
 * from title key to album. The map keeps 0 for a title found on more than one album. find uses
 * that map only when the listen's artist has nothing to compare, and otherwise asks the matcher.
 */
#include "import/TrackIndex.h"

#include "db/Database.h"

namespace nupia::import {

TrackIndex TrackIndex::load(db::Database& file, const Progress& progress)
{
    TrackIndex index;
    db::Statement st(file.handle(), QStringLiteral(
        "SELECT t.アルバムID, t.収録曲, a.アーティスト名, a.ｱｰﾃｨｽﾄﾒｲ FROM 収録曲 t "
        "JOIN 音楽コレクション a ON a.アルバムID = t.アルバムID WHERE t.収録曲 IS NOT NULL"));
    qint64 n = 0;
    while (st.step()) {
        index.add(st.value(0).toLongLong(), st.value(1).toString(), st.value(2).toString(), st.value(3).toString());
        // The total is passed as 0 because the row count is not known ahead of the query.
        if (++n % 8192 == 0)
            progress.step(n, 0);
    }
    return index;
}

void TrackIndex::add(qint64 albumId, const QString& track, const QString& artist, const QString& reading)
{
    m_tracks.add(albumId, track, artist, reading);
    const QString key = matchKey(track);
    if (key.isEmpty())
        return;
    // A repeat of a title on the same album keeps its id. On another album the key becomes 0, for
    // example "Intro" on albums 5 and 9 maps to 0.
    const auto it = m_byTitle.constFind(key);
    if (it == m_byTitle.cend())
        m_byTitle.insert(key, albumId);
    else if (it.value() != albumId)
        m_byTitle[key] = 0;
}

AlbumIndex::Found TrackIndex::find(const QString& artist, const QString& track) const
{
    // A title with nothing to compare (empty, or only signs) names no track.
    const QString key = matchKey(track);
    if (key.isEmpty())
        return {};
    if (matchKey(artist).isEmpty()) {
        // -1 marks a title that is not in the map, 0 one shared by albums.
        const qint64 album = m_byTitle.value(key, -1);
        if (album < 0)
            return {};
        AlbumIndex::Found found;
        found.kind = album == 0 ? AlbumIndex::Found::Ambiguous : AlbumIndex::Found::One;
        found.id = album;
        found.step = AlbumIndex::Exact;
        return found;
    }
    return m_tracks.match(artist, track);
}

} // namespace nupia::import
