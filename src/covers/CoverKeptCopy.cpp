/*
 * Makes the owner's copy of the cover file under the name db::keptCopyName gives. When the covers
 * are attached, the copy is read through the open connection. Otherwise the file is copied to a
 * temporary name and renamed into place, and the temporary is removed if either step fails.
 */
#include "covers/CoverKeptCopy.h"

#include "covers/CoverStore.h"
#include "db/FileCopy.h"
#include "db/KeptCopy.h"

#include <QFile>
#include <QFileInfo>

namespace nupia::covers {

QString keepCoverCopy(db::Database& db, const QString& folder, const QString& occasion)
{
    const QString coverPath = coverFilePath(db.path());
    const bool attached = coversAttached(db);
    if (!attached && !QFileInfo::exists(coverPath))
        return {};
    const QString kept = db::keptCopyName(folder, coverPath, occasion);
    if (attached) {
        db::copyThroughConnection(db, kept, QStringLiteral("covers"));
        return kept;
    }
    // The copy is written under a ".tmp" name and only then moved onto the kept name. A failed
    // copy therefore leaves just the temporary, which the catch removes.
    const QString part = kept + QStringLiteral(".tmp");
    try {
        db::files::copySynced(coverPath, part);
        db::files::replace(part, kept);
    } catch (const db::files::Failed& e) {
        QFile::remove(part);
        throw db::DbError(10 /* SQLITE_IOERR */, QString::fromStdString(e.what()));
    }
    return kept;
}

} // namespace nupia::covers
