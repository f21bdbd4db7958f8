#include "app/ZEBOKAMA.h"

#include "app/CD_MAIN.h"
#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "db/PasswordChange.h"
#include "windows/Messages.h"
#include "windows/security/DB_PASWARD.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ZEBOKAMA {

namespace {

constexpr int SQLITE_BUSY_CODE = 5;

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(what);
}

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

} // namespace

namespace {

bool hasPlainHeader(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

// Nothing but a protected database can hide behind a file that starts with
// random bytes; a file with the plain header, an empty one, or one whose size
// is no whole number of pages is no protected database, whatever its state.
bool plainlyNotProtected(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isReadable())
        return false;
    return info.size() == 0 || info.size() % 512 != 0 || hasPlainHeader(path);
}

// The newest good copy had no password: only a password change protects a
// file, and that writes the settings entry.
bool& lastCopyUnprotected()
{
    static bool plain = false;
    return plain;
}

} // namespace

void probePassword()
{
    DB_PAS.clear();
    DB_NAME = QDir(APP_DIR).filePath(QStringLiteral("NUDATA.mdb"));
    try {
        nupia::db::Database probe(DB_NAME, DB_PAS);
    } catch (const nupia::db::DbError& e) {
        // Locked by another program for longer than the open waits: that
        // says nothing about a password.
        if ((e.code() & 0xff) == SQLITE_BUSY_CODE)
            fail("database in use");
        if (plainlyNotProtected(DB_NAME))
            throw DamagedDatabase{};
        // Random bytes where a file without a password has its plain header:
        // damage, not a password. The entry would keep asking for good, even
        // after the good copy was put back.
        if (lastCopyUnprotected() && readPasswordFlag() == QLatin1String("ERROR"))
            throw DamagedDatabase{};
        writePasswordFlag();
    }
}

void checkDatabase()
{
    // The engine takes an empty file for an empty database, and another
    // program's database opens too: neither holds a collection.
    if (QFileInfo(DB_NAME).size() == 0)
        throw DamagedDatabase{};
    try {
        nupia::db::Database db(DB_NAME, DB_PAS);
        const int tables = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                    "name IN ('音楽コレクション', '収録曲', '視聴日', '視聴合計')"))
                               .toInt();
        if (tables != 4)
            throw DamagedDatabase{};
    } catch (const nupia::db::DbError& e) {
        if ((e.code() & 0xff) == SQLITE_BUSY_CODE)
            fail("database in use");
        throw DamagedDatabase{};
    }
}

PageCheck checkPages(const QString& path, const QString& password)
{
    constexpr int SQLITE_CORRUPT_CODE = 11;
    constexpr int SQLITE_NOTADB_CODE = 26;
    try {
        nupia::db::Database db(path, password, {false, true});
        return db.scalar(QStringLiteral("PRAGMA quick_check")).toString() == QLatin1String("ok") ? PageCheck::Sound
                                                                                               : PageCheck::Damaged;
    } catch (const nupia::db::DbError& e) {
        const int primary = e.code() & 0xff;
        return primary == SQLITE_CORRUPT_CODE || primary == SQLITE_NOTADB_CODE ? PageCheck::Damaged
                                                                               : PageCheck::NotChecked;
    }
}

QString damagedMessage(const QString& backupDir)
{
    return nupia::msg::lines({QStringLiteral("データベースファイル（NUDATA.mdb）が壊れているため起動出来ません。"),
                              QStringLiteral("バックアップが次のフォルダーにあります。"),
                              QDir::toNativeSeparators(backupDir),
                              QStringLiteral("NUDATA.mdb は壊れたファイルの写しです。"
                                             "それより前の写しは NUDATA-1.mdb（一つ前）から NUDATA-4.mdb"
                                             "（最も古い）です。")});
}

namespace {

int& exitCode()
{
    static int code = 0;
    return code;
}

// The check of every page runs on a thread of its own, on the newest backup
// copy: a byte copy of the file as this start found it. Reading the copy
// keeps the check's long read off the file itself, where it would make the
// owner's first saves wait for it.
struct BackgroundCheck {
    std::thread thread;
    std::atomic<int> outcome{int(PageCheck::NotChecked)};
    quint64 run = 0;     // which start the thread belongs to
    bool pending = false; // started, its outcome not yet acted on
    QString backup;
    QEventLoop* waiting = nullptr;
    bool endedOnDamage = false;
    bool mainLoopRunning = false;
};

BackgroundCheck& background()
{
    static BackgroundCheck check;
    return check;
}

int& checkWaitMs()
{
    static int ms = 1000;
    return ms;
}

void endOnDamage()
{
    BackgroundCheck& b = background();
    b.endedOnDamage = true;
    exitCode() = 1;
    // Nothing more is written: every connection closes (an open transaction
    // is rolled back), and no window is left to type into.
    nupia::db::ConnectionPool::closeEverything();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    try {
        setAsideDamaged(b.backup);
    } catch (const std::exception&) {
        // The damage is what the owner has to hear about; a note that cannot
        // be written costs at worst a generation at the next start.
    }
    nupia::msg::exclamation(nullptr, damagedMessage(BACKUP_DIR), nupia::msg::Error);
    // Only the run's own loop is ended: an exit asked for outside it would
    // make every later event loop of the process return at once.
    if (b.mainLoopRunning)
        QCoreApplication::exit(1);
}

// On the main thread, once the thread has ended.
void actOnCheck()
{
    BackgroundCheck& b = background();
    if (!b.pending)
        return;
    if (b.thread.joinable())
        b.thread.join();
    b.pending = false;
    if (b.waiting)
        b.waiting->quit();
    switch (PageCheck(b.outcome.load())) {
    case PageCheck::Sound:
        try {
            keepBackup(b.backup);
        } catch (const std::exception&) {
            // The copy beyond the count stays; the next start removes it.
        }
        break;
    case PageCheck::Damaged:
        endOnDamage();
        break;
    case PageCheck::NotChecked:
        // Nothing is known about the file: no copy goes.
        break;
    }
}

void startPageCheck(const QString& backup, const QString& password)
{
    BackgroundCheck& b = background();
    actOnCheck(); // a check of an earlier start in this process
    b.backup = backup;
    b.endedOnDamage = false;
    b.pending = true;
    const quint64 run = ++b.run;
    b.thread = std::thread([backup, password, run] {
        BackgroundCheck& b = background();
        b.outcome = int(checkPages(backup, password));
        QMetaObject::invokeMethod(
            qApp,
            [run] {
                if (background().run == run)
                    actOnCheck();
            },
            Qt::QueuedConnection);
    });
}

// A damage found at once is still told before start-up returns; the main
// menu answers meanwhile.
void waitForPageCheck()
{
    BackgroundCheck& b = background();
    if (!b.pending || checkWaitMs() <= 0)
        return;
    QEventLoop wait;
    QTimer::singleShot(checkWaitMs(), &wait, &QEventLoop::quit);
    b.waiting = &wait;
    if (b.pending)
        wait.exec();
    b.waiting = nullptr;
}

// Held for the whole run. The program is for one owner on one file: a second
// copy on the same folder would overwrite the first one's edits with stale
// values. The lock goes with the process, also when it crashes (the next
// start finds the lock's process gone and takes it over).
std::unique_ptr<QLockFile>& runLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

enum class FolderLock { Taken, HeldByRunningCopy, Failed };

// Only a lock another running copy holds means "already running"; a lock
// that cannot be written (a full disk, a read-only folder) is a failure.
FolderLock lockProgramFolder(const QDir& app)
{
    runLock().reset();
    runLock() = std::make_unique<QLockFile>(app.filePath(QStringLiteral(".nupia.lock")));
    runLock()->setStaleLockTime(0);
    if (runLock()->tryLock(0))
        return FolderLock::Taken;
    const bool held = runLock()->error() == QLockFile::LockFailedError;
    runLock().reset();
    return held ? FolderLock::HeldByRunningCopy : FolderLock::Failed;
}

void showStartFailure()
{
    nupia::msg::show(nullptr,
                     QStringLiteral("起動出来ません。ハードディスクの") + QLatin1Char('\r')
                         + QStringLiteral("容量などを確認して下さい。"),
                     nupia::msg::Title, nupia::msg::Icon::None);
}

} // namespace

void endRun()
{
    actOnCheck();
    runLock().reset();
}

void setCheckWait(int ms)
{
    checkWaitMs() = ms;
}

bool endedOnDamage()
{
    return background().endedOnDamage;
}

int startExitCode()
{
    return exitCode();
}

bool startUp(const QString& programPath)
{
    exitCode() = 0;
    const QDir app(QFileInfo(programPath).absolutePath());
    const FolderLock lock = lockProgramFolder(app);
    if (lock == FolderLock::Failed) {
        exitCode() = 1;
        showStartFailure();
        return false;
    }
    if (lock == FolderLock::HeldByRunningCopy) {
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
        if (!QFileInfo(BACKUP_DIR).isDir() && !app.mkdir(QStringLiteral("Back Up")))
            fail("backup folder");
        // A password change cut off by a crash leaves its unfinished file.
        QFile::remove(nupia::db::changeWorkFile(DB_NAME));
        const QString backup = QDir(BACKUP_DIR).filePath(QStringLiteral("NUDATA.mdb"));
        const QString good = newestGoodCopy(backup);
        lastCopyUnprotected() = !good.isEmpty() && hasPlainHeader(good);
        backUpDatabase(DB_NAME, backup);
        try {
            probePassword();
            if (readPasswordFlag() == QLatin1String("ERROR") || askPassword()) {
                checkDatabase();
                nupia::Form::show<nupia::CD_MAIN>(nupia::Form::State::Normal);
                shown = true;
                startPageCheck(backup, DB_PAS);
                waitForPageCheck();
                shown = !endedOnDamage();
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
    background().mainLoopRunning = true;
    const int code = QApplication::exec();
    background().mainLoopRunning = false;
    endRun(); // a check still running is waited for, and its damage told
    return endedOnDamage() ? startExitCode() : code;
}

} // namespace ZEBOKAMA
