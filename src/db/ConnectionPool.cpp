/*
 * Shares one Database per absolute file path across the process. A static map holds weak pointers,
 * so acquire hands out the live connection while any holder keeps one and opens a new one
 * otherwise. The connection closes when its last shared_ptr goes. The two noexcept functions walk
 * the same map to roll back or close whatever is still alive.
 */
#include "db/ConnectionPool.h"

#include <QFileInfo>
#include <QHash>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

QHash<QString, std::weak_ptr<Database>>& open()
{
    // Entries are never erased. An expired weak_ptr fails to lock, and the next acquire of that
    // path overwrites it.
    static QHash<QString, std::weak_ptr<Database>> connections;
    return connections;
}

QString keyOf(const QString& path)
{
    // A relative path and its absolute form map to the same key.
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

std::shared_ptr<Database> ConnectionPool::find(const QString& path)
{
    return open().value(keyOf(path)).lock();
}

std::shared_ptr<Database> ConnectionPool::acquire(const QString& path, const QString& password,
                                                  Database::Options options)
{
    const QString key = keyOf(path);
    if (auto existing = open().value(key).lock()) {
        // Another password is refused with SQLite's wrong-key error rather than being served the
        // connection opened under the first.
        if (existing->password() != password)
            throw DbError(SQLITE_NOTADB, QStringLiteral("file is encrypted or is not a database"));
        // An exclusive request cannot be met by a shared connection already open, so it is
        // reported as busy.
        if (options.exclusive && !existing->isExclusive())
            throw DbError(SQLITE_BUSY, QStringLiteral("database is locked"));
        return existing;
    }
    // The windows' connection lives on the UI thread; workers open their own.
    options.oneThread = true;
    auto db = std::make_shared<Database>(path, password, options);
    open().insert(key, db);
    return db;
}

void ConnectionPool::rollBackEverything() noexcept
{
    for (const auto& weak : std::as_const(open())) {
        auto db = weak.lock();
        if (!db || !db->isOpen())
            continue;
        try {
            while (db->inTransaction())
                db->rollback();
        } catch (...) {
            // A failed rollback ends every level itself.
        }
        // A transaction begun on the handle outside Database's own count still leaves autocommit
        // off. A plain ROLLBACK ends it, and its result is ignored because nothing here may throw.
        if (!sqlite3_get_autocommit(db->handle()))
            sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void ConnectionPool::closeEverything() noexcept
{
    for (const auto& weak : std::as_const(open())) {
        if (auto db = weak.lock())
            db->closeHandle();
    }
}

} // namespace nupia::db
