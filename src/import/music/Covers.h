#pragma once

#include "import/music/MusicFolder.h"

#include <QImage>
#include <atomic>

namespace nupia::import::music {

// Chooses each album's cover, in this order:
//   1. a picture marked as the front cover in its files' tags (in track order),
//   2. an image of its folder named cover.*, folder.* or front.* (any case;
//      of several, the one of most pixels, told from the headers),
//   3. another picture of its files' tags (taggers often mark a cover "other"),
//   4. the one image of its folder, when it holds just one.
// The tags come first: a cover the owner put into the files was meant for
// this album, while a folder's image may be a scan of anything. An album's
// folders are those of its files and its place (the parent of disc folders);
// a place that holds several albums gives none of them a folder image, since
// whose it is cannot be told. Only images whose header reads as an image of
// a size are taken.
void chooseCovers(std::vector<MusicAlbum>& albums, const std::vector<QString>& images,
                  const std::atomic_bool* cancel = nullptr);

// The bytes of a chosen cover, read now, at most MaxPictureBytes; empty when
// they cannot be read (the file changed, is gone, or is no regular file).
QByteArray coverBytes(const CoverChoice& cover, const std::atomic_bool* cancel = nullptr);

// A small picture of a chosen cover for the preview (longer side `side`
// pixels), decoded from what it is read now: JPEG at a reduced scale, other
// formats only when their pixels fit the allocation limit. Null when it
// cannot be read. Safe off the UI thread.
QImage coverThumbnail(const CoverChoice& cover, int side, const std::atomic_bool* cancel = nullptr);

} // namespace nupia::import::music
