#pragma once

#include <QList>
#include <QString>
#include <vector>

namespace nupia::db {
class Database;
}

namespace nupia::import {

// The collection's albums as the owner looks for one to link a name to:
// every word typed is looked for in the title, the artist and the reading
// (ｱｰﾃｨｽﾄﾒｲ), compared as match keys, so half-width katakana, full-width
// Latin and case do not matter. Read once; a search is a pass in memory.
class LinkTargets {
public:
    struct Album {
        qint64 id = 0;
        QString title, artist;
    };
    static LinkTargets read(db::Database& file);
    // At most `limit` albums: titles that are the words typed, then titles
    // that begin with them, then the others holding them, each in title order.
    QList<Album> find(const QString& typed, qsizetype limit) const;
    qsizetype size() const { return qsizetype(m_albums.size()); }

private:
    struct Entry {
        Album album;
        QString keys; // title, artist and reading keys, apart
    };
    std::vector<Entry> m_albums;
};

} // namespace nupia::import
