#include "app/PageCheck.h"

#include "app/Backup.h"
#include "app/EarlyStart.h"
#include "covers/CoverStore.h"
#include "db/Database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

namespace ZEBOKAMA {

namespace {

struct BackgroundCheck {
    std::thread thread;
    std::atomic<int> outcome{int(PageCheck::NotChecked)};
    quint64 run = 0;      // which start the thread belongs to
    bool pending = false; // started, its outcome not yet acted on
    QString backup;
    std::function<void()> onDamage;
    QEventLoop* waiting = nullptr;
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

} // namespace

PageCheck checkPages(const QString& path, const QString& password)
{
    try {
        nupia::db::Database db(path, password, {false, true, true}); // on its own thread only
        return db.scalar(QStringLiteral("PRAGMA quick_check")).toString() == QLatin1String("ok") ? PageCheck::Sound
                                                                                               : PageCheck::Damaged;
    } catch (const nupia::db::DbError& e) {
        // Only what keeps the engine from reading the file at all says nothing
        // about it. A page that does not decrypt or fails its HMAC is an
        // error of its own ("unable to get the page"): damage.
        switch (e.code() & 0xff) {
        case 3:  // SQLITE_PERM
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
        case 7:  // SQLITE_NOMEM
        case 9:  // SQLITE_INTERRUPT
        case 10: // SQLITE_IOERR
        case 13: // SQLITE_FULL
        case 14: // SQLITE_CANTOPEN
        case 15: // SQLITE_PROTOCOL
        case 23: // SQLITE_AUTH
            return PageCheck::NotChecked;
        default:
            return PageCheck::Damaged;
        }
    }
}

void finishPageCheck()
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
            if (coverCopyEnded()) // else the next passed check prunes them
                keepBackup(nupia::covers::coverFilePath(b.backup));
        } catch (const std::exception&) {
            // The copies beyond the count stay; the next passed check removes them.
        }
        break;
    case PageCheck::Damaged:
        try {
            setAsideDamaged(b.backup);
        } catch (const std::exception&) {
            // The damage is what the owner has to hear about; a note that
            // cannot be written costs at worst a generation at the next start.
        }
        if (b.onDamage)
            b.onDamage();
        break;
    case PageCheck::NotChecked:
        // Nothing is known about the file: no copy goes.
        break;
    }
}

void startPageCheck(const QString& backup, const QString& password, std::function<void()> onDamage)
{
    BackgroundCheck& b = background();
    finishPageCheck(); // a check of an earlier start in this process
    b.backup = backup;
    b.onDamage = std::move(onDamage);
    b.pending = true;
    const quint64 run = ++b.run;
    b.thread = std::thread([backup, password, run] {
        BackgroundCheck& b = background();
        b.outcome = int(checkPages(backup, password));
        QMetaObject::invokeMethod(
            qApp,
            [run] {
                if (background().run == run)
                    finishPageCheck();
            },
            Qt::QueuedConnection);
    });
}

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

void setCheckWait(int ms)
{
    checkWaitMs() = ms;
}

} // namespace ZEBOKAMA
