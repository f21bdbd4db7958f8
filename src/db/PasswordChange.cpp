/*
 * Replaces the password of an open encrypted database by writing a re-keyed copy beside it and
 * renaming that copy over the original. changePassword holds the file exclusively and keeps a copy
 * under the old password. It then runs createEmptyFile, exportTo and verify on the work file,
 * syncs it, and lets Database::reopen swap it in. Until the rename, any failure removes the work
 * file and the kept copy. After it, a failure becomes ChangedButNotReopened carrying the kept
 * copy's path.
 */
#include "db/PasswordChange.h"

#include "db/Database.h"
#include "db/FileCopy.h"
#include "db/KeptCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

namespace nupia::db {

namespace {

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The attached file must exist: the shared connection was opened without
// the right to create files, and ATTACH inherits that. It gets the
// permission bits of the file it is to replace.
void createEmptyFile(const QString& path, const QString& like)
{
    // Clears any work file and journal left by an earlier failed run, since O_EXCL refuses a file
    // that already exists.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    files::Fd fd(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd.ok())
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot create %1").arg(path));
    try {
        files::keepMode(like, fd.get());
    } catch (const files::Failed& e) {
        throw DbError(SQLITE_IOERR, QString::fromStdString(e.what()));
    }
}

QStringList tablesOf(Database& db)
{
    QStringList names;
    Statement st(db.handle(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    while (st.step())
        names << st.value(0).toString();
    return names;
}

qint64 rowsOf(Database& db, const QString& table)
{
    // The table name is quoted so that names with spaces or quotes still count.
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(quoted(table))).toLongLong();
}

void exportTo(Database& db, const QString& work, const QString& newPassword)
{
    // The export copies schema and rows but not these two header fields.
    const QVariant userVersion = db.scalar(QStringLiteral("PRAGMA user_version"));
    const QVariant applicationId = db.scalar(QStringLiteral("PRAGMA application_id"));
    // The path and key are bound as parameters, not spliced into the SQL text.
    db.exec(QStringLiteral("ATTACH DATABASE ?1 AS nupia_new KEY ?2"), {work, newPassword});
    try {
        db.scalar(QStringLiteral("SELECT sqlcipher_export('nupia_new')"));
        db.exec(QStringLiteral("PRAGMA nupia_new.user_version = %1").arg(userVersion.toLongLong()));
        db.exec(QStringLiteral("PRAGMA nupia_new.application_id = %1").arg(applicationId.toLongLong()));
    } catch (...) {
        // Detached with the raw call and its result ignored, so the original exception is the one
        // that propagates.
        sqlite3_exec(db.handle(), "DETACH DATABASE nupia_new", nullptr, nullptr, nullptr);
        throw;
    }
    db.exec(QStringLiteral("DETACH DATABASE nupia_new"));
}

// Reads the written file back with the new password before it may replace
// the only copy of the collection.
void verify(Database& db, const QString& work, const QString& newPassword)
{
    Database written(work, newPassword);
    const QVariant check = written.scalar(QStringLiteral("PRAGMA integrity_check"));
    if (check.toString() != QLatin1String("ok"))
        throw DbError(SQLITE_CORRUPT, QStringLiteral("written copy fails its check: %1").arg(check.toString()));
    // Both lists are ordered by name, so equal lists mean the same tables. Row counts are then
    // compared table by table.
    const QStringList tables = tablesOf(db);
    if (tablesOf(written) != tables)
        throw DbError(SQLITE_CORRUPT, QStringLiteral("written copy lacks tables"));
    for (const QString& t : tables) {
        if (rowsOf(written, t) != rowsOf(db, t))
            throw DbError(SQLITE_CORRUPT, QStringLiteral("written copy lacks rows of %1").arg(t));
    }
}

} // namespace

QString changeWorkFile(const QString& databasePath)
{
    return databasePath + QStringLiteral(".new");
}

QString changePassword(Database& db, const QString& oldPassword, const QString& newPassword,
                       const QString& keptCopyFolder)
{
    // Checked before anything else, so a wrong old password touches no file.
    if (oldPassword != db.password())
        throw DbError(SQLITE_AUTH, QStringLiteral("the old password is not the file's"));
    if (!db.isOpen())
        throw DbError(DbError::NoDatabase, QStringLiteral("database is not open"));
    if (db.inTransaction() || !sqlite3_get_autocommit(db.handle()))
        throw DbError(SQLITE_BUSY, QStringLiteral("a transaction is open"));
    // Held, nobody else can be half-way through a save: the file alone is
    // the whole database, and no other process reads it while it is replaced.
    db.holdExclusive();

    const QString path = db.path();
    const QString kept = keptCopyName(keptCopyFolder, path, QStringLiteral("パスワード変更前"));
    const QString work = changeWorkFile(path);
    // Set only once the rename has returned. From then on the file at the path holds the new
    // password and must not be deleted.
    bool replaced = false;
    try {
        copyThroughConnection(db, kept);
        createEmptyFile(work, path);
        exportTo(db, work, newPassword);
        verify(db, work, newPassword);
        QFile::remove(work + QStringLiteral("-journal"));
        // Synced before the rename, so a power cut after the rename cannot leave the path naming
        // unwritten data.
        files::syncFile(work);
        db.reopen(newPassword, [&] {
            files::replace(work, path);
            replaced = true;
        });
    } catch (const DbError& e) {
        if (replaced)
            throw ChangedButNotReopened(kept, e.message());
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        QFile::remove(kept);
        throw;
    } catch (...) {
        if (replaced)
            throw ChangedButNotReopened(kept, QStringLiteral("database is not open"));
        QFile::remove(work);
        QFile::remove(work + QStringLiteral("-journal"));
        QFile::remove(kept);
        throw;
    }
    // Runs only on success, so a failed change never prunes older kept copies.
    pruneKeptCopies(kept);
    return kept;
}

} // namespace nupia::db
