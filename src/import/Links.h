#pragma once

#include "import/Matching.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace nupia::db {
class Database;
}

namespace nupia::import {

// What the owner chose, once, for an artist and album as a history writes
// them. Found again by the match keys of both, so a later export that spells
// them a little differently still finds it.
struct Link {
    enum Choice { ToAlbum, NewAlbum, LeftOut };
    QString artist, album; // as written, for the list
    Choice choice = LeftOut;
    qint64 albumId = 0; // ToAlbum only
    QDateTime made;     // UTC; now when saved without one
    bool albumGone = false; // read: a ToAlbum link whose album the file no longer has
    QString albumTitle, albumArtist; // a history's plan: the collection's names of a ToAlbum link's album
};

// The owner's links, kept in the collection's file (so they travel with it
// and its copies) in a table of their own that no window or report reads.
// The table is made on the first save; a file without it has no links.
class Links {
public:
    static Links load(db::Database& file);
    // Adds the link, or replaces the one for the same keys. Runs inside the
    // caller's transaction when there is one.
    static void save(db::Database& file, Link link);
    // Takes back the link for this artist and album; false when there was none.
    static bool undo(db::Database& file, const QString& artist, const QString& album);
    // The choice as the table (and the own export of it) names it.
    static Link::Choice choiceNamed(const QString& text);

    const Link* find(const QString& artist, const QString& album) const;
    const Link* findKey(const QString& artistKey, const QString& albumKey) const;
    QList<Link> list() const; // by artist, then album, as written
    qsizetype size() const { return m_links.size(); }

private:
    QHash<QString, Link> m_links; // by the pair of match keys
};

// Albums for the artist/album pairs of a history: the owner's link first,
// then the names, exact keys before loose ones. Remembers what the loose keys
// gave for each pair, so they are made at most once per pair. Refers to the
// index and the links it is given: both must outlive it.
class Matcher {
public:
    struct Match {
        enum Kind { None, One, Ambiguous, NewAlbum, LeftOut } kind = None;
        qint64 id = 0;
        AlbumIndex::Step step = AlbumIndex::NoStep; // NoStep when a link decided
        bool linked = false;      // the owner's link decided
        bool linkIgnored = false; // a link to an album that is gone was passed over
    };
    Matcher(const AlbumIndex& albums, const Links& links) : m_albums(albums), m_links(links) {}
    Match match(const QString& artist, const QString& album);

private:
    const AlbumIndex& m_albums;
    const Links& m_links;
    QHash<QString, AlbumIndex::Found> m_loose; // by artist and album as written
    QHash<QString, QString> m_looseArtist;     // first credited artist's key by artist as written
};

} // namespace nupia::import
