// The library window over a collection whose every album has a cover:
//   build/bench/bench_library [albums] [screen|open]
//   build/bench/bench_library [albums] keys   (no covers: the find box's keys)
// - the time from the menu's click to the first covers on screen, and to
//   every tile of the first screen drawn with its cover;
// - the whole grid scrolled, a frame at a time (scroll, paint, take the
//   covers that arrived), each frame's time on the window's thread;
// - the memory the window adds (resident set before the click and at the
//   end, the peak), and the thumbnail cache's own bytes.
// "screen" runs on the session's display (bench/on_screen.sh gives it Xvfb
// and openbox); otherwise the offscreen platform.
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "app/CD_MAIN.h"
#include "covers/CoverStore.h"
#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "state/AppState.h"
#include "windows/library/CD_LIBRARY.h"
#include "windows/library/LibraryAlbums.h"
#include "windows/library/Thumbnails.h"

#include <QLabel>
#include <QLineEdit>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace nupia;

namespace {

// A cover that compresses like a real one: a gradient, shapes and text, so
// that its JPEG thumbnail is about as large as a scanned cover's.
QImage fakeCover(int i)
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 600);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 180, 220));
    g.setColorAt(1, QColor::fromHsv((i * 91) % 360, 220, 80));
    p.fillRect(image.rect(), g);
    for (int k = 0; k < 12; ++k) {
        p.setBrush(QColor::fromHsv((i * 13 + k * 29) % 360, 200, 200, 160));
        p.drawEllipse(QPoint((i * 17 + k * 53) % 600, (i * 7 + k * 71) % 600), 40 + k * 7, 30 + k * 5);
    }
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Sans"), 40));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Album %1").arg(i));
    return image;
}

void addCovers(const QString& collection, const QString& password)
{
    db::Database db(collection, password);
    covers::attachCovers(db, collection, password, true);
    std::vector<qint64> ids;
    {
        db::Statement st(db.handle(), QStringLiteral("SELECT アルバムID FROM 音楽コレクション WHERE アルバムID > 0"));
        while (st.step())
            ids.push_back(st.value(0).toLongLong());
    }
    db::Transaction tx(db);
    QString error;
    for (qint64 id : ids)
        if (auto c = covers::prepareCoverImage(fakeCover(int(id)), &error))
            covers::storeCover(db, id, *c, QStringLiteral("フォルダー: cover.jpg"), false);
    tx.commit();
}

// The visible tiles' albums, and how many of them have their cover decoded.
std::pair<int, int> coversInView(CD_LIBRARY* w)
{
    QListView* v = w->List1;
    int tiles = 0, drawn = 0;
    for (int r = std::max(0, v->indexAt(QPoint(5, 5)).row()); r < w->albums()->rowCount(); ++r) {
        const QRect rect = v->visualRect(w->albums()->index(r));
        if (rect.top() > v->viewport()->height())
            break;
        if (!rect.intersects(v->viewport()->rect()))
            continue;
        ++tiles;
        drawn += w->thumbnails()->image(w->albums()->idAt(r)) ? 1 : 0;
    }
    return {tiles, drawn};
}

// The window's thread's own time: on a machine shared with other work the
// wall clock also counts the time the thread waited for a core.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Each key typed into the find box at a large collection without covers:
// from the key to the narrowed grid painted.
int benchKeys(int albums)
{
    const QString folder = QStringLiteral("/tmp/nupia_bench_library_keys_%1").arg(albums);
    QDir().mkpath(folder);
    ZEBOKAMA::DB_PAS = QStringLiteral("bench");
    ZEBOKAMA::DB_NAME = folder + QStringLiteral("/NUDATA.mdb");
    ZEBOKAMA::APP_DIR = folder;
    if (!QFile::exists(ZEBOKAMA::DB_NAME))
        QFile::copy(bench::cachedCollectionFile(ZEBOKAMA::DB_PAS, {albums, 10, 10}, 1), ZEBOKAMA::DB_NAME);
    auto* menu = Form::show<CD_MAIN>();
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadMs();
    menu->findChild<QAction*>(QStringLiteral("LIBRARY"))->trigger();
    auto* w = Form::instance<CD_LIBRARY>();
    std::printf("| click → window shown, %d albums | %.0f (window's thread busy %.0f) |\n", albums,
                double(clock.nsecsElapsed()) / 1e6, threadMs() - cpu);
    while (!w->Label4->text().isEmpty() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("| click → find index ready | %lld |\n", clock.elapsed());
    std::printf("\n| typed | albums shown | ms (window's thread) |\n|---|---|---|\n");
    const QStringList keys = {QStringLiteral("y"), QStringLiteral("ya"), QStringLiteral("yam"), QStringLiteral("yama"),
                              QStringLiteral("yamas"), QStringLiteral("yamashita"), QStringLiteral("yamashit"),
                              QStringLiteral("山"), QStringLiteral("ロック 山"), QString()};
    for (const QString& typed : keys) {
        const double before = threadMs();
        w->Text1->setText(typed);
        w->List1->viewport()->repaint();
        std::printf("| %s | %d | %.1f |\n", typed.isEmpty() ? "(blank)" : qPrintable(typed), w->albums()->rowCount(),
                    threadMs() - before);
    }
    menu->close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool screen = argc > 2 && QByteArray(argv[2]) == "screen";
    const bool openOnly = argc > 2 && QByteArray(argv[2]) == "open"; // the first screen only, e.g. under perf
    if (!screen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (argc > 2 && QByteArray(argv[2]) == "keys")
        return benchKeys(albums);

    // The owner's folder: the collection and its cover file, made once and kept.
    const QString folder = QStringLiteral("/tmp/nupia_bench_library_%1").arg(albums);
    QDir().mkpath(folder);
    ZEBOKAMA::DB_PAS = QStringLiteral("bench");
    ZEBOKAMA::DB_NAME = folder + QStringLiteral("/NUDATA.mdb");
    ZEBOKAMA::APP_DIR = folder;
    if (!QFile::exists(covers::coverFilePath(ZEBOKAMA::DB_NAME))) {
        QElapsedTimer t;
        t.start();
        QFile::remove(ZEBOKAMA::DB_NAME);
        bench::createCollectionFile(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS, {albums, 10, 10}, 1);
        addCovers(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
        std::printf("generated %d albums with covers in %lld ms\n", albums, t.elapsed());
    }
    std::printf("cover file: %.0f MiB for %d albums\n",
                QFileInfo(covers::coverFilePath(ZEBOKAMA::DB_NAME)).size() / 1048576.0, albums);

    auto* menu = Form::show<CD_MAIN>();
    QCoreApplication::processEvents();
    const long rssBefore = bench::statusKiB("VmRSS:");

    // The click, then the event loop as the program runs it, until the
    // first screen's tiles all show their covers.
    QElapsedTimer clock;
    clock.start();
    const double cpuAtClick = threadMs();
    menu->findChild<QAction*>(QStringLiteral("LIBRARY"))->trigger();
    auto* w = Form::instance<CD_LIBRARY>();
    const double opened = double(clock.nsecsElapsed()) / 1e6;
    const double openedCpu = threadMs() - cpuAtClick;
    double firstCover = -1, allCovers = -1;
    while (clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        w->List1->viewport()->repaint(); // what the next paint would show
        const auto [tiles, drawn] = coversInView(w);
        if (drawn > 0 && firstCover < 0)
            firstCover = double(clock.nsecsElapsed()) / 1e6;
        if (tiles > 0 && drawn == tiles) {
            allCovers = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    std::printf("\n| step | ms |\n|---|---|\n");
    std::printf("| click → window shown (albums read, sorted) | %.0f (window's thread busy %.0f) |\n", opened,
                openedCpu);
    std::printf("| click → first cover on screen | %.0f |\n", firstCover);
    std::printf("| click → every tile of the first screen with its cover | %.0f |\n", allCovers);

    if (openOnly)
        return 0;
    // The whole grid, top to bottom, a line of tiles a frame at 60 frames a
    // second (a fast flick: about 4,500 albums a minute go by); between
    // frames the event loop runs as the program's would.
    QScrollBar* bar = w->List1->verticalScrollBar();
    const int step = 214;
    std::vector<double> frames, cpuFrames;
    int framesWithPlainTiles = 0;
    for (int value = 0; value <= bar->maximum(); value += step) {
        QElapsedTimer f;
        f.start();
        const double cpu = threadMs();
        bar->setValue(value);
        w->List1->viewport()->repaint();
        QCoreApplication::processEvents();
        frames.push_back(double(f.nsecsElapsed()) / 1e6);
        cpuFrames.push_back(threadMs() - cpu);
        while (f.nsecsElapsed() < 16'666'667)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const auto [tiles, drawn] = coversInView(w);
        framesWithPlainTiles += drawn < tiles ? 1 : 0;
    }
    std::printf("\nscroll of the whole grid: %zu frames of %d px at 60 a second, on the window's thread:\n",
                frames.size(), step);
    std::printf("| frame | wall ms | window's thread ms |\n|---|---|---|\n");
    for (const auto& [name, p] : {std::pair{"median", 0.5}, {"99th percentile", 0.99}, {"longest", 1.0}})
        std::printf("| %s | %.2f | %.2f |\n", name, percentile(frames, p), percentile(cpuFrames, p));
    std::printf("frames over 16 ms: %ld by the wall clock, %ld of the window's thread's own time; frames that still showed a plain tile for a cover not yet decoded: %d\n",
                long(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16; })),
                long(std::count_if(cpuFrames.begin(), cpuFrames.end(), [](double ms) { return ms > 16; })),
                framesWithPlainTiles);

    const long rssAfter = bench::statusKiB("VmRSS:");
    std::printf("\nmemory: resident %.0f MiB before the click, %.0f MiB after the scroll (+%.0f MiB), peak %.0f MiB;"
                " thumbnail cache %.0f MiB (bound %.0f MiB)\n",
                rssBefore / 1024.0, rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0,
                bench::statusKiB("VmHWM:") / 1024.0, w->thumbnails()->bytesHeld() / 1048576.0,
                CD_LIBRARY::ThumbnailBudget / 1048576.0);
    menu->close();
    return 0;
}
