#include "app/ZEBOKAMA.h"

#include "app/CD_MAIN.h"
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
#include <memory>
#include <stdexcept>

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

// Nothing but a protected database can hide behind a file that starts with
// random bytes; a file with the plain header, an empty one, or one whose size
// is no whole number of pages is no protected database, whatever its state.
bool plainlyNotProtected(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() == 0 || f.size() % 512 != 0)
        return true;
    return f.read(16) == QByteArray("SQLite format 3", 16);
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
        writePasswordFlag();
    }
}

void checkDatabase()
{
    // The engine takes an empty file for an empty database, and another
    // program's database opens too: neither holds a collection.
    if (QFileInfo(DB_NAME).size() == 0)
        throw DamagedDatabase{};
    QVariant result;
    try {
        nupia::db::Database db(DB_NAME, DB_PAS);
        const int tables = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                    "name IN ('音楽コレクション', '収録曲', '視聴日', '視聴合計')"))
                               .toInt();
        if (tables != 4)
            throw DamagedDatabase{};
        result = db.scalar(QStringLiteral("PRAGMA quick_check"));
    } catch (const nupia::db::DbError& e) {
        if ((e.code() & 0xff) == SQLITE_BUSY_CODE)
            fail("database in use");
        throw DamagedDatabase{};
    }
    if (result.toString() != QLatin1String("ok"))
        throw DamagedDatabase{};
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

// Held for the whole run. The program is for one owner on one file: a second
// copy on the same folder would overwrite the first one's edits with stale
// values. The lock goes with the process, also when it crashes (the next
// start finds the lock's process gone and takes it over).
std::unique_ptr<QLockFile>& runLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

bool lockProgramFolder(const QDir& app)
{
    runLock().reset();
    runLock() = std::make_unique<QLockFile>(app.filePath(QStringLiteral(".nupia.lock")));
    runLock()->setStaleLockTime(0);
    if (runLock()->tryLock(0))
        return true;
    runLock().reset();
    return false;
}

} // namespace

void endRun()
{
    runLock().reset();
}

int startExitCode()
{
    return exitCode();
}

bool startUp(const QString& programPath)
{
    exitCode() = 0;
    const QDir app(QFileInfo(programPath).absolutePath());
    if (!lockProgramFolder(app)) {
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
        backUpDatabase(DB_NAME, QDir(BACKUP_DIR).filePath(QStringLiteral("NUDATA.mdb")));
        probePassword();
        if (readPasswordFlag() == QLatin1String("ERROR") || askPassword()) {
            checkDatabase();
            nupia::Form::show<nupia::CD_MAIN>(nupia::Form::State::Normal);
            shown = true;
        }
    } catch (const DamagedDatabase&) {
        exitCode() = 1;
        nupia::msg::exclamation(nullptr, damagedMessage(BACKUP_DIR), nupia::msg::Error);
    } catch (...) {
        exitCode() = 1;
        nupia::msg::show(nullptr,
                         QStringLiteral("起動出来ません。ハードディスクの") + QLatin1Char('\r')
                             + QStringLiteral("容量などを確認して下さい。"),
                         nupia::msg::Title, nupia::msg::Icon::None);
    }
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    return shown;
}

int Main()
{
    if (!startUp(QCoreApplication::applicationFilePath()))
        return startExitCode();
    return QApplication::exec();
}

} // namespace ZEBOKAMA
