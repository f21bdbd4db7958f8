#include "app/Backup.h"

#include "db/Database.h"
#include "db/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>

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

// The i-th generation of `to`: `to` itself, then numbered from 1.
QString generation(const QString& to, int i)
{
    if (i == 0)
        return to;
    const QFileInfo info(to);
    return info.absoluteDir().filePath(
        QStringLiteral("%1-%2.%3").arg(info.completeBaseName()).arg(i).arg(info.suffix()));
}

// The generations present, up to the first gap.
int presentGenerations(const QString& to)
{
    int n = 0;
    while (QFileInfo::exists(generation(to, n)))
        ++n;
    return n;
}

// What changes with every write to a file, without reading it.
QByteArray stateOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' + QByteArray::number(quint64(st.st_ino));
}

} // namespace

QString coverStamp(const QString& to)
{
    return to + QStringLiteral(".stamp");
}

void backUpCovers(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isFile())
        return;
    // A save cut off by a crash is rolled back first: that writes the file.
    finishInterruptedSave(from);
    const QByteArray state = stateOf(from);
    QFile note(coverStamp(to));
    if (QFileInfo(to).isFile() && note.open(QIODevice::ReadOnly) && note.readAll() == state && !state.isEmpty())
        return;
    note.close();
    // The note goes first: a copy made from a state the note does not name
    // is made again at the next start.
    if (note.exists() && !note.remove())
        throw std::runtime_error("cover backup note not removed");
    backUpDatabase(from, to);
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate) || note.write(state) != state.size() || !note.flush())
        throw std::runtime_error("cover backup note not written");
}

QStringList backupNames(const QString& to)
{
    QStringList names;
    for (int i = 0; i < BackupGenerations; ++i)
        names << generation(to, i);
    return names;
}

QString damagedNote(const QString& to)
{
    return to + QStringLiteral(" は壊れたファイルの写し.txt");
}

QString newestGoodCopy(const QString& to)
{
    const QString newest = generation(to, QFileInfo::exists(damagedNote(to)) ? 1 : 0);
    return QFileInfo(newest).isFile() ? newest : QString();
}

void backUpDatabase(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isFile())
        throw std::runtime_error("database missing");
    const int present = presentGenerations(to);
    for (int i = 0; i <= present; ++i) {
        if (QFileInfo::exists(generation(to, i)) && !QFileInfo(generation(to, i)).isFile())
            throw std::runtime_error("backup name taken by something else");
    }
    finishInterruptedSave(from);
    // The damaged copy of the start before is no generation: it goes, and
    // the good ones take back the numbers they had before it came.
    const QString note = damagedNote(to);
    if (QFileInfo::exists(note)) {
        if (QFileInfo::exists(to) && !QFile::remove(to))
            throw std::runtime_error("damaged copy not removed");
        if (!QFile::remove(note))
            throw std::runtime_error("damaged copy's note not removed");
        for (int i = 1; QFileInfo::exists(generation(to, i)); ++i) {
            if (!QFile::rename(generation(to, i), generation(to, i - 1)))
                throw std::runtime_error("backup generation not kept");
        }
    }
    if (QFileInfo(to).isFile() && nupia::db::files::sameContents(from, to))
        return;
    const QString part = to + QStringLiteral(".tmp");
    try {
        nupia::db::files::copySynced(from, part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // Only a complete copy moves the older ones on, up to the first gap, so
    // that no copy is overwritten. Each step is a rename; a crash in between
    // loses no copy, at worst it leaves a gap in the numbers. None goes here:
    // those beyond the count wait until a check of the file passes, however
    // many starts could not check it.
    for (int i = presentGenerations(to) - 1; i >= 0; --i) {
        if (!QFile::rename(generation(to, i), generation(to, i + 1)))
            throw std::runtime_error("backup generation not kept");
    }
    nupia::db::files::replace(part, to);
}

void keepBackup(const QString& to)
{
    for (int i = BackupGenerations; QFileInfo::exists(generation(to, i)); ++i) {
        if (!QFile::remove(generation(to, i)))
            throw std::runtime_error("oldest backup generation not removed");
    }
}

void setAsideDamaged(const QString& to)
{
    QFile note(damagedNote(to));
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("damaged copy's note not written");
    note.write(QStringLiteral("%1 は壊れたファイルの写しです。次に起動した時に消えます。\n")
                   .arg(QFileInfo(to).fileName())
                   .toUtf8());
    note.close();
    nupia::db::files::syncFolder(QFileInfo(to).absolutePath());
}

} // namespace ZEBOKAMA
