#pragma once

#include <QString>

namespace nupia::db {

class Database;

// The owner's copies of the file before a step that changes much of it:
// "<base>_<occasion>_<yyyyMMdd_HHmmss>.<suffix>" in folder, never a name that
// exists (a second copy in one second gets "_2", ...).
QString keptCopyName(const QString& folder, const QString& databasePath, const QString& occasion);

// A synced byte copy of the file behind db, read through the connection's own
// file handle: opening the file a second time in this process and closing it
// again would drop every lock the process holds on it. Throws DbError; a
// half-written copy is removed.
void copyThroughConnection(Database& db, const QString& to);

} // namespace nupia::db
