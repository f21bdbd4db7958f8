// The browse, song-title search and all-listening-dates windows over a large
// collection, each operation against the same SQL stepped on the engine with
// every value read, in the same run: both warm, interleaved, min and median
// of several runs.
//   build/bench/bench_browse [albums] [runs] [touro|sakyo|allcicyo] [alone]
// "alone" skips the engine side, so that the peak memory is the program's own;
// "screen" runs on the platform of the session (see benchAllDates).
#include "CollectionGenerator.h"

#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "app/CD_MAIN.h"
#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/browse/CD_ALLCICYO.h"
#include "windows/browse/CD_SAKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/browse/LookupList.h"

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include "BenchSupport.h"

#include <cstdio>
#include <functional>
#include <sqlcipher/sqlite3.h>

using namespace nupia;

namespace {

void runEngine(const std::vector<bench::Sql>& queries)
{
    auto db = db::ConnectionPool::acquire(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
    bench::runEngine(*db, queries);
}

using bench::ms;
using bench::stats;
using bench::Stats;

int g_runs = 3;
bool g_engine = true;

// Program and engine interleaved; a setup step runs before each program run
// and is not timed.
void compare(const char* name, const std::vector<bench::Sql>& sql, const std::function<void()>& program,
             const std::function<void()>& setup = {})
{
    std::vector<double> p, e;
    for (int i = 0; i < g_runs; ++i) {
        e.push_back(g_engine ? ms([&] { runEngine(sql); }) : 0.0);
        if (setup)
            setup();
        p.push_back(ms(program));
    }
    const Stats ps = stats(p);
    if (g_engine)
        bench::printRow(QString::fromUtf8(name), {ps, stats(e)});
    else
        std::printf("| %s | %.0f | %.0f | | | |\n", name, ps.min, ps.median);
    std::fflush(stdout);
}

// A result the window keeps from before has no engine counterpart: its time
// is reported alone, never as a ratio against a read.
void timeAlone(const char* name, const std::function<void()>& program)
{
    std::vector<double> p;
    for (int i = 0; i < g_runs; ++i)
        p.push_back(ms(program));
    const Stats ps = stats(p);
    std::printf("| %s | %.2f | %.2f | | | |\n", name, ps.min, ps.median);
    std::fflush(stdout);
}

const QString Albums = QStringLiteral("SELECT * FROM 音楽コレクション");
QString lookup(const char* f)
{
    return QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
        .arg(QString::fromUtf8(f));
}
const std::vector<bench::Sql> Lookups = {{lookup("タイトル"), {}}, {lookup("ｱｰﾃｨｽﾄﾒｲ"), {}}, {lookup("アーティスト名"), {}},
                                  {lookup("ジャンル"), {}}};
const char* const AlbumFields[] = {"アルバムID", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル"};

void activate(QWidget* w)
{
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(w, &e);
}

void benchBrowse()
{
    std::printf("\n## CD_TOURO\n\n| operation | program min ms | program median ms | engine min ms | engine median ms | "
                "median ratio |\n|---|---|---|---|---|---|\n");
    // The least SQL that shows what the open shows: the album table once (the
    // result list and the selection show the same rows) and the four lookup
    // lists; the first activation finds all of it unchanged.
    std::vector<bench::Sql> open{{Albums, {}}};
    open.insert(open.end(), Lookups.begin(), Lookups.end());
    compare("open (load and first activation)", open, [] {
        auto* w = Form::show<CD_TOURO>();
        activate(w);
        QCoreApplication::processEvents();
    }, [] {
        Form::unload(QStringLiteral("CD_TOURO"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    auto* w = Form::show<CD_TOURO>();
    activate(w);
    timeAlone("activation, nothing written (result list and four lookup lists kept)", [w] { activate(w); });
    const QString title = w->Data6->value(w->Data6->count() / 2, 0).toString();
    compare("search by title",
            {{QStringLiteral("SELECT * FROM 音楽コレクション WHERE タイトル = ? Order By アルバムID"), {title}}},
            [w, title] {
                w->DBCombo1->setEditText(title);
                w->Command2->click();
            });
    w->DBCombo1->setEditText(QString());
    for (int c = 0; c < 5; ++c) {
        const QString field = QString::fromUtf8(AlbumFields[c]);
        const QByteArray name = QStringLiteral("sort by %1 (whole table)").arg(field).toUtf8();
        compare(name.constData(), {{QStringLiteral("Select * From 音楽コレクション Order By ") + field, {}}},
                [w, c] { emit w->DBGrid1->horizontalHeader()->sectionClicked(c); },
                // Sorted by another column first: the same sort twice over
                // unchanged tables would keep its rows and measure nothing.
                [w, c] { emit w->DBGrid1->horizontalHeader()->sectionClicked((c + 1) % 5); });
    }
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void benchSongSearch()
{
    std::printf("\n## CD_SAKYO\n\n| operation | program min ms | program median ms | engine min ms | engine median ms | "
                "median ratio |\n|---|---|---|---|---|---|\n");
    const QString titles = QStringLiteral("SELECT DISTINCT 収録曲.収録曲 FROM 収録曲 WHERE 0 <= ID ");
    // The result list and the selection show the same album rows: read once.
    compare("open (track-title list, album lists)", {{titles, {}}, {Albums, {}}}, [] {
        Form::show<CD_SAKYO>();
        QCoreApplication::processEvents();
    }, [] {
        Form::unload(QStringLiteral("CD_SAKYO"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    auto* w = Form::show<CD_SAKYO>();
    std::printf("(track-title entries: %d)\n", int(w->DBCombo1->lookupModel()->rowCount()));
    const QString title = w->DBCombo1->lookupModel()->index(w->DBCombo1->lookupModel()->rowCount() / 2).data().toString();
    // Typing: each key the owner presses, with the completion popup updated.
    std::vector<double> keys;
    QLineEdit* edit = w->DBCombo1->lineEdit();
    edit->setFocus();
    for (int run = 0; run < g_runs; ++run) {
        edit->clear();
        for (const QChar ch : title.left(12)) {
            keys.push_back(ms([&] {
                QInputMethodEvent event;
                event.setCommitString(QString(ch));
                QApplication::sendEvent(edit, &event);
                QCoreApplication::processEvents();
            }));
        }
    }
    const Stats k = stats(keys);
    const auto worst = std::max_element(keys.begin(), keys.end());
    std::printf("| typing a title, per key (completion over the whole list) | %.2f | %.2f | | | max %.2f ms |\n",
                k.min, k.median, *worst);
    std::printf("(the slowest key: key %d of its title; the first key of each title:", int(worst - keys.begin()) % 12 + 1);
    for (std::size_t i = 0; i < keys.size(); i += 12)
        std::printf(" %.2f", keys[i]);
    std::printf(" ms)\n");
    std::printf("(completion for \"%s\": %s)\n", qPrintable(edit->text()),
                qPrintable(w->DBCombo1->completer()->currentCompletion()));
    compare("search by track title",
            {{QStringLiteral("SELECT 音楽コレクション.アルバムID,音楽コレクション.タイトル,音楽コレクション.ｱｰﾃｨｽﾄﾒｲ,"
                             "音楽コレクション.アーティスト名,音楽コレクション.ジャンル FROM 音楽コレクション INNER JOIN 収録曲 "
                             "ON 音楽コレクション.アルバムID = 収録曲.アルバムID WHERE 収録曲.収録曲 = ? "
                             "Order By 音楽コレクション.アルバムID"),
              {title}}},
            [w, title] {
                w->DBCombo1->setEditText(title);
                w->Command2->click();
            });
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Set by "screen": the window is opened from the main menu and its time
// runs until the grid has painted its first rows, on the platform the
// program runs on (a real X server, with the accessibility bridge on when
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1), as the owner sees it.
bool g_screen = false;

// Notes when the grid of 全ての視聴日 next paints its cells with rows in them,
// whenever its window was made.
class FirstPaint : public QObject {
public:
    FirstPaint() { qApp->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || !o->parent() || o->parent()->objectName() != QLatin1String("DBGrid1"))
            return false;
        auto* grid = static_cast<QAbstractItemView*>(o->parent());
        if (grid->window()->objectName() == QLatin1String("CD_ALLCICYO") && o == grid->viewport()
            && grid->model()->rowCount() > 0)
            painted = true;
        return false;
    }
};

// The action, then (on a screen) the event loop until the grid has painted.
void untilPainted(CD_ALLCICYO* w, const std::function<void()>& action)
{
    if (!g_screen) {
        action();
        w->repaint();
        return;
    }
    FirstPaint paint;
    action();
    if (!QTest::qWaitFor([&] { return paint.painted; }, 120000))
        std::printf("(the grid was not painted within two minutes)\n");
}

void benchAllDates()
{
    std::printf("\n## CD_ALLCICYO%s\n\n| operation | program min ms | program median ms | engine min ms | engine median ms "
                "| median ratio |\n|---|---|---|---|---|---|\n",
                g_screen ? " (from the main menu's click to the first rows painted)" : "");
    const QString base = QStringLiteral(
        "SELECT 視聴日.アルバムID,日付,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,メモ FROM 視聴日 , 音楽コレクション "
        "WHERE  視聴日.アルバムID = 音楽コレクション.アルバムID ");
    const QString further = QStringLiteral(",音楽コレクション.アーティスト名 ,音楽コレクション.タイトル ,視聴日.日付 ");
    CD_MAIN* menu = nullptr;
    if (g_screen) {
        menu = Form::show<CD_MAIN>();
        if (!QTest::qWaitForWindowExposed(menu))
            std::printf("(the main menu was never shown)\n");
    }
    const std::function<void()> open = [menu] {
        if (!menu) {
            auto* w = Form::show<CD_ALLCICYO>(Form::State::Unchanged);
            w->repaint();
            return;
        }
        FirstPaint paint;
        QTest::mouseClick(menu->Command7, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return paint.painted; }, 120000))
            std::printf("(the grid was not painted within two minutes)\n");
    };
    compare("open (first rows shown)", {{base + QStringLiteral(" Order By 視聴日.アルバムID,日付"), {}}}, open, [] {
        Form::unload(QStringLiteral("CD_ALLCICYO"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    });
    open();
    auto* w = Form::instance<CD_ALLCICYO>();
    std::printf("(rows: %d, row store %.0f MiB, peak so far %.0f MiB)\n", w->Data1->count(),
                w->Data1->memoryBytes() / 1048576.0, bench::statusKiB("VmHWM:") / 1024.0);
    auto header = [w](int c) { return [w, c] { emit w->DBGrid1->horizontalHeader()->sectionClicked(c); }; };
    compare("sort by genre (menu)", {{base + QStringLiteral(" Order By ジャンル") + further, {}}},
            [w] { untilPainted(w, [w] { w->JAN_SORT->trigger(); }); }, [w, header] { untilPainted(w, header(0)); });
    const char* fields[] = {"音楽コレクション.アルバムID", "日付", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "メモ"};
    for (int c = 0; c < 7; ++c) {
        const QByteArray name = QStringLiteral("sort by column %1").arg(w->DBGrid1->dataField(c)).toUtf8();
        compare(name.constData(), {{base + QStringLiteral(" Order By ") + QString::fromUtf8(fields[c]) + further, {}}},
                [w, header, c] { untilPainted(w, header(c)); },
                [w, header, c] { untilPainted(w, header((c + 1) % 7)); });
    }
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    g_screen = argc > 4 && QByteArray(argv[4]) == "screen";
    if (!g_screen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    g_runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const QString path = QStringLiteral("/tmp/nupia_bench_browse_%1.mdb").arg(albums);
    ZEBOKAMA::DB_PAS = QStringLiteral("bench");
    ZEBOKAMA::DB_NAME = path;
    if (!QFile::exists(path)) {
        QElapsedTimer t;
        t.start();
        bench::createCollectionFile(path, ZEBOKAMA::DB_PAS, {albums, 10, 10}, 1);
        std::printf("generated %d albums in %lld ms\n", albums, t.elapsed());
    }
    // The engine side shares the program's connection, so neither pays the keyed open.
    auto keep = db::ConnectionPool::acquire(path, ZEBOKAMA::DB_PAS);
    std::printf("collection: %d albums, %lld tracks, %lld listening dates\n", albums,
                keep->scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toLongLong(),
                keep->scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong());
    // A third argument runs one window alone: touro, sakyo or allcicyo.
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    g_engine = !(argc > 4 && QByteArray(argv[4]) == "alone");
    if (only.isEmpty() || only == "touro")
        benchBrowse();
    if (only.isEmpty() || only == "sakyo")
        benchSongSearch();
    if (only.isEmpty() || only == "allcicyo")
        benchAllDates();
    sqlite3_int64 engineNow = 0, enginePeak = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engineNow, &enginePeak, 0);
    std::printf("\npeak memory of the program (VmHWM): %.0f MiB, of which the engine's own allocations at most %.0f MiB "
                "(page cache and sorter)\n",
                bench::statusKiB("VmHWM:") / 1024.0, enginePeak / 1048576.0);
    return 0;
}
