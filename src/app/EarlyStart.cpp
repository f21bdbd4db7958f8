/*
 * Runs the start-up steps that need no application object: it locks the program folder and, only
 * when the lock is taken, clears what a killed run left, copies the database into "Back Up" and
 * copies the cover file on a thread. beginFirstSteps runs them on a thread and keeps its future
 * with the path. firstStepsFor collects that future's outcome, or takes the steps itself. A
 * failure after the lock is kept in FirstSteps, not thrown. The cover copy's shared future is also
 * kept in a static so that coverCopyEnded can poll it.
 */
#include "app/EarlyStart.h"

#include "app/Backup.h"
#include "app/PasswordProbe.h"
#include "covers/CoverStore.h"
#include "db/DbError.h"
#include "db/KeptCopy.h"
#include "db/PasswordChange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <stdexcept>
#include <system_error>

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

std::shared_future<void>& latestCoverCopy()
{
    static std::shared_future<void> copy;
    return copy;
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
    // Without the lock no file is touched, since another copy may be using them.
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
        // Recorded before this start writes its own backup copy.
        rememberNewestGoodCopy(newestGoodCopy(backup));
        backUpDatabase(dbName, backup);
        const QString coversFrom = nupia::covers::coverFilePath(dbName);
        const QString coversTo = nupia::covers::coverFilePath(backup);
        try {
            steps.covers = std::async(std::launch::async, [coversFrom, coversTo] {
                               backUpCovers(coversFrom, coversTo);
                           }).share();
        } catch (const std::system_error&) {
            backUpCovers(coversFrom, coversTo); // no thread to be had: here and now
        }
        latestCoverCopy() = steps.covers;
    } catch (...) {
        // Any step's failure skips the rest; the lock stays taken.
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
        // get() empties the future, so a later call takes the steps afresh.
        FirstSteps steps = b.steps.get();
        // A thread begun for another folder is waited for, and then the steps run again for this
        // one.
        if (folderOf(b.programPath) == folderOf(programPath))
            return steps;
    }
    return takeFirstSteps(programPath);
}

void waitForCoverCopy(const std::shared_future<void>& copy)
{
    if (!copy.valid())
        return;
    try {
        copy.get();
    } catch (const std::exception&) {
        throw nupia::db::DbError(1 /* SQLITE_ERROR */,
                                 QStringLiteral("ジャケットのファイルを「Back Up」フォルダーに写せませんでした。"
                                                "ヌーピアを起動し直してください。"));
    }
}

bool coverCopyEnded()
{
    const std::shared_future<void>& copy = latestCoverCopy();
    // A zero wait only polls and never blocks.
    return !copy.valid() || copy.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace ZEBOKAMA
