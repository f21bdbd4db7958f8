/*
 * Keeps album covers in a separate SQLCipher file, attached to the collection's connection under
 * the schema name covers, so that writes to both files commit together. attachCovers is the way
 * in: it waits on the hook set through setBeforeCoverUse, finishes any interrupted password
 * change, and creates the file when asked. It then attaches the file, tests the key with a read,
 * and sweeps rows of albums gone from the collection. The store, remove and read functions work
 * through that schema. The reads join the collection's album table so orphan rows never show, and
 * writes outside a transaction sweep orphans first.
 */
#include "covers/CoverStore.h"

#include "covers/CoverPassword.h"
#include "db/FileCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <sqlcipher/sqlite3.h>

namespace nupia::covers {

namespace {

// Stamped into the user_version of whichever schema createTable fills.
constexpr int CoverFileVersion = 1;

void createTable(db::Database& db, const QString& schema)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.ジャケット ("
                           "アルバムID INTEGER PRIMARY KEY, "
                           "画像 BLOB NOT NULL, "
                           "縮小画像 BLOB NOT NULL, "
                           "幅 INTEGER NOT NULL, 高さ INTEGER NOT NULL, "
                           "出どころ TEXT NOT NULL, "
                           "手動 INTEGER NOT NULL DEFAULT 0, "
                           "更新日時 TEXT NOT NULL)")
                .arg(schema));
    // The schema is "main" for a new file and "covers" for an attached one; user_version belongs
    // to one schema, hence the prefix.
    db.exec(QStringLiteral("PRAGMA %1.user_version = %2").arg(schema).arg(CoverFileVersion));
}

// Made whole beside its name and renamed there, so that a crash never
// leaves a cover file without its table: the connection that attaches it
// cannot create files (ATTACH takes the main file's open flags).
void createCoverFile(const QString& path, const QString& password, const QString& collectionPath)
{
    // The leftovers of an earlier attempt, the part file and its journal, are removed so the new
    // file is not made over them.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
    db::Database::createEmpty(part, password, [](db::Database& f) { createTable(f, QStringLiteral("main")); });
    try {
        // The permission bits are set before the sync and rename, so the file never appears under
        // its own name with other bits.
        QFile::setPermissions(part, QFileInfo(collectionPath).permissions());
        db::files::syncFile(part);
        // The part is dropped rather than renamed over the other connection's file, which may
        // already hold covers.
        if (QFileInfo::exists(path)) { // made meanwhile by another connection
            QFile::remove(part);
            return;
        }
        db::files::replace(part, path);
    } catch (const db::files::Failed& e) {
        QFile::remove(part);
        throw db::DbError(10 /* SQLITE_IOERR */, QString::fromStdString(e.what()));
    }
}

// A write on its own sweeps the rows of deleted albums first. Inside a
// longer transaction (an import storing thousands of covers) the attach
// swept them, and a sweep at each cover would walk the whole table each time.
void sweepAlone(db::Database& db)
{
    // A nonzero result means no transaction is open on the connection.
    if (sqlite3_get_autocommit(db.handle()))
        removeOrphanCovers(db);
}

QString now()
{
    // Local time in this pattern, written into the last column of each stored row.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

void removeOrphanCovers(db::Database& db)
{
    // An orphan is any row whose album ID is absent from the collection's album table; one
    // statement removes them all.
    db.exec(QStringLiteral("DELETE FROM covers.ジャケット WHERE アルバムID NOT IN (SELECT アルバムID FROM main.音楽コレクション)"));
}

QString coverFilePath(const QString& collectionPath)
{
    const QFileInfo info(collectionPath);
    // For "/music/NUDATA.mdb" this gives "/music/NUDATA-covers.mdb". completeBaseName keeps every
    // dot but the last, so "a.b.mdb" gives "a.b-covers.mdb".
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("-covers.mdb"));
}

bool coversAttached(db::Database& db)
{
    db::Statement st(db.handle(), QStringLiteral("PRAGMA database_list"));
    while (st.step()) {
        if (st.value(1).toString() == QLatin1String("covers"))
            return true;
    }
    return false;
}

namespace {

// A single hook for the whole process; the lock guards only the exchange of the function, not its
// run.
struct BeforeUse {
    std::mutex lock;
    std::function<void()> wait;
};

BeforeUse& beforeUse()
{
    // A function-local static is built once on first use, even with concurrent callers, so no
    // order of static initialisation matters.
    static BeforeUse b;
    return b;
}

} // namespace

void setBeforeCoverUse(std::function<void()> wait)
{
    BeforeUse& b = beforeUse();
    const std::lock_guard hold(b.lock);
    b.wait = std::move(wait);
}

void beforeCoverUse()
{
    // The function is copied under the lock and called after the lock is released. A wait that
    // blocks long, or that calls setBeforeCoverUse, therefore neither holds nor deadlocks on the
    // mutex. An empty function means there is nothing to wait for.
    std::function<void()> wait;
    {
        BeforeUse& b = beforeUse();
        const std::lock_guard hold(b.lock);
        wait = b.wait;
    }
    if (wait)
        wait();
}

bool attachCovers(db::Database& db, const QString& collectionPath, const QString& password, bool create)
{
    // Already attached: returns at once, without the wait or the transaction check, so a repeat
    // call inside a transaction still succeeds.
    if (coversAttached(db))
        return true;
    // A DbError from the wait propagates before anything is attached.
    beforeCoverUse();
    if (db.inTransaction())
        throw db::DbError(1 /* SQLITE_ERROR */, QStringLiteral("cannot attach the cover file inside a transaction"));
    const QString path = coverFilePath(collectionPath);
    // This comes before the existence test, so the attach sees the cover file as an interrupted
    // password change should have left it.
    finishPasswordChange(path, password);
    if (!QFileInfo::exists(path)) {
        if (!create)
            return false;
        createCoverFile(path, password, collectionPath);
    }
    db.exec(QStringLiteral("ATTACH DATABASE ?1 AS covers KEY ?2"), {path, password});
    try {
        // The key is only tried by the first read.
        db.scalar(QStringLiteral("SELECT count(*) FROM covers.sqlite_master"));
        // IF NOT EXISTS makes this harmless on a file that already has its table; only
        // user_version is written again.
        if (create)
            createTable(db, QStringLiteral("covers"));
    } catch (...) {
        // A wrong key or a failed createTable detaches before rethrowing, so the connection is
        // left as it was found.
        detachCovers(db);
        throw;
    }
    try {
        removeOrphanCovers(db);
    } catch (const db::DbError&) {
        // A connection that may not write (read-only, another writer busy)
        // reads all the same: readers ignore those rows.
    }
    return true;
}

void detachCovers(db::Database& db)
{
    if (coversAttached(db))
        db.exec(QStringLiteral("DETACH DATABASE covers"));
}

bool storeCover(db::Database& db, qint64 albumId, const CoverImages& c, const QString& origin, bool byOwner)
{
    // Called before tx, so that the autocommit test sees the caller's state rather than a
    // transaction tx may start.
    sweepAlone(db);
    db::Transaction tx(db);
    // The album is checked in the same transaction as the insert, so no row is written for an ID
    // missing from the collection.
    if (!db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM main.音楽コレクション WHERE アルバムID = ?1)"), {albumId})
             .toBool())
        return false;
    const QVariantList values = {albumId, c.image, c.thumb, c.width, c.height, origin, byOwner ? 1 : 0, now()};
    const QString columns = QStringLiteral("(アルバムID, 画像, 縮小画像, 幅, 高さ, 出どころ, 手動, 更新日時) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // The album ID is the primary key. OR REPLACE overwrites the album's row, while OR IGNORE
    // keeps an existing row and inserts nothing, which leaves changes() at 0 and the result false.
    db.exec((byOwner ? QStringLiteral("INSERT OR REPLACE INTO covers.ジャケット ")
                     : QStringLiteral("INSERT OR IGNORE INTO covers.ジャケット "))
                + columns,
            values);
    // Read before the commit: changes() reports the last statement run on this connection.
    const bool stored = db.changes() > 0;
    tx.commit();
    return stored;
}

void removeCover(db::Database& db, qint64 albumId)
{
    sweepAlone(db);
    // A missing row deletes nothing and raises no error.
    db.exec(QStringLiteral("DELETE FROM covers.ジャケット WHERE アルバムID = ?1"), {albumId});
}

QByteArray thumbnail(db::Database& db, qint64 albumId)
{
    if (!coversAttached(db))
        return {};
    // The join drops a row whose album is gone, so such a cover reads as empty even before any
    // sweep.
    db::Statement st(db.handle(), QStringLiteral("SELECT j.縮小画像 FROM covers.ジャケット j "
                                                 "JOIN main.音楽コレクション m ON m.アルバムID = j.アルバムID "
                                                 "WHERE j.アルバムID = ?1"));
    st.bind(1, albumId);
    return st.step() ? st.value(0).toByteArray() : QByteArray();
}

std::optional<StoredCover> cover(db::Database& db, qint64 albumId)
{
    if (!coversAttached(db))
        return std::nullopt;
    db::Statement st(db.handle(), QStringLiteral("SELECT j.画像, j.幅, j.高さ, j.出どころ, j.手動 FROM covers.ジャケット j "
                                                 "JOIN main.音楽コレクション m ON m.アルバムID = j.アルバムID "
                                                 "WHERE j.アルバムID = ?1"));
    st.bind(1, albumId);
    if (!st.step())
        return std::nullopt;
    StoredCover c;
    c.image = st.value(0).toByteArray();
    c.width = st.value(1).toInt();
    c.height = st.value(2).toInt();
    c.origin = st.value(3).toString();
    c.byOwner = st.value(4).toInt() != 0;
    return c;
}

QSet<qint64> albumsWithCovers(db::Database& db)
{
    QSet<qint64> ids;
    if (!coversAttached(db))
        return ids;
    db::Statement st(db.handle(), QStringLiteral("SELECT j.アルバムID FROM covers.ジャケット j "
                                                 "JOIN main.音楽コレクション m ON m.アルバムID = j.アルバムID"));
    while (st.step())
        ids.insert(st.value(0).toLongLong());
    return ids;
}

} // namespace nupia::covers
