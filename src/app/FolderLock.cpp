#include "app/FolderLock.h"

#include <QLockFile>
#include <QSysInfo>
#include <cerrno>
#include <memory>
#include <signal.h>

namespace ZEBOKAMA {

namespace {

std::unique_ptr<QLockFile>& runLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

// The lock names a process of this machine that no longer runs. QLockFile
// takes such a lock over by itself, but only through a second small lock
// file beside it; where that cannot be written (a full disk) it reports the
// lock as held, as if another copy ran.
bool leftByCrashedCopy(QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid <= 0)
        return false;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

FolderLock lockProgramFolder(const QDir& app)
{
    runLock().reset();
    runLock() = std::make_unique<QLockFile>(app.filePath(QStringLiteral(".nupia.lock")));
    QLockFile& lock = *runLock();
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return FolderLock::Taken;
    bool held = lock.error() == QLockFile::LockFailedError;
    // Removing fails while a live process holds the file's own lock.
    if (held && leftByCrashedCopy(lock) && lock.removeStaleLockFile()) {
        if (lock.tryLock(0))
            return FolderLock::Taken;
        held = lock.error() == QLockFile::LockFailedError;
    }
    runLock().reset();
    return held ? FolderLock::HeldByRunningCopy : FolderLock::Failed;
}

void releaseProgramFolder()
{
    runLock().reset();
}

} // namespace ZEBOKAMA
