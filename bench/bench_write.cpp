// The album registration window over generated collections of several sizes:
// its opening (the album query and the five lookup lists) and 50 steps of 次,
// each against the same SQL stepped on the engine with every value read, on
// the same shared connection of an encrypted file.
//   build/bench/bench_write [runs] [albums...]
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/ConnectionPool.h"
#include "db/DataSource.h"
#include "state/AppState.h"
#include "windows/registration/CD_WRITE.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

using namespace nupia;
using namespace nupia::bench;

namespace {

const QString AlbumSql = QStringLiteral(
    "SELECT アルバムID,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,収録メディア,収録曲数,購入日,購入価格,備考 "
    "FROM 音楽コレクション WHERE アルバムID >=0 ");

std::vector<Sql> lookups()
{
    std::vector<Sql> out;
    for (const char* c : {"ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル", "収録メディア"})
        out.push_back({QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
                           .arg(QString::fromUtf8(c)),
                       {}});
    return out;
}

void activate(QWidget* w)
{
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(w, &e);
}

void closeWindow()
{
    Form::unload(QStringLiteral("CD_WRITE"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void benchSize(int albums, int runs)
{
    const QString path = cachedCollectionFile(ZEBOKAMA::DB_PAS, {albums, 10, 10});
    ZEBOKAMA::DB_NAME = path;
    ZEBOKAMA::SEL_ID = 0;
    ZEBOKAMA::KYOKU_FLG = 0;
    // The engine side shares the program's connection, so neither pays the keyed open.
    auto keep = db::ConnectionPool::acquire(path, ZEBOKAMA::DB_PAS);
    const qint64 before = keep->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toLongLong();

    std::vector<Sql> open{{AlbumSql, {}}};
    for (const Sql& q : lookups())
        open.push_back(q);
    open.push_back({QStringLiteral("SELECT * FROM 収録曲 WHERE ID < 0 "), {}});
    open.push_back({QStringLiteral("SELECT * FROM 音楽コレクション LIMIT 1 "), {}});
    const Comparison o = compare(runs, [&] { runEngine(*keep, open); }, [] {
        activate(Form::show<CD_WRITE>());
        QCoreApplication::processEvents();
    }, closeWindow);
    printRow(QStringLiteral("%1 albums: open").arg(albums), o);
    // What the open costs before any data: the window and its controls.
    std::vector<double> build;
    for (int i = 0; i < runs; ++i)
        build.push_back(ms([] {
            delete new CD_WRITE();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }));
    const Stats b = stats(build);
    std::printf("| %d albums: of which the window's controls, no data | %.2f | %.2f | | | |\n", albums, b.min, b.median);

    auto* w = Form::show<CD_WRITE>();
    activate(w);
    QCoreApplication::processEvents();
    // A step shows the next of the rows the window holds and keeps its lookup
    // lists over unchanged tables: no read of the engine's shows the same, so
    // the step is reported as a time alone.
    constexpr int Steps = 50;
    std::vector<double> stepped;
    for (int i = 0; i < runs; ++i) {
        w->Command3->click();
        stepped.push_back(ms([w] {
            for (int i = 0; i < Steps; ++i)
                w->Command5->click();
        }));
    }
    const Stats s = stats(stepped);
    std::printf("| %d albums: one step of 次 | %.2f | %.2f | | | |\n", albums, s.min / Steps, s.median / Steps);
    std::printf("(album %s shown after the steps; lookup entries: %d %d %d %d %d; row store of the albums %.1f MiB)\n",
                qPrintable(w->Label1->text()), w->Data2->count(), w->Data3->count(), w->Data4->count(),
                w->Data5->count(), w->Data6->count(), w->Data1->memoryBytes() / 1048576.0);
    closeWindow();
    if (keep->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toLongLong() != before)
        std::printf("warning: the window changed the file\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    ZEBOKAMA::DB_PAS = QStringLiteral("bench");
    printHeader("CD_WRITE");
    for (int albums : sizes)
        benchSize(albums, runs);
    std::printf("\npeak memory of the program (VmHWM): %.0f MiB\n", statusKiB("VmHWM:") / 1024.0);
    return 0;
}
