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
        if (++n % 8192 == 0)
            progress.step(n, 0);
    }
    return index;
}

AlbumIndex::Found TrackIndex::find(const QString& artist, const QString& track) const
{
    // A title with nothing to compare (empty, or only signs) names no track.
    if (matchKey(track).isEmpty())
        return {};
    return m_tracks.match(artist, track);
}

} // namespace nupia::import
