#pragma once

#include "db/Database.h"

#include <memory>

namespace nupia::db {

// One connection per database file in the process, opened by the first data
// source that needs it and closed when the last one lets go. Sharing it means
// one keyed open per run instead of one per source, lets a transaction cover
// the writes of several sources, and gives a password change a single handle
// to re-key.
class ConnectionPool {
public:
    // Throws DbError when the file cannot be opened with this password, or when
    // the file is already open with another one.
    static std::shared_ptr<Database> acquire(const QString& path, const QString& password,
                                             Database::Options options = {});
    // The open connection to path, if any source holds one.
    static std::shared_ptr<Database> find(const QString& path);
    // Rolls back every transaction left open on any connection, after an
    // operation was abandoned half-way.
    static void rollBackEverything() noexcept;
    // Closes every connection at once (an open transaction is rolled back):
    // nothing is read or written through them any more.
    static void closeEverything() noexcept;
};

} // namespace nupia::db
