/*
 * Keeps the owner's choices for artist/album names in a table of the collection's file and applies
 * them when matching history names to albums. Rows are keyed by the match keys of artist and
 * album. load reads them into a hash keyed by the pair of keys, save makes the table if needed and
 * writes one row, and undo deletes one. Matcher::match asks the links first, then the AlbumIndex's
 * exact keys, then loose keys, remembering loose results per pair as written.
 */
#include "import/Links.h"

#include "db/Database.h"

#include <algorithm>

namespace nupia::import {

namespace {

// The name hasTable looks for in sqlite_master; it must be the same as the name in Create and in
// the statements below.
const QString Table = QStringLiteral("取り込みリンク");

// The keys are match keys, compared as stored (BINARY), so the primary key
// is the lookup Links::find makes.
const QString Create = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 取り込みリンク ("
    "アーティストキー TEXT NOT NULL, "
    "アルバムキー TEXT NOT NULL, "
    "選択 TEXT NOT NULL CONSTRAINT 取り込みリンクの選択 CHECK (選択 IN ('アルバム', '新しいアルバム', '除外')), "
    "アルバムID INTEGER CONSTRAINT 取り込みリンクのアルバムID "
    "CHECK ((選択 = 'アルバム') = (typeof(アルバムID) = 'integer')), "
    "アーティスト名 TEXT, "
    "アルバム名 TEXT, "
    "作成日時 TEXT, "
    "PRIMARY KEY (アーティストキー, アルバムキー))");

// LeftOut gives 除外, the third value the CHECK allows.
QString choiceText(Link::Choice choice)
{
    switch (choice) {
    case Link::ToAlbum: return QStringLiteral("アルバム");
    case Link::NewAlbum: return QStringLiteral("新しいアルバム");
    case Link::LeftOut: break;
    }
    return QStringLiteral("除外");
}

// Any text other than the two known ones reads as LeftOut.
Link::Choice choiceOf(const QString& text)
{
    if (text == QStringLiteral("アルバム"))
        return Link::ToAlbum;
    if (text == QStringLiteral("新しいアルバム"))
        return Link::NewAlbum;
    return Link::LeftOut;
}

// The U+001F separator keeps splits such as "ab"+"c" and "a"+"bc" apart, as long as neither key
// holds that character.
QString pair(const QString& artistKey, const QString& albumKey)
{
    return artistKey + QChar(0x1F) + albumKey;
}

// A file never saved to has no table; load and undo check here first and then answer "no links".
bool hasTable(db::Database& file)
{
    return file.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {Table})
               .toInt()
        > 0;
}

} // namespace

Links Links::load(db::Database& file)
{
    Links links;
    if (!hasTable(file))
        return links;
    // The last column is worked out in SQL: true only for a ToAlbum row whose album ID is no
    // longer in 音楽コレクション.
    db::Statement st(file.handle(), QStringLiteral(
        "SELECT l.アーティストキー, l.アルバムキー, l.選択, l.アルバムID, l.アーティスト名, l.アルバム名, l.作成日時, "
        "l.選択 = 'アルバム' AND NOT EXISTS (SELECT 1 FROM 音楽コレクション a WHERE a.アルバムID = l.アルバムID) "
        "FROM 取り込みリンク l"));
    while (st.step()) {
        Link link;
        link.choice = choiceOf(st.value(2).toString());
        link.albumId = st.value(3).toLongLong();
        link.artist = st.value(4).toString();
        link.album = st.value(5).toString();
        link.made = QDateTime::fromString(st.value(6).toString(), Qt::ISODate);
        link.albumGone = st.value(7).toBool();
        // The hash key comes from the stored key columns, not from the names, so a row is found
        // under the keys it was saved with.
        links.m_links.insert(pair(st.value(0).toString(), st.value(1).toString()), link);
    }
    return links;
}

void Links::save(db::Database& file, Link link)
{
    // A link given no time gets the current UTC time; a given time is turned to UTC when written.
    if (!link.made.isValid())
        link.made = QDateTime::currentDateTimeUtc();
    db::Transaction tx(file);
    file.exec(Create);
    // OR REPLACE on the primary key overwrites an earlier choice for the same keys. The album ID
    // is NULL unless the choice is ToAlbum, as the CHECK requires.
    file.exec(QStringLiteral("INSERT OR REPLACE INTO 取り込みリンク (アーティストキー, アルバムキー, 選択, アルバムID, "
                             "アーティスト名, アルバム名, 作成日時) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {matchKey(link.artist), matchKey(link.album), choiceText(link.choice),
               link.choice == Link::ToAlbum ? QVariant(link.albumId) : QVariant(), link.artist, link.album,
               link.made.toUTC().toString(Qt::ISODate)});
    tx.commit();
}

bool Links::undo(db::Database& file, const QString& artist, const QString& album)
{
    if (!hasTable(file))
        return false;
    file.exec(QStringLiteral("DELETE FROM 取り込みリンク WHERE アーティストキー = ? AND アルバムキー = ?"),
              {matchKey(artist), matchKey(album)});
    // Zero rows removed means no link had these keys.
    return file.changes() > 0;
}

Link::Choice Links::choiceNamed(const QString& text)
{
    return choiceOf(text);
}

const Link* Links::findKey(const QString& artistKey, const QString& albumKey) const
{
    const auto it = m_links.constFind(pair(artistKey, albumKey));
    return it == m_links.cend() ? nullptr : &it.value();
}

const Link* Links::find(const QString& artist, const QString& album) const
{
    return findKey(matchKey(artist), matchKey(album));
}

QList<Link> Links::list() const
{
    QList<Link> out(m_links.cbegin(), m_links.cend());
    // Sorted by the names as written, not by keys, for the list shown to the owner.
    std::sort(out.begin(), out.end(), [](const Link& a, const Link& b) {
        return a.artist != b.artist ? a.artist < b.artist : a.album < b.album;
    });
    return out;
}

Matcher::Match Matcher::match(const QString& artist, const QString& album)
{
    Match m;
    const QString artistKey = matchKey(artist);
    const QString albumKey = matchKey(album);
    // With no links loaded, the hash lookup is skipped.
    if (const Link* link = m_links.size() ? m_links.findKey(artistKey, albumKey) : nullptr) {
        if (link->choice == Link::NewAlbum) {
            // The import that followed the choice added the album under the
            // name as written: from then on the name finds it, so that no
            // later import adds it again.
            const AlbumIndex::Found there = m_albums.findKey(artistKey, albumKey);
            if (there.kind != AlbumIndex::Found::None) {
                m.linked = true;
                m.kind = there.kind == AlbumIndex::Found::One ? Match::One : Match::Ambiguous;
                m.id = there.id;
                return m;
            }
        }
        // A ToAlbum link whose album is gone is passed over: matching falls through to the names
        // and reports this with linkIgnored.
        if (!link->albumGone) {
            m.linked = true;
            m.kind = link->choice == Link::ToAlbum ? Match::One
                : link->choice == Link::NewAlbum   ? Match::NewAlbum
                                                   : Match::LeftOut;
            m.id = link->choice == Link::ToAlbum ? link->albumId : 0;
            return m;
        }
        m.linkIgnored = true;
    }
    // Exact keys first; loose keys are tried only when these find nothing.
    AlbumIndex::Found found = m_albums.findKey(artistKey, albumKey);
    if (found.kind == AlbumIndex::Found::None) {
        // Loose keys cost a normalisation and a scan for qualifiers each, so
        // each pair as written pays them once.
        const QString asWritten = artist + QChar(0x1F) + album;
        auto known = m_loose.constFind(asWritten);
        if (known == m_loose.cend()) {
            // The first credited artist's key depends on the artist alone, so it is cached apart
            // and shared by every album of that artist.
            auto loose = m_looseArtist.constFind(artist);
            if (loose == m_looseArtist.cend())
                loose = m_looseArtist.insert(artist, firstArtistKey(artist, artistKey));
            // The result is remembered even when it is None, so a pair that matches nothing is not
            // searched again.
            known = m_loose.insert(asWritten, m_albums.findLoose(artistKey, albumKey, loose.value(),
                                                                 editionFreeKey(album, albumKey)));
        }
        found = known.value();
    }
    // step comes only from the index, so it stays NoStep on every path where a link decided.
    m.kind = found.kind == AlbumIndex::Found::One         ? Match::One
        : found.kind == AlbumIndex::Found::Ambiguous ? Match::Ambiguous
                                                     : Match::None;
    m.id = found.id;
    m.step = found.step;
    return m;
}

} // namespace nupia::import
