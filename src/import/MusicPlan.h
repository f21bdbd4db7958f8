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

} // namespace nupia::import
