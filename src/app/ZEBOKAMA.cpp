#include "app/ZEBOKAMA.h"

#include "app/CD_MAIN.h"
#include "app/EarlyStart.h"
#include "app/FolderLock.h"
#include "covers/CoverStore.h"
#include "db/ConnectionPool.h"
#include "windows/Messages.h"
#include "windows/import/BringInPlays.h"
#include "windows/security/DB_PASWARD.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace ZEBOKAMA {

namespace {

// Waits, keeping every window responsive, until the prompt has either opened
// the database or been cancelled.
bool askPassword()
{
    PAS_OK = 0;
    auto* prompt = nupia::Form::show<nupia::DB_PASWARD>();
    QEventLoop wait;
    QObject::connect(prompt, &nupia::DB_PASWARD::answered, &wait, [&wait] {
        if (PAS_OK == PasOpened || PAS_OK == PasCancelled)
            wait.quit();
    });
    while (PAS_OK != PasOpened && PAS_OK != PasCancelled)
        wait.exec();
    if (PAS_OK == PasCancelled) {
        prompt->close();
        return false;
    }
    return true;
}

int& exitCode()
{
    static int code = 0;
    return code;
}

struct Run {
    bool endedOnDamage = false;
    bool mainLoopRunning = false;
};

Run& run()
{
    static Run r;
    return r;
}

// Damage found by the check after the main menu showed.
void endOnDamage()
{
    run().endedOnDamage = true;
    exitCode() = 1;
    // Nothing more is written: every connection closes (an open transaction
    // is rolled back), and no window is left to type into.
    nupia::db::ConnectionPool::closeEverything();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    nupia::msg::exclamation(nullptr, damagedMessage(BACKUP_DIR), nupia::msg::Error);
    // Only the run's own loop is ended: an exit asked for outside it would
    // make every later event loop of the process return at once.
    if (run().mainLoopRunning)
        QCoreApplication::exit(1);
}

void showStartFailure()
{
    nupia::msg::show(nullptr,
                     QStringLiteral("起動出来ません。ハードディスクの") + QLatin1Char('\r')
                         + QStringLiteral("容量などを確認して下さい。"),
                     nupia::msg::Title, nupia::msg::Icon::None);
}

} // namespace

QString damagedMessage(const QString& backupDir)
{
    return nupia::msg::lines({QStringLiteral("データベースファイル（NUDATA.mdb）が壊れているため起動出来ません。"),
                              QStringLiteral("バックアップが次のフォルダーにあります。"),
                              QDir::toNativeSeparators(backupDir),
                              QStringLiteral("NUDATA.mdb は壊れたファイルの写しです。"
                                             "それより前の写しは NUDATA-1.mdb（一つ前）から NUDATA-4.mdb"
                                             "（最も古い）です。")});
}

void endRun()
{
    finishPageCheck();
    releaseProgramFolder();
}

bool endedOnDamage()
{
    return run().endedOnDamage;
}

int startExitCode()
{
    return exitCode();
}

bool startUp(const QString& programPath)
{
    exitCode() = 0;
    const QDir app(QFileInfo(programPath).absolutePath());
    const FirstSteps first = firstStepsFor(programPath);
    if (first.lock == FolderLock::Failed) {
        exitCode() = 1;
        showStartFailure();
        return false;
    }
    if (first.lock == FolderLock::HeldByRunningCopy) {
        exitCode() = 2;
        nupia::msg::show(nullptr, QStringLiteral("ヌーピアは既に起動しています。"), nupia::msg::Title,
                         nupia::msg::Icon::Exclamation);
        return false;
    }
    // The prompt may be the only window for a while; that must not end the run.
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    bool shown = false;
    try {
        APP_DIR = app.path();
        BACKUP_DIR = app.filePath(QStringLiteral("Back Up"));
        HELP_FILE = app.filePath(QStringLiteral("NUPIA.HLP"));
        DB_NAME = app.filePath(QStringLiteral("NUDATA.mdb"));
        const QString backup = QDir(BACKUP_DIR).filePath(QStringLiteral("NUDATA.mdb"));
        if (first.failure)
            std::rethrow_exception(first.failure);
        nupia::covers::setBeforeCoverUse([copy = first.covers] { waitForCoverCopy(copy); });
        try {
            probePassword();
            if (readPasswordFlag() == QLatin1String("ERROR") || askPassword()) {
                checkDatabase();
                nupia::Form::show<nupia::CD_MAIN>(nupia::Form::State::Normal);
                shown = true;
                finishPageCheck(); // a check of an earlier start in this process
                run().endedOnDamage = false;
                startPageCheck(backup, DB_PAS, endOnDamage);
                waitForPageCheck();
                shown = !endedOnDamage();
                if (shown)
                    nupia::bringInRecordedPlays(nupia::Form::find(QStringLiteral("CD_MAIN")));
            }
        } catch (const DamagedDatabase&) {
            // The damage is what the owner has to hear about; a note that
            // cannot be written costs at worst a generation at the next start.
            try {
                setAsideDamaged(backup);
            } catch (const std::exception&) {
            }
            throw;
        }
    } catch (const DamagedDatabase&) {
        exitCode() = 1;
        nupia::msg::exclamation(nullptr, damagedMessage(BACKUP_DIR), nupia::msg::Error);
    } catch (...) {
        exitCode() = 1;
        showStartFailure();
    }
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    return shown;
}

int Main()
{
    if (!startUp(QCoreApplication::applicationFilePath()))
        return startExitCode();
    run().mainLoopRunning = true;
    const int code = QApplication::exec();
    run().mainLoopRunning = false;
    endRun(); // a check still running is waited for, and its damage told
    return endedOnDamage() ? startExitCode() : code;
}

} // namespace ZEBOKAMA
