#include "covers/CoverPassword.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "db/FileCopy.h"
#include "db/KeptCopy.h"
#include "db/PasswordChange.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>

namespace nupia::covers {

namespace {

constexpr int SqliteError = 1, SqliteAuth = 23, SqliteCorrupt = 11, SqliteCantOpen = 14, SqliteIoErr = 10;

void removeWork(const QString& work)
{
    QFile::remove(work);
    QFile::remove(work + QStringLiteral("-journal"));
}

// An empty file to export into: ATTACH cannot create it (the main file was
// opened without that right), and it takes the cover file's permission bits.
void createEmptyFile(const QString& path, const QString& like)
{
    removeWork(path);
    db::files::Fd fd(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd.ok())
        throw db::DbError(SqliteCantOpen, QStringLiteral("cannot create %1").arg(path));
    try {
        db::files::keepMode(like, fd.get());
    } catch (const db::files::Failed& e) {
        throw db::DbError(SqliteIoErr, QString::fromStdString(e.what()));
    }
}

qint64 coverRows(db::Database& db, const QString& schema)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1.ジャケット").arg(schema)).toLongLong();
}

// The cover file under the new password at work, read back before it may
// ever replace the cover file.
void exportCovers(db::Database& covers, const QString& work, const QString& newPassword)
{
    createEmptyFile(work, covers.path());
    const qint64 version = covers.scalar(QStringLiteral("PRAGMA user_version")).toLongLong();
    covers.exec(QStringLiteral("ATTACH DATABASE ?1 AS nupia_new KEY ?2"), {work, newPassword});
    try {
        covers.scalar(QStringLiteral("SELECT sqlcipher_export('nupia_new')"));
        covers.exec(QStringLiteral("PRAGMA nupia_new.user_version = %1").arg(version));
    } catch (...) {
        try {
            covers.exec(QStringLiteral("DETACH DATABASE nupia_new"));
        } catch (...) {
        }
        throw;
    }
    covers.exec(QStringLiteral("DETACH DATABASE nupia_new"));
    {
        db::Database written(work, newPassword);
        if (written.scalar(QStringLiteral("PRAGMA integrity_check")).toString() != QLatin1String("ok"))
            throw db::DbError(SqliteCorrupt, QStringLiteral("written cover file fails its check"));
        if (coverRows(written, QStringLiteral("main")) != coverRows(covers, QStringLiteral("main")))
            throw db::DbError(SqliteCorrupt, QStringLiteral("written cover file lacks covers"));
    }
    QFile::remove(work + QStringLiteral("-journal"));
    db::files::syncFile(work);
}

void putInPlace(const QString& work, const QString& coverPath)
{
    try {
        db::files::replace(work, coverPath);
    } catch (const db::files::Failed& e) {
        throw db::DbError(SqliteIoErr, QString::fromStdString(e.what()));
    }
}

} // namespace

void finishPasswordChange(const QString& coverPath, const QString& password)
{
    const QString work = db::changeWorkFile(coverPath);
    if (!QFileInfo::exists(work))
        return;
    if (db::Database::canOpen(coverPath, password))
        removeWork(work);
    else if (db::Database::canOpen(work, password))
        putInPlace(work, coverPath);
}

QString changePassword(db::Database& db, const QString& oldPassword, const QString& newPassword,
                       const QString& keptCopyFolder)
{
    const QString coverPath = coverFilePath(db.path());
    beforeCoverUse();
    if (!QFileInfo::exists(coverPath))
        return db::changePassword(db, oldPassword, newPassword, keptCopyFolder);
    if (oldPassword != db.password())
        throw db::DbError(SqliteAuth, QStringLiteral("the old password is not the file's"));
    if (db.inTransaction())
        throw db::DbError(SqliteError, QStringLiteral("a transaction is open"));
    detachCovers(db);
    // Held from here, nobody stores a cover (a store goes through the
    // collection's connection) while the cover file is copied.
    db.holdExclusive();
    finishPasswordChange(coverPath, oldPassword);

    db::Database::Options exclusive;
    exclusive.exclusive = true;
    auto covers = std::make_unique<db::Database>(coverPath, oldPassword, exclusive);
    const QString kept = db::keptCopyName(keptCopyFolder, coverPath, QStringLiteral("パスワード変更前"));
    const QString work = db::changeWorkFile(coverPath);
    try {
        db::copyThroughConnection(*covers, kept);
        exportCovers(*covers, work, newPassword);
    } catch (...) {
        removeWork(work);
        QFile::remove(kept);
        throw;
    }
    covers.reset(); // no handle may stay on the file that is replaced

    QString collectionKept;
    try {
        collectionKept = db::changePassword(db, oldPassword, newPassword, keptCopyFolder);
    } catch (const db::ChangedButNotReopened&) {
        putInPlace(work, coverPath);
        db::pruneKeptCopies(kept);
        throw;
    } catch (...) {
        removeWork(work);
        QFile::remove(kept);
        throw;
    }
    // A failure here leaves the new version beside the cover file: the next
    // attach with the new password puts it in place.
    try {
        putInPlace(work, coverPath);
    } catch (const db::DbError&) {
    }
    db::pruneKeptCopies(kept);
    return collectionKept;
}

} // namespace nupia::covers
