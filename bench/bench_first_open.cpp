// One measurement in a fresh process, as the owner meets the program: the
// first open of a window after start-up, from the main menu's click to the
// first rows painted on the session's display, then what the owner does next
// in it; or the engine's same work in a process of its own; or start-up from
// the process's start. bench/first_open.sh runs these interleaved, each in a
// new process, and gives min and median with the load beside them.
//   bench_first_open window allcicyo|write FILE PASSWORD   (the program)
//   bench_first_open engine allcicyo|write FILE PASSWORD   (the engine)
//   bench_first_open startup PROGRAM-FOLDER                (nupia, to its main menu mapped)
//   bench_first_open copyopen FILE COPY PASSWORD           (cp + fsync + one open)
//   bench_first_open generate ALBUMS byday|byalbum PASSWORD (prints the cached file)
// Each prints "name milliseconds" lines.
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "app/CD_MAIN.h"
#include "db/Database.h"
#include "db/DataSource.h"
#include "db/FileCopy.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/browse/CD_ALLCICYO.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

extern char** environ;

using namespace nupia;

namespace {

const QString Base = QStringLiteral(
    "SELECT 視聴日.アルバムID,日付,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,メモ FROM 視聴日 , 音楽コレクション "
    "WHERE  視聴日.アルバムID = 音楽コレクション.アルバムID ");
const QString Further = QStringLiteral(",音楽コレクション.アーティスト名 ,音楽コレクション.タイトル ,視聴日.日付 ");
// The order the sorts are clicked in: each from another order.
const int Sorts[] = {5, 1, 2, 3, 4, 6, 0};

QString lookup(const char* column)
{
    return QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
        .arg(QString::fromUtf8(column));
}

// What 音楽コレクション登録 reads at its load and first activation.
std::vector<bench::Sql> registrationQueries()
{
    std::vector<bench::Sql> q{
        {QStringLiteral("SELECT アルバムID,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,収録メディア,収録曲数,"
                        "購入日,購入価格,備考 FROM 音楽コレクション WHERE アルバムID >=0 "),
         {}}};
    for (const char* c : {"ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル", "収録メディア"})
        q.push_back({lookup(c), {}});
    q.push_back({QStringLiteral("SELECT * FROM 収録曲 WHERE ID < 0 "), {}});
    q.push_back({QStringLiteral("SELECT * FROM 音楽コレクション LIMIT 1 "), {}});
    return q;
}

void say(const char* name, double ms)
{
    std::printf("%s %.2f\n", name, ms);
    std::fflush(stdout);
}

// Notes when a widget of the window named next paints: the grid's cells with
// rows in them for the list, any part of the window for the registration.
class Painted : public QObject {
public:
    explicit Painted(QString window) : m_window(std::move(window)) { qApp->installEventFilter(this); }
    ~Painted() override { qApp->removeEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (w->window()->objectName() != m_window)
            return false;
        if (m_window == QLatin1String("CD_ALLCICYO")) {
            auto* grid = qobject_cast<QAbstractItemView*>(w->parentWidget());
            painted = painted || (grid && grid->viewport() == w && grid->model()->rowCount() > 0);
        } else {
            painted = true;
        }
        return false;
    }

private:
    QString m_window;
};

double untilPainted(const QString& window, const std::function<void()>& action)
{
    Painted paint(window);
    QElapsedTimer t;
    t.start();
    action();
    if (!QTest::qWaitFor([&] { return paint.painted; }, 120000))
        std::printf("(not painted within two minutes)\n");
    return t.nsecsElapsed() / 1e6;
}

// The step, and what it leaves to the event loop (the repaint of the fields
// that changed), until nothing is left.
double stepOnScreen(QAbstractButton* button)
{
    QElapsedTimer t;
    t.start();
    button->click();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

int window(const QString& which)
{
    auto* menu = Form::show<CD_MAIN>();
    if (!QTest::qWaitForWindowExposed(menu))
        return 1;
    QTest::qWait(200);
    if (which == QLatin1String("allcicyo")) {
        say("open", untilPainted(QStringLiteral("CD_ALLCICYO"), [menu] { menu->Command7->click(); }));
        auto* w = Form::instance<CD_ALLCICYO>();
        std::printf("(rows %d, peak %.0f MiB)\n", w->Data1->count(), bench::statusKiB("VmHWM:") / 1024.0);
        for (const int c : Sorts) {
            const QByteArray name = "sort " + QByteArray::number(c);
            say(name.constData(), untilPainted(QStringLiteral("CD_ALLCICYO"), [w, c] {
                    emit w->DBGrid1->horizontalHeader()->sectionClicked(c);
                }));
        }
        say("sort genre", untilPainted(QStringLiteral("CD_ALLCICYO"), [w] { w->JAN_SORT->trigger(); }));
        say("peakMiB", bench::statusKiB("VmHWM:") / 1024.0);
        return 0;
    }
    say("open", untilPainted(QStringLiteral("CD_WRITE"), [menu] { menu->Command1->click(); }));
    auto* w = Form::instance<CD_WRITE>();
    QTest::qWait(100);
    std::vector<double> steps;
    for (int i = 0; i < 40; ++i)
        steps.push_back(stepOnScreen(w->Command5));
    const bench::Stats s = bench::stats(steps);
    say("next min", s.min);
    say("next median", s.median);
    return 0;
}

int engine(const QString& which, const QString& file, const QString& password)
{
    QElapsedTimer t;
    t.start();
    db::Database db(file, password);
    if (which == QLatin1String("allcicyo")) {
        bench::runEngine(db, {{Base + QStringLiteral(" Order By 視聴日.アルバムID,日付"), {}}});
        say("open", t.nsecsElapsed() / 1e6);
        // One sort for comparison; the goal for sorts is a time of their own.
        say("sort genre", bench::ms([&] {
                bench::runEngine(db, {{Base + QStringLiteral(" Order By ジャンル") + Further, {}}});
            }));
        return 0;
    }
    bench::runEngine(db, registrationQueries());
    say("open", t.nsecsElapsed() / 1e6);
    return 0;
}

double since(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1e3 + (now.tv_nsec - start.tv_nsec) / 1e6;
}

// From the program's exec to the first window it maps (the main menu, on a
// plain file: no prompt), told by the X server itself.
int startup(const QString& folder)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const QByteArray program = (folder + QStringLiteral("/nupia")).toLocal8Bit();
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return 1;
    double mapped = -1;
    while (xcb_generic_event_t* e = xcb_wait_for_event(x)) {
        const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        free(e);
        if (map) {
            mapped = since(start);
            break;
        }
    }
    say("startup", mapped);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(x);
    return 0;
}

int copyOpen(const QString& file, const QString& copy, const QString& password)
{
    db::files::copySynced(file, copy);
    db::Database db(file, password);
    db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "startup" && argc > 2)
        return startup(QString::fromLocal8Bit(argv[2]));
    if (mode == "copyopen" && argc > 4) {
        QCoreApplication app(argc, argv);
        return copyOpen(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    if (argc < 5)
        return 2;
    if (mode == "generate") {
        QCoreApplication app(argc, argv);
        bench::CollectionSize size{std::atoi(argv[2]), 10, 10, QByteArray(argv[3]) == "byday"};
        const QString password = QString::fromLocal8Bit(argv[4]);
        if (!password.isEmpty()) {
            std::printf("%s\n", qPrintable(bench::cachedCollectionFile(password, size)));
            return 0;
        }
        // Start-up is timed on a file without a password: no prompt waits
        // for the owner's typing.
        const QString plain = QStringLiteral("/tmp/nupia_bench_%1_%2_plain.mdb").arg(size.albums).arg(QString::fromLatin1(argv[3]));
        if (!QFile::exists(plain)) {
            bench::createCollectionFile(plain + QStringLiteral(".part"), QString(), size);
            QFile::rename(plain + QStringLiteral(".part"), plain);
        }
        std::printf("%s\n", qPrintable(plain));
        return 0;
    }
    const QString which = QString::fromLocal8Bit(argv[2]);
    const QString file = QString::fromLocal8Bit(argv[3]);
    const QString password = QString::fromLocal8Bit(argv[4]);
    if (mode == "engine") {
        QCoreApplication app(argc, argv);
        return engine(which, file, password);
    }
    QApplication app(argc, argv);
    ZEBOKAMA::DB_NAME = file;
    ZEBOKAMA::DB_PAS = password;
    return window(which);
}
