#pragma once

#include "import/music/MusicFolder.h"

#include <vector>

namespace nupia::import::music {

// Where an album's files may lie: their folder, or the parent of sibling disc
// folders ("CD1", "Disc 2", "DISC3"). An album never spans two places unless
// the disc tags of each say it does.
QString placeOf(const QString& path);

// Files to albums: by album title and album artist (read in the encoding of
// their place) in one place; files without an album tag, one album per
// folder named after it; where the album artist is not tagged and the track
// artists differ (and no file says compilation), the album is told apart by
// folder.
// Files come in the walk's order and so do the albums.
std::vector<std::vector<FileTags>> groupFiles(std::vector<FileTags> files);

// An album from its files, the Latin-1 fields read in `encoding`.
MusicAlbum buildAlbum(std::vector<FileTags> files, TagEncoding encoding);

// The encoding an album's files call for, and whether the other is possible.
TagEncoding chooseFor(const std::vector<FileTags>& files, bool* ambiguous);

// A tag's date as the album window writes dates: 1999年11月27日, 1999年11月 or
// 1999年; anything else as it is.
QString releaseText(const QString& date);

} // namespace nupia::import::music
