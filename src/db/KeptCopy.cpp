#include "db/KeptCopy.h"

#include "db/Database.h"
#include "db/FileCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

namespace nupia::db {

QString keptCopyName(const QString& folder, const QString& databasePath, const QString& occasion)
{
    const QDir dir(folder);
    const QString base = QFileInfo(databasePath).completeBaseName() + QLatin1Char('_') + occasion + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString suffix = QStringLiteral(".") + QFileInfo(databasePath).suffix();
    QString name = dir.filePath(base + suffix);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = dir.filePath(base + QStringLiteral("_%1").arg(n) + suffix);
    return name;
}

// A byte copy of the file read through the connection's own file handle.
// Opening the file a second time in this process and closing that again
// would drop every lock the process holds on it, the exclusive hold too.
void copyThroughConnection(Database& db, const QString& to)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("no file behind the connection"));
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw DbError(SQLITE_IOERR, QStringLiteral("cannot read the file size"));
    const QString part = to + QStringLiteral(".tmp");
    try {
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw DbError(SQLITE_CANTOPEN, QStringLiteral("cannot write %1").arg(part));
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (sqlite3_int64 at = 0; at < size;) {
            const int n = int(qMin<sqlite3_int64>(buffer.size(), size - at));
            if (file->pMethods->xRead(file, buffer.data(), n, at) != SQLITE_OK || out.write(buffer.constData(), n) != n)
                throw DbError(SQLITE_IOERR, QStringLiteral("cannot copy to %1").arg(part));
            at += n;
        }
        if (!out.flush() || ::fsync(out.handle()) != 0)
            throw DbError(SQLITE_IOERR, QStringLiteral("cannot sync %1").arg(part));
        out.close();
        files::replace(part, to);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

} // namespace nupia::db
