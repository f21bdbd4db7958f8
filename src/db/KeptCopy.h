#pragma once

#include <QString>

namespace nupia::db {

class Database;

// The owner's copies of the file before a step that changes much of it:
// "<base>_<occasion>_<yyyyMMdd_HHmmss>.<suffix>" in folder, never a name that
// exists (a second copy in one second gets "_2", ...).
QString keptCopyName(const QString& folder, const QString& databasePath, const QString& occasion);

// How many copies of one occasion are kept: each is a whole copy of the file.
inline constexpr int KeptCopiesPerOccasion = 5;

// A synced byte copy of the file behind db, read through the connection's own
// file handle: opening the file a second time in this process and closing it
// again would drop every lock the process holds on it. The copy has the
// file's permission bits. Once it is complete, the copies of the same
// occasion beyond the newest KeptCopiesPerOccasion go. Throws DbError; a
// half-written copy is removed.
void copyThroughConnection(Database& db, const QString& to);

// Removes what a copy killed half-way left in folder (the part files of kept
// copies and of the start's backups); a copy that completed is never touched.
void removeUnfinishedCopies(const QString& folder);

} // namespace nupia::db
