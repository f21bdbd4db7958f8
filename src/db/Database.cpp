#include "db/Database.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <exception>
#include <atomic>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

DbError errorOf(sqlite3* db, int rc)
{
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return DbError(db ? sqlite3_errcode(db) : rc, QString::fromUtf8(msg));
}

} // namespace

// --- Statement ---------------------------------------------------------------

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db)
{
    if (!db)
        throw DbError(DbError::NoDatabase, QStringLiteral("database is not open"));
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK)
        throw errorOf(db, rc);
    // The engine prepares only the first statement of a text. Running it and
    // quietly dropping the rest would be worse than refusing the whole text.
    for (; tail && *tail; ++tail) {
        if (*tail != ';' && !QChar::isSpace(uchar(*tail))) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DbError(SQLITE_MISUSE, QStringLiteral("one statement at a time: %1").arg(sql));
        }
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::fail() const
{
    throw errorOf(m_db, sqlite3_errcode(m_db));
}

void Statement::bind(int index, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (value.isNull() || !value.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QDate:
            // Dates are stored as ISO text so that they sort as dates.
            rc = sqlite3_bind_text(m_stmt, index, value.toDate().toString(Qt::ISODate).toUtf8().constData(),
                                   -1, SQLITE_TRANSIENT);
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

void Statement::bindAll(const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message of a failed step is only reliable after a reset.
    sqlite3_reset(m_stmt);
    fail();
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QString Statement::columnDeclType(int i) const
{
    return QString::fromUtf8(sqlite3_column_decltype(m_stmt, i));
}

QString Statement::columnOrigin(int i) const
{
    return QString::fromUtf8(sqlite3_column_origin_name(m_stmt, i));
}

QVariant Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                          sqlite3_column_bytes(m_stmt, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                                   sqlite3_column_bytes(m_stmt, i)));
    default:
        return QVariant();
    }
}

// --- Database ----------------------------------------------------------------

void Database::openHandle(const QString& path, const QString& password, int flags)
{
    m_path = path;
    m_password = password;
    const QByteArray file = path.toUtf8();
    static std::atomic<quint64> opened{0};
    m_connectionId = ++opened;
    int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        DbError e = errorOf(m_db, rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw e;
    }
    // The key must be set before anything else touches the file; an empty key
    // is refused by the engine, so a database without a password gets none.
    if (!password.isEmpty()) {
        const QByteArray key = password.toUtf8();
        sqlite3_key(m_db, key.constData(), int(key.size()));
    }
}

static int openFlags(const Database::Options& options)
{
    return (options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE)
           | (options.oneThread ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX);
}

static std::atomic<int> s_busyTimeoutMs{int(Database::DefaultBusyTimeout.count())};
void Database::setBusyTimeout(std::chrono::milliseconds wait) { s_busyTimeoutMs = int(wait.count()); }
std::chrono::milliseconds Database::busyTimeout() { return std::chrono::milliseconds(s_busyTimeoutMs.load()); }

Database::Database(const QString& path, const QString& password, Options options) : m_options(options)
{
    if (!QFileInfo(path).isFile())
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file: %1").arg(path));
    openHandle(path, password, openFlags(options));
    try {
        prepareHandle();
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

void Database::prepareHandle()
{
    // A save being committed by another process holds the file for a moment:
    // wait for it rather than take "locked" for "not a database".
    sqlite3_busy_timeout(m_db, int(busyTimeout().count()));
    // sqlite3_key checks nothing: the first read is what fails on a wrong
    // key or on a file that is not a database.
    scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    exec(QStringLiteral("PRAGMA cache_size=-65536"));
    if (m_options.exclusive) {
        exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        exec(QStringLiteral("BEGIN EXCLUSIVE"));
        exec(QStringLiteral("COMMIT"));
    }
}

Database::~Database()
{
    closeHandle();
}

void Database::holdExclusive()
{
    if (m_held || m_options.exclusive)
        return;
    if (inTransaction() || !sqlite3_get_autocommit(m_db))
        throw DbError(SQLITE_BUSY, QStringLiteral("a transaction is open"));
    // The lock is taken in normal locking mode first: a BEGIN EXCLUSIVE that
    // fails under exclusive locking mode leaves a lock behind that keeps new
    // readers out. Switched while the lock is held, the mode keeps it after
    // the commit.
    exec(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA locking_mode=NORMAL", nullptr, nullptr, nullptr);
        throw;
    }
    m_held = true;
}

void Database::releaseExclusive()
{
    if (!m_held)
        return;
    m_held = false;
    if (!m_db)
        return;
    // The lock goes at the next access after the mode is back to normal.
    exec(QStringLiteral("PRAGMA locking_mode=NORMAL"));
    scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

void Database::requireNothingOpen() const
{
    if (!m_undo.empty() || (m_db && !sqlite3_get_autocommit(m_db)))
        throw DbError(SQLITE_BUSY, QStringLiteral("a transaction is open"));
}

void Database::closeHandle()
{
    if (!m_db)
        return;
    // sqlite3_close_v2 never fails: a statement somebody still holds keeps
    // the old file open behind the scenes instead of failing here.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_held = false;
}

namespace {
std::atomic<int> failingReopens{0};
} // namespace

void testing::failReopens(int count)
{
    failingReopens = count;
}

void Database::reopen(const QString& password, const std::function<void()>& replaceFile)
{
    requireNothingOpen();
    // A statement somebody still holds would keep the old file open behind
    // the scenes, and a write through it would go to a file that is gone.
    if (m_db && sqlite3_next_stmt(m_db, nullptr))
        throw DbError(SQLITE_BUSY, QStringLiteral("a statement is still open"));
    if (replaceFile)
        replaceFile();
    const bool held = m_held;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_held = false;
    // A reader of another program that came in between, or a moment's
    // shortage of the system, goes by; giving up leaves every window
    // without its file.
    constexpr int Attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            if (failingReopens > 0) {
                --failingReopens;
                throw DbError(SQLITE_FULL, QStringLiteral("database or disk is full"));
            }
            openHandle(m_path, password, openFlags(m_options));
            prepareHandle();
            if (held)
                holdExclusive();
            return;
        } catch (const DbError&) {
            sqlite3_close(m_db);
            m_db = nullptr;
            m_held = false;
            if (attempt == Attempts)
                throw;
            QThread::msleep(200);
        }
    }
}

bool Database::canOpen(const QString& path, const QString& password) noexcept
{
    try {
        Database probe(path, password);
        return true;
    } catch (...) {
        return false;
    }
}

void Database::createEmpty(const QString& path, const QString& password,
                           const std::function<void(Database&)>& init)
{
    if (QFileInfo::exists(path))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("file already exists: %1").arg(path));
    Database db;
    db.openHandle(path, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    init(db);
}

void Database::exec(const QString& sql, const QVariantList& params)
{
    Statement st(m_db, sql);
    st.bindAll(params);
    while (st.step()) {
    }
}

QVariant Database::scalar(const QString& sql, const QVariantList& params)
{
    Statement st(m_db, sql);
    st.bindAll(params);
    return st.step() ? st.value(0) : QVariant();
}

qint64 Database::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
int Database::changes() const { return sqlite3_changes(m_db); }

void Database::begin()
{
    exec(QStringLiteral("SAVEPOINT nupia_%1").arg(m_undo.size()));
    m_undo.emplace_back();
}

void Database::commit()
{
    if (m_undo.empty())
        return;
    exec(QStringLiteral("RELEASE nupia_%1").arg(m_undo.size() - 1));
    auto undo = std::move(m_undo.back());
    m_undo.pop_back();
    // A committed inner level can still be undone by the outer one.
    if (!m_undo.empty())
        for (auto& u : undo)
            m_undo.back().push_back(std::move(u));
}

void Database::rollback()
{
    if (m_undo.empty())
        return;
    const auto level = m_undo.size() - 1;
    auto undo = std::move(m_undo.back());
    m_undo.pop_back();
    try {
        exec(QStringLiteral("ROLLBACK TO nupia_%1").arg(level));
        exec(QStringLiteral("RELEASE nupia_%1").arg(level));
    } catch (const DbError& e) {
        // A savepoint left open would keep every later write from ever being
        // committed: end the whole transaction and say so.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            (*it)();
        while (!m_undo.empty()) {
            auto outer = std::move(m_undo.back());
            m_undo.pop_back();
            for (auto it = outer.rbegin(); it != outer.rend(); ++it)
                (*it)();
        }
        throw DbError(e.code(), QStringLiteral("transaction rolled back: %1").arg(e.message()));
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it)
        (*it)();
}

void Database::onRollback(std::function<void()> undo)
{
    if (!m_undo.empty())
        m_undo.back().push_back(std::move(undo));
}

QString passwordFromConnect(const QString& connect)
{
    const int at = connect.indexOf(QLatin1String("pwd="), 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : connect.mid(at + 4);
}

} // namespace nupia::db
