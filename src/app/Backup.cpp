#include "app/Backup.h"

#include "db/Database.h"
#include "db/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace ZEBOKAMA {

namespace {

// A save cut off by a crash leaves the file half-written and its journal
// beside it; the file alone is then no database. Any read rolls the save
// back, also without the key: the journal holds the pages as stored.
void finishInterruptedSave(const QString& path)
{
    if (QFileInfo::exists(path + QStringLiteral("-journal")))
        nupia::db::Database::canOpen(path, QString());
}

} // namespace

QStringList backupNames(const QString& to)
{
    const QFileInfo info(to);
    const QDir dir = info.absoluteDir();
    QStringList names{to};
    for (int i = 1; i < BackupGenerations; ++i)
        names << dir.filePath(QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(i).arg(info.suffix()));
    return names;
}

void backUpDatabase(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isFile())
        throw std::runtime_error("database missing");
    for (const QString& name : backupNames(to)) {
        if (QFileInfo::exists(name) && !QFileInfo(name).isFile())
            throw std::runtime_error("backup name taken by something else");
    }
    finishInterruptedSave(from);
    if (QFileInfo(to).isFile() && nupia::db::files::sameContents(from, to))
        return;
    const QString part = to + QStringLiteral(".tmp");
    try {
        nupia::db::files::copySynced(from, part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // Only a complete copy moves the older ones on. Each step is a rename; a
    // crash in between loses no copy, at worst it leaves a gap in the numbers.
    const QStringList names = backupNames(to);
    QFile::remove(names.last());
    for (int i = names.size() - 2; i >= 0; --i) {
        if (QFileInfo::exists(names[i]) && !QFile::rename(names[i], names[i + 1]))
            throw std::runtime_error("backup generation not kept");
    }
    nupia::db::files::replace(part, to);
}

} // namespace ZEBOKAMA
