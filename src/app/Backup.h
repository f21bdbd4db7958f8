#pragma once

#include <QString>
#include <QStringList>

namespace ZEBOKAMA {

// How many copies the backup folder keeps: the newest under the database's
// own name, the older ones numbered from 1 (the one before) upwards.
inline constexpr int BackupGenerations = 5;

// Copies the database into the backup folder as `to`, with the database's
// permission bits. The copy is written beside it and renamed over it only
// when complete; the copies before move one number on. None is dropped here:
// those beyond the count stay under the next numbers until keepBackup() says
// the file passed its check, so that neither a damaged file nor starts whose
// check could not run (a failing disk) cost a good copy. A database equal to
// the newest copy adds nothing. A save left half-done by a crash is rolled
// back first, so that the copy is a whole database. When the start before
// set its copy aside as damaged, that copy goes and the good ones take back
// their numbers. Throws on failure, every older copy untouched.
void backUpDatabase(const QString& from, const QString& to);

// The cover file's generations beside the collection's (`to` named like it,
// e.g. "Back Up/NUDATA-covers.mdb"), made as backUpDatabase makes them but
// only when the cover file changed since the newest copy was made from it:
// a note beside that copy holds the file's size, modification time and
// inode, so that a start with unchanged covers reads none of them. Nothing
// when there is no cover file. Throws on failure, every older copy untouched.
void backUpCovers(const QString& from, const QString& to);

// The note that tells which state of the cover file `to` was copied from.
QString coverStamp(const QString& to);

// The file passed its check: every copy beyond the count goes.
void keepBackup(const QString& to);

// The file is damaged: the copy this start made at `to` is the damaged
// file's, every good one is numbered from 1. A note beside them says so, and
// the next start takes the damaged copy out again instead of counting it.
void setAsideDamaged(const QString& to);

// The note that marks `to` as the copy of a damaged file.
QString damagedNote(const QString& to);

// The newest copy made from a file that passed its check ("" when none).
QString newestGoodCopy(const QString& to);

// The generations of `to`, newest first (the names, whether present or not).
QStringList backupNames(const QString& to);

} // namespace ZEBOKAMA
