#pragma once

#include "import/ImportPlan.h"
#include "import/music/MusicFolder.h"

namespace nupia::import {

// What a music folder adds to the file. Each album read is looked for among
// the file's albums with the import's keys, the edition-free one too: one
// found without tracks gets the folder's tracks, one found with tracks (or
// two found alike) is left as it is, one not found is added with its tracks.
// An album in options.musicLeftOut is neither added nor filled (its row stays
// in the preview, unticked); one in options.musicEncoding is read in that
// encoding first (a copy: the folder stays as read). Nothing stored is
// changed, so reading the same folder again adds nothing.
// Throws Cancelled, db::DbError.
Plan makeMusicPlan(const music::MusicFolder& folder, db::Database& file, const Options& options,
                   const Progress& progress);

// Where the files of a music folder went: each audio file's absolute path
// (as the folder reader keeps it, bytes-safe) with its album's ID, in a table
// of its own that no window or report reads, made on the first write. A play
// the listener recorded names its file, and finds its album by it before any
// name: the player's tags may be romanised or missing.
// Inside the caller's transaction; a path written again takes the new album.
void keepMusicFiles(db::Database& file, const std::vector<std::pair<qint64, QString>>& files);
// The albums of those paths that the table holds and the file still has.
QHash<QString, qint64> albumsOfMusicFiles(db::Database& file, const QSet<QString>& paths);

} // namespace nupia::import
