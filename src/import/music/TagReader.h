#pragma once

#include "import/music/MusicFolder.h"

#include <atomic>

namespace nupia::import::music {

struct TagOutcome {
    FileTags tags;
    QString refused; // empty when the file was read
    quint64 device = 0, inode = 0; // the file itself, however it was reached
};

// Reads one file's tags. Only a regular file is read (checked again on the
// open file, so a file swapped for a pipe since the walk does not block), and
// only one that TagLib finds to be audio of its kind. Safe to call from
// several threads at once, each on its own file. A `cancel` set meanwhile
// ends the reading of this file soon (its outcome is then of no use).
TagOutcome readTags(const QString& path, const std::atomic_bool* cancel = nullptr);

// The picture of a file's tags that its album takes (see Pictures.h), read
// again: the folder read keeps only which file has one. Empty when the file
// or its picture cannot be read now.
QByteArray readPicture(const QString& path, const std::atomic_bool* cancel = nullptr);

} // namespace nupia::import::music
