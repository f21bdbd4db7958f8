#pragma once

namespace nupia::import::music {

// Whether a FLAC file holds all the audio its header announces: its last frame
// must be whole (its CRC right) and end at the announced length. TagLib reads
// only the header, so it takes a file cut short for a good one. A stream that
// announces no length, or no FLAC at all, is left to TagLib. `fd` is read
// with pread and keeps its offset.
bool flacComplete(int fd);

} // namespace nupia::import::music
