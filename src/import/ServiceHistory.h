#pragma once

#include "import/ImportInput.h"
#include "import/ListenReader.h"

#include <QByteArray>
#include <QFile>

namespace nupia::import {

// The other services' exports, each told from its content: Apple Music's
// play activity and its summaries, Takeout's YouTube watch history (JSON),
// Deezer's workbook, Tidal's and Amazon Music's CSVs; a file of them, or a
// zip holding them as downloaded. Reads the file into `in`; false, with
// nothing read, when it is none of them. Throws ImportError, also for
// Takeout's HTML form, which holds no times that can be read.
bool readServiceHistory(QFile& file, const QByteArray& head, ImportInput& in, const ListenSink& sink,
                        const Progress& progress, Encoding encoding, const TextLimits& limits);

// A file of these exports by its name, as a folder of an unpacked export
// or a zip holds it.
bool isServiceEntry(const QString& name);

// A file read beside a history rather than as one (Amazon's library.csv):
// chosen with the history, it is no refusal.
bool isServiceSideFile(const QString& name);

// The files of these exports in a folder down to the depth their exports
// unpack to (Takeout's history is three folders down), in path order. The
// walk is bounded: a large tree is no export.
QStringList serviceFilesBelow(const QString& folder);

} // namespace nupia::import
