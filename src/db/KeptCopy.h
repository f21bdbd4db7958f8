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
// file's permission bits. Throws DbError; a half-written copy is removed.
// schema names an attached file to copy instead of the main one.
void copyThroughConnection(Database& db, const QString& to, const QString& schema = QStringLiteral("main"));

// Removes the copies of kept's occasion beyond the newest
// KeptCopiesPerOccasion. Called once the step the copy was made for is
// committed: a step that stops or fails removes its own copy again, and must
// not have taken an older one with it.
void pruneKeptCopies(const QString& kept);

// Removes what a copy killed half-way left in folder (the part files of kept
// copies and of the start's backups); a copy that completed is never touched.
void removeUnfinishedCopies(const QString& folder);

} // namespace nupia::db
