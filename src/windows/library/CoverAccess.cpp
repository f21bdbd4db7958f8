#include "windows/library/CoverAccess.h"

#include "db/Database.h"

#include <QDir>
#include <QFileInfo>

namespace nupia::library {

// Stand-in until the cover store is merged: the same file and schema name.
bool attachCoversForReading(db::Database& db, const QString& collectionPath, const QString& password)
{
    const QFileInfo info(collectionPath);
    const QString path = info.dir().filePath(info.completeBaseName() + QStringLiteral("-covers.mdb"));
    if (!QFileInfo::exists(path))
        return false;
    db.exec(QStringLiteral("ATTACH DATABASE ? AS covers KEY ?"), {path, password});
    return true;
}

} // namespace nupia::library
