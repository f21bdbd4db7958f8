/*
 * Names time-stamped whole copies of the database file, "<base>_<occasion>_<moment>" with an
 * optional count, and parses such names back with one pattern, so naming and pruning agree. The
 * copy itself is read through the open SQLite connection's file handle into a ".tmp" part, which
 * is synced and then put in place. Pruning keeps the newest KeptCopiesPerOccasion copies of one
 * kind. Part files left in a folder are removed by pattern.
 */
#include "db/KeptCopy.h"

#include "db/Database.h"
#include "db/FileCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>
#include <vector>

namespace nupia::db {

namespace {

// "<base>_<occasion>" and the moment with its count, so that copies sort
// newest first whatever the count's digits.
struct KeptName {
    // Everything before the moment: the base name and the occasion.
    QString kind;
    // yyyyMMdd_HHmmss, which sorts by time when compared as text.
    QString moment;
    int count = 1;
};

bool parseKept(const QString& fileName, const QString& suffix, KeptName& out)
{
    // For "x_y_<moment>_3.mdb" the kind is "x_y" and the count is 3. The suffix group holds no
    // dot.
    static const QRegularExpression shape(QStringLiteral("^(.+)_(\\d{8}_\\d{6})(?:_(\\d+))?\\.([^.]+)$"));
    const auto m = shape.match(fileName);
    if (!m.hasMatch() || m.captured(4) != suffix)
        return false;
    out.kind = m.captured(1);
    out.moment = m.captured(2);
    // The first copy of a second has no count and counts as 1.
    out.count = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
    return true;
}

} // namespace

void pruneKeptCopies(const QString& kept)
{
    const QFileInfo info(kept);
    KeptName self;
    // A name that does not have this shape prunes nothing.
    if (!parseKept(info.fileName(), info.suffix(), self))
        return;
    struct Copy {
        KeptName name;
        QString path;
    };
    std::vector<Copy> copies;
    const QDir dir = info.absoluteDir();
    for (const QString& file : dir.entryList({self.kind + QStringLiteral("_*.") + info.suffix()}, QDir::Files)) {
        KeptName name;
        // The glob "a_*" also matches copies of kind "a_b", so the kind is compared exactly.
        if (parseKept(file, info.suffix(), name) && name.kind == self.kind)
            copies.push_back({name, dir.filePath(file)});
    }
    // Newest moment first, then the higher count. The count is compared as a number, so _10 sorts
    // after _9.
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.name.moment != b.name.moment ? a.name.moment > b.name.moment : a.name.count > b.name.count;
    });
    // Removal failures are ignored.
    for (size_t i = KeptCopiesPerOccasion; i < copies.size(); ++i)
        QFile::remove(copies[i].path);
}

QString keptCopyName(const QString& folder, const QString& databasePath, const QString& occasion)
{
    const QDir dir(folder);
    const QFileInfo database(databasePath);
    const QString base = database.completeBaseName() + QLatin1Char('_') + occasion + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString suffix = QStringLiteral(".") + database.suffix();
    // Past the highest count of this second, not into a gap an older copy
    // left when it went: a copy must sort after every copy made before it.
    int highest = 0;
    for (const QString& file : dir.entryList({base + QLatin1Char('*')}, QDir::Files)) {
        // Only names of this same second are counted. An unnumbered copy counts 1, so the next
        // copy gets "_2".
        KeptName name;
        if (parseKept(file, database.suffix(), name) && base.endsWith(name.moment))
            highest = std::max(highest, name.count);
    }
    if (highest == 0)
        return dir.filePath(base + suffix);
    return dir.filePath(base + QStringLiteral("_%1").arg(highest + 1) + suffix);
}

// A byte copy of the file read through the connection's own file handle.
// Opening the file a second time in this process and closing that again
// would drop every lock the process holds on it, the exclusive hold too.
void copyThroughConnection(Database& db, const QString& to, const QString& schema)
{
    sqlite3_file* file = nullptr;
    // SQLITE_FCNTL_FILE_POINTER hands out the sqlite3_file that the connection already has open
    // for that schema.
    if (sqlite3_file_control(db.handle(), schema.toUtf8().constData(), SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK
        || !file
        || !file->pMethods)
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("no file behind the connection"));
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw DbError(SQLITE_IOERR, QStringLiteral("cannot read the file size"));
    // The target name only ever appears once the copy is complete.
    const QString part = to + QStringLiteral(".tmp");
    try {
        files::Fd out(part, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!out.ok())
            throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot write %1").arg(part));
        try {
            // Per the header, this gives the copy the database file's permission bits in place of
            // the 0600 it was created with.
            files::keepMode(db.path(), out.get());
        } catch (const files::Failed& e) {
            throw DbError(SQLITE_IOERR, QString::fromStdString(e.what()));
        }
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (sqlite3_int64 at = 0; at < size;) {
            const int n = int(qMin<sqlite3_int64>(buffer.size(), size - at));
            if (file->pMethods->xRead(file, buffer.data(), n, at) != SQLITE_OK)
                throw DbError(SQLITE_IOERR, QStringLiteral("cannot copy to %1").arg(part));
            // write may write less than asked, so the loop continues from where it stopped. EINTR
            // retries, and a 0 return is treated as failure rather than looping forever.
            for (int written = 0; written < n;) {
                const ssize_t w = ::write(out.get(), buffer.constData() + written, size_t(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    throw DbError(SQLITE_IOERR, QStringLiteral("cannot copy to %1").arg(part));
                written += int(w);
            }
            at += n;
        }
        // The data is synced before the rename, so the name never points at unsynced data.
        if (::fsync(out.get()) != 0 || !out.close())
            throw DbError(SQLITE_IOERR, QStringLiteral("cannot sync %1").arg(part));
        files::replace(part, to);
    } catch (const files::Failed& e) {
        QFile::remove(part);
        throw DbError(SQLITE_IOERR, QString::fromStdString(e.what()));
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

void removeUnfinishedCopies(const QString& folder)
{
    const QDir dir(folder);
    // Hidden files are listed too. Only parts of ".mdb" copies match.
    for (const QString& part : dir.entryList({QStringLiteral("*.mdb.tmp")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(part));
}

} // namespace nupia::db
