#include "app/EarlyStart.h"

#include "app/Backup.h"
#include "app/PasswordProbe.h"
#include "covers/CoverStore.h"
#include "db/KeptCopy.h"
#include "db/PasswordChange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <stdexcept>

namespace ZEBOKAMA {

namespace {

struct Begun {
    QString programPath;
    std::future<FirstSteps> steps;
};

Begun& begun()
{
    static Begun b;
    return b;
}

QString folderOf(const QString& programPath)
{
    return QFileInfo(programPath).absolutePath();
}

} // namespace

FirstSteps takeFirstSteps(const QString& programPath)
{
    FirstSteps steps;
    const QDir app(folderOf(programPath));
    steps.lock = lockProgramFolder(app);
    if (steps.lock != FolderLock::Taken)
        return steps;
    try {
        const QString backupDir = app.filePath(QStringLiteral("Back Up"));
        const QString dbName = app.filePath(QStringLiteral("NUDATA.mdb"));
        if (!QFileInfo(backupDir).isDir() && !app.mkdir(QStringLiteral("Back Up")))
            throw std::runtime_error("backup folder");
        // A password change cut off by a crash leaves its unfinished file.
        QFile::remove(nupia::db::changeWorkFile(dbName));
        const QString backup = QDir(backupDir).filePath(QStringLiteral("NUDATA.mdb"));
        nupia::db::removeUnfinishedCopies(backupDir);
        rememberNewestGoodCopy(newestGoodCopy(backup));
        backUpDatabase(dbName, backup);
        backUpCovers(nupia::covers::coverFilePath(dbName), nupia::covers::coverFilePath(backup));
    } catch (...) {
        steps.failure = std::current_exception();
    }
    return steps;
}

void beginFirstSteps(const QString& programPath)
{
    begun().programPath = programPath;
    begun().steps = std::async(std::launch::async, [programPath] { return takeFirstSteps(programPath); });
}

FirstSteps firstStepsFor(const QString& programPath)
{
    Begun& b = begun();
    if (b.steps.valid()) {
        FirstSteps steps = b.steps.get();
        if (folderOf(b.programPath) == folderOf(programPath))
            return steps;
    }
    return takeFirstSteps(programPath);
}

} // namespace ZEBOKAMA
