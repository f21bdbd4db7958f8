#pragma once

#include "import/music/MusicFolder.h"

#include <QString>
#include <atomic>
#include <vector>

namespace nupia::import::music {

inline constexpr int DeepestFolder = 64; // levels below the folder chosen

struct WalkResult {
    std::vector<QString> audio; // regular files with an audio name, each file once
    std::vector<QString> cues;  // CUE sheets
    std::vector<QString> images; // regular files with an image name: covers, scans, booklets
    std::vector<MusicRefusal> refused;
};

// Lists the files below `root` without opening any but folders: only regular
// files are listed, links are followed but no folder is taken twice (a file
// reached twice is told by the reader's stat: the walk stats only what it must),
// and nothing deeper than DeepestFolder. Real folders and files come before
// those reached through links, so a link never hides its target's own path.
// Throws ImportError when `root` is no readable folder, Cancelled when asked.
WalkResult walkFolder(const QString& root, const Progress& progress);

// Why a file or folder could not be opened, in the owner's words.
QString errnoReason(int error, bool folder);

// The reason for a file reached a second time, through a link.
QString sameFile(const QString& first);

// True for an image file's name (JPEG, PNG, GIF, WebP, BMP).
bool imageName(const QString& path);

// An audio file's kind, told from its name; empty for other names.
QString audioKind(const QString& path);

} // namespace nupia::import::music
