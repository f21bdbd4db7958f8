#pragma once

#include <QString>

namespace nupia::db {
class Database;
}

namespace nupia::bench {

struct CollectionSize {
    int albums = 1000;
    int tracksPerAlbum = 10;
    int datesPerAlbum = 10;
    // Dates stored as owners enter them, day by day across albums, instead
    // of each album's dates together; the values are the same either way.
    bool datesByDay = false;
};

// Fills an empty collection database with albums that look like a real
// owner's: a few thousand artists, about fifty genres, a few hundred labels,
// Japanese and Latin titles, tracks, listening dates spread over 1995-2026
// with memos now and then, and the listening totals those dates give.
// The same size and seed always give the same file contents.
void generateCollection(db::Database& db, const CollectionSize& size, unsigned seed = 1);

// Creates a new encrypted file at path (password may be empty) and fills it.
void createCollectionFile(const QString& path, const QString& password, const CollectionSize& size,
                          unsigned seed = 1);

// The generated file for this size under /tmp, made on first use and kept for
// later runs (a large one takes tens of seconds to build). Benchmarks only read
// it.
QString cachedCollectionFile(const QString& password, const CollectionSize& size, unsigned seed = 1);

} // namespace nupia::bench
