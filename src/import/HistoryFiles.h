#pragma once

#include "import/ImportInput.h"

#include <QString>
#include <QStringList>

namespace nupia::import {

// The files a choice of paths stands for: each file as it is, and for a
// folder the history files in it and in its folders one level down. When a
// folder holds files of Spotify's or the other services' exports (those
// down to where their exports unpack), only they are taken (so that the
// videos, the podcasts and the account's other data stay out); otherwise
// every .json, .jsonl, .zip and .csv. Sorted by path, each once: the order
// the owner chose them in does not change what is read.
QStringList historyFilesOf(const QStringList& paths);

// A folder whose first two levels hold history files and that holds no
// audio file: it is read as a history rather than as the owner's music.
// Throws Cancelled on 中止.
bool isHistoryFolder(const QString& folder, const Progress& progress = {});

// Every file of `paths` (historyFilesOf) read as one listening history, on
// the import's file pool (forEachOnCores), merged in path order: the groups
// by artist, album and track as written, their days and the counts summed;
// a play another file already gave (its minute, artist and track) counts
// once, whichever order the files were chosen in.
// A chosen file that is not a listening history is refused by its name and
// the rest is read; a file of a folder that is a list of another kind is
// left out. Throws ImportError when no file is a history, Cancelled on 中止.
ImportInput readHistoryFiles(const QStringList& paths, const Progress& progress, Encoding encoding = Encoding::Auto);

} // namespace nupia::import
