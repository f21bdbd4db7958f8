#pragma once

#include "db/DbError.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace nupia::db {

// A prepared statement. It is finalized when it goes out of scope, so no read
// outlives the operation that started it.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QVariant& value); // index from 1
    void bindAll(const QVariantList& values);
    bool step(); // true while a row is available
    void reset();

    int columnCount() const;
    QString columnName(int i) const;
    QString columnDeclType(int i) const;
    QString columnOrigin(int i) const;
    QVariant value(int i) const;
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    [[noreturn]] void fail() const;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One open database file. Windows never hold one directly: data sources share
// one per file through ConnectionPool.
class Database {
public:
    struct Options {
        bool exclusive = false;
        bool readOnly = false;
        // Used by one thread at a time only (the windows' connection, a check
        // on its own thread): opened without the engine's mutex, which every
        // call otherwise takes and releases.
        bool oneThread = false;
    };

    // Opens an existing file; an empty password means none. Fails with the
    // engine's message when the file is missing, is not a database or the
    // password is not the file's.
    Database(const QString& path, const QString& password, Options options);
    Database(const QString& path, const QString& password) : Database(path, password, Options{}) {}
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // How long a statement waits for another program's lock on the file before
    // it fails as busy; handles opened afterwards take it. Tests shorten it so
    // that a refusal shows at once.
    static constexpr std::chrono::milliseconds DefaultBusyTimeout{2000};
    static void setBusyTimeout(std::chrono::milliseconds wait);
    static std::chrono::milliseconds busyTimeout();

    // True when the file opens with this password; the probe keeps nothing open.
    static bool canOpen(const QString& path, const QString& password) noexcept;

    // Creates a new file with the given password (empty: none). Refuses an
    // existing path.
    static void createEmpty(const QString& path, const QString& password,
                            const std::function<void(Database&)>& init);

    QString path() const { return m_path; }
    QString password() const { return m_password; }
    bool isExclusive() const { return m_options.exclusive || m_held; }
    sqlite3* handle() const { return m_db; }
    // Differs for every handle ever opened in this process, also when a handle
    // is opened again in place: counts and versions the engine keeps per
    // handle are only comparable under the same id.
    quint64 connectionId() const { return m_connectionId; }

    // Keeps every other process away from the file (readers included) until
    // releaseExclusive(). Throws DbError (SQLITE_BUSY) when another process is
    // using it; nothing is then held.
    void holdExclusive();
    void releaseExclusive();
    bool holdsExclusive() const { return m_held; }

    // Opens the file at the path again with this password, keeping this
    // object, so that everyone sharing it goes on working on the file now at
    // the path. replaceFile runs first, while the handle is still open and
    // keeps what it holds: an exclusive hold stays on the old file until the
    // new one is at the path (a password change renames its file there).
    // When replaceFile throws, nothing changed and the failure is passed on.
    // The open of the new file is tried a few times, the exclusive hold taken
    // again when it was held; when it still fails the object is left closed
    // and throws. Refuses (throws, the handle still open) while a transaction
    // or statement is open.
    void reopen(const QString& password, const std::function<void()>& replaceFile = {});
    // Closes the handle at once; later statements fail with NoDatabase.
    void closeHandle();
    bool isOpen() const { return m_db != nullptr; }

    void exec(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    qint64 lastInsertId() const;
    int changes() const;

    // Transactions nest through savepoints. Callbacks registered with
    // onRollback run, newest first, when the outermost level rolls back, so
    // that in-memory copies of rows can drop what the file no longer holds.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return !m_undo.empty(); }
    int depth() const { return int(m_undo.size()); }
    void onRollback(std::function<void()> undo);

private:
    Database() = default;
    void openHandle(const QString& path, const QString& password, int flags);
    void prepareHandle();
    void requireNothingOpen() const;
    QString m_path;
    QString m_password;
    Options m_options;
    sqlite3* m_db = nullptr;
    bool m_held = false;
    quint64 m_connectionId = 0;
    std::vector<std::vector<std::function<void()>>> m_undo;
};

// Groups writes: rolls back unless commit() was called.
// A failed rollback inside ends every level; commit() of a level that is gone
// then throws instead of reporting a store that never happened.
class Transaction {
public:
    explicit Transaction(Database& db) : m_db(db) { m_db.begin(); m_level = m_db.depth(); }
    ~Transaction()
    {
        if (!m_done && m_db.depth() == m_level) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        if (m_db.depth() != m_level)
            throw DbError(4 /* SQLITE_ABORT */, QStringLiteral("transaction was rolled back"));
        m_db.commit();
        m_done = true;
    }

private:
    Database& m_db;
    int m_level = 0;
    bool m_done = false;
};

// The password part of a connect text such as ";pwd=secret" or ";PWD=": the
// key ignores letter case and everything after "=" is the password.
QString passwordFromConnect(const QString& connect);

namespace testing {
// The next `count` opens of reopen() fail as an open on a full disk fails.
void failReopens(int count);
} // namespace testing

} // namespace nupia::db
