#pragma once

#include <atomic>

namespace nupia::import::music {

// Whether a FLAC file holds all the audio its header announces: its last frame
// must be whole (its CRC right) and end at the announced length. TagLib reads
// only the header, so it takes a file cut short for a good one. A stream that
// announces no length, or no FLAC at all, is left to TagLib. `fd` is read
// with pread and keeps its offset. Tags appended after the audio are skipped.
// The work is bounded whatever the header says; a cancel seen on the way
// answers false.
bool flacComplete(int fd, const std::atomic_bool* cancel = nullptr);

} // namespace nupia::import::music
