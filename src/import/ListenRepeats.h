#pragma once

#include "import/ImportInput.h"

namespace nupia::import {

// Takes out of a tally the listens that another part (a file, an entry of a
// zip) also gives: a play of the same minute, artist and track counts as
// often as the one part that holds it most often; a summary's listen (a
// day's tracks, a track's last play) counts only on a day no play and no
// earlier part gives for that track. Walks the listens in their order, so
// the result depends only on that order. Returns how many were taken out
// (also added to `repeats`).
qint64 keepOnce(ListenTally& tally);

} // namespace nupia::import
