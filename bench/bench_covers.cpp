// Start-up with a cover file of many covers that did not change since the
// last start, against the same collection without covers: the folder lock,
// the backup of both files (each unchanged), the password probe, the keyed
// open and the open that looks for the collection's tables, up to the main
// menu. Interleaved, the two folders alternating which goes first. Then, for
// the record, the start after one cover changed (the cover file copied).
//   build/bench/bench_covers [covers] [runs]
// The generated files are kept in /tmp/nupia_bench_covers between runs.
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "app/EarlyStart.h"
#include "app/FolderLock.h"
#include "app/PasswordProbe.h"
#include "app/ZEBOKAMA.h"
#include "covers/CoverStore.h"
#include "db/Database.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace nupia;

namespace {

const QString Password = QStringLiteral("bench password");

using bench::Figures;

void print(const char* what, const Figures& f)
{
    std::printf("| %-52s | %7.1f | %7.1f |\n", what, f.min(), f.median());
}

// A cover as a scan gives it: a picture with grain, 1200 px, about as large
// as a JPEG cover is.
covers::CoverImages scannedCover()
{
    QImage image(1200, 1200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(6));
            line[x] = qRgb((x / 5 + grain) & 255, (y / 5 + grain) & 255, ((x + y) / 10 + grain) & 255);
        }
    }
    QString error;
    return *covers::prepareCoverImage(image, &error);
}

void makeFolders(const QString& cache, int count)
{
    const QString source = cache + QStringLiteral("/collection.mdb");
    if (!QFileInfo::exists(source)) {
        std::printf("generating %d albums...\n", count);
        bench::createCollectionFile(source, Password, {count, 10, 10});
    }
    for (const char* name : {"with", "without"}) {
        const QString folder = cache + QLatin1Char('/') + QLatin1String(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::copy(source, folder + QStringLiteral("/NUDATA.mdb"));
    }
    const QString covered = cache + QStringLiteral("/with/NUDATA.mdb");
    const QString coverSource = covers::coverFilePath(source);
    if (!QFileInfo::exists(coverSource)) {
        std::printf("storing %d covers...\n", count);
        const covers::CoverImages c = scannedCover();
        db::Database db(source, Password);
        covers::attachCovers(db, source, Password, true);
        db::Transaction tx(db);
        db::Statement ids(db.handle(), QStringLiteral("SELECT アルバムID FROM 音楽コレクション"));
        int stored = 0;
        while (ids.step() && stored < count)
            stored += covers::storeCover(db, ids.value(0).toLongLong(), c, QStringLiteral("フォルダー: cover.jpg"), false);
        tx.commit();
    }
    QFile::copy(coverSource, covers::coverFilePath(covered));
}

// One start of the program in folder, up to the main menu.
qint64 start(const QString& folder)
{
    ZEBOKAMA::resetState();
    ZEBOKAMA::APP_DIR = folder;
    ZEBOKAMA::DB_NAME = folder + QStringLiteral("/NUDATA.mdb");
    ZEBOKAMA::BACKUP_DIR = folder + QStringLiteral("/Back Up");
    QElapsedTimer t;
    t.start();
    const ZEBOKAMA::FirstSteps steps = ZEBOKAMA::takeFirstSteps(folder + QStringLiteral("/nupia"));
    if (steps.lock != ZEBOKAMA::FolderLock::Taken || steps.failure)
        std::exit(1);
    ZEBOKAMA::probePassword();
    if (!db::Database::canOpen(ZEBOKAMA::DB_NAME, Password))
        std::exit(1);
    ZEBOKAMA::DB_PAS = Password;
    ZEBOKAMA::checkDatabase();
    const qint64 ns = t.nsecsElapsed();
    // The cover file's copy goes on beside the main menu; the next start waits for it.
    ZEBOKAMA::waitForCoverCopy(steps.covers);
    ZEBOKAMA::releaseProgramFolder();
    // What the page check does once the file passed: the copies beyond the count go.
    ZEBOKAMA::keepBackup(ZEBOKAMA::BACKUP_DIR + QStringLiteral("/NUDATA.mdb"));
    ZEBOKAMA::keepBackup(covers::coverFilePath(ZEBOKAMA::BACKUP_DIR + QStringLiteral("/NUDATA.mdb")));
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString cache = QStringLiteral("/tmp/nupia_bench_covers");
    QDir().mkpath(cache);
    makeFolders(cache, count);
    const QString with = cache + QStringLiteral("/with"), without = cache + QStringLiteral("/without");
    std::printf("\n%d albums; collection %.1f MB, cover file %.1f MB; %d runs each, interleaved\n\n", count,
                QFileInfo(with + QStringLiteral("/NUDATA.mdb")).size() / 1048576.0,
                QFileInfo(covers::coverFilePath(with + QStringLiteral("/NUDATA.mdb"))).size() / 1048576.0, runs);

    // The first start of each copies everything; from then on nothing changed.
    Figures first;
    first.add(start(with));
    start(without);
    Figures covered, bare;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            covered.add(start(with));
            bare.add(start(without));
        } else {
            bare.add(start(without));
            covered.add(start(with));
        }
    }
    // One cover changed since the last start: the cover file is copied.
    Figures changed;
    for (int run = 0; run < 2; ++run) {
        {
            const QString path = with + QStringLiteral("/NUDATA.mdb");
            db::Database db(path, Password);
            covers::attachCovers(db, path, Password, false);
            const qint64 album = db.scalar(QStringLiteral("SELECT min(アルバムID) FROM 音楽コレクション")).toLongLong();
            QImage image(400, 400, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(run * 90, 200, 200));
            QString error;
            covers::storeCover(db, album, *covers::prepareCoverImage(image, &error), QStringLiteral("手動"), true);
        }
        changed.add(start(with));
    }
    std::printf("| Start-up to the main menu (ms) | min | median |\n|---|---:|---:|\n");
    print("without covers", bare);
    print("with covers, unchanged since the last start", covered);
    print("with covers, one changed (the cover file copied)", changed);
    print("with covers, first start (both files copied)", first);
    std::printf("median ratio, unchanged covers / without covers: %.2f\n", covered.median() / bare.median());
    return 0;
}
