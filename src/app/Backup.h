#pragma once

#include <QString>
#include <QStringList>

namespace ZEBOKAMA {

// How many copies the backup folder keeps: the newest under the database's
// own name, the older ones numbered from 1 (the one before) upwards.
inline constexpr int BackupGenerations = 5;

// Copies the database into the backup folder as `to`. The copy is written
// beside it and renamed over it only when complete; the copy it replaces is
// kept as the next older generation, and the oldest beyond the count goes.
// A database equal to the newest copy adds nothing. A save left half-done by
// a crash is rolled back first, so that the copy is a whole database. Throws
// on failure, every older copy untouched.
void backUpDatabase(const QString& from, const QString& to);

// The generations of `to`, newest first (the names, whether present or not).
QStringList backupNames(const QString& to);

} // namespace ZEBOKAMA
