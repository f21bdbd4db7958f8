#include "import/LinkSearch.h"

#include "db/Database.h"
#include "import/Matching.h"

#include <algorithm>

namespace nupia::import {

LinkTargets LinkTargets::read(db::Database& file)
{
    LinkTargets targets;
    db::Statement st(file.handle(), QStringLiteral(
        "SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ FROM 音楽コレクション ORDER BY タイトル, アーティスト名, アルバムID"));
    while (st.step()) {
        Entry e;
        e.album.id = st.value(0).toLongLong();
        e.album.title = st.value(1).toString();
        e.album.artist = st.value(2).toString();
        e.keys = matchKey(e.album.title) + QChar(0x1F) + matchKey(e.album.artist) + QChar(0x1F)
            + matchKey(st.value(3).toString());
        targets.m_albums.push_back(std::move(e));
    }
    return targets;
}

QList<LinkTargets::Album> LinkTargets::find(const QString& typed, qsizetype limit) const
{
    const QStringList words = matchKey(typed).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<Album> found;
    if (words.isEmpty() || limit <= 0)
        return found;
    // A title that is what was typed comes first, then titles that begin
    // with it, then the rest, each in title order: the album the owner means
    // is not lost behind many that only hold the words.
    const QString whole = words.join(QLatin1Char(' '));
    QList<Album> begins, holds;
    for (const Entry& e : m_albums) {
        if (!std::all_of(words.cbegin(), words.cend(), [&](const QString& w) { return e.keys.contains(w); }))
            continue;
        const QStringView title = QStringView(e.keys).left(e.keys.indexOf(QChar(0x1F)));
        if (title == whole)
            found.append(e.album);
        else if (title.startsWith(whole) && begins.size() < limit)
            begins.append(e.album);
        else if (holds.size() < limit)
            holds.append(e.album);
        if (found.size() >= limit)
            break;
    }
    found += begins;
    found += holds;
    return found.mid(0, limit);
}

} // namespace nupia::import
