// Start-up's own cost on a large protected collection: the backup copy, the
// password probe, the prompt's open and the check of the file, against what
// the same work costs without the program: `cp` of the file, a sync of the
// copy, and one keyed open.
//   build/bench/bench_startup [albums] [runs]
// The generated file is kept in /tmp/nupia_bench_startup between runs.
#include "CollectionGenerator.h"

#include "app/ZEBOKAMA.h"
#include "db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace nupia;

namespace {

const QString Password = QStringLiteral("bench password");

struct Figures {
    std::vector<double> ms;
    void add(qint64 ns) { ms.push_back(ns / 1e6); }
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void print(const char* what, const Figures& f)
{
    std::printf("| %-46s | %9.0f | %9.0f |\n", what, f.min(), f.median());
}

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    const QString cache = QStringLiteral("/tmp/nupia_bench_startup");
    const QString source = QStringLiteral("%1/collection-%2.mdb").arg(cache).arg(albums);
    QDir().mkpath(cache);
    if (!QFileInfo::exists(source)) {
        std::printf("generating %d albums...\n", albums);
        bench::createCollectionFile(source, Password, {albums, 10, 10});
    }
    const QString program = cache + QStringLiteral("/program");
    emptyFolder(program);
    const QString dbPath = program + QStringLiteral("/NUDATA.mdb");
    QFile::copy(source, dbPath);
    const QString backupDir = program + QStringLiteral("/Back Up");
    const QString plainCopy = cache + QStringLiteral("/cp-copy.mdb");
    std::printf("file: %.1f MB, %d runs each, interleaved\n\n", QFileInfo(dbPath).size() / 1048576.0, runs);

    Figures copy, probe, prompt, check, total, unchanged, cp, cpOpen;
    ZEBOKAMA::APP_DIR = program;
    ZEBOKAMA::DB_NAME = dbPath;
    ZEBOKAMA::BACKUP_DIR = backupDir;
    for (int run = 0; run < runs + 1; ++run) {
        const bool warmUp = run == 0;
        // The program, from a backup folder whose newest copy is older.
        emptyFolder(backupDir);
        QElapsedTimer t, all;
        all.start();
        t.start();
        ZEBOKAMA::backUpDatabase(dbPath, backupDir + QStringLiteral("/NUDATA.mdb"));
        const qint64 copyNs = t.nsecsElapsed();
        t.restart();
        ZEBOKAMA::probePassword();
        const qint64 probeNs = t.nsecsElapsed();
        t.restart();
        if (!db::Database::canOpen(dbPath, Password))
            return 1;
        ZEBOKAMA::DB_PAS = Password;
        const qint64 promptNs = t.nsecsElapsed();
        t.restart();
        ZEBOKAMA::checkDatabase();
        const qint64 checkNs = t.nsecsElapsed();
        const qint64 totalNs = all.nsecsElapsed();
        // The next start with nothing changed.
        t.restart();
        ZEBOKAMA::backUpDatabase(dbPath, backupDir + QStringLiteral("/NUDATA.mdb"));
        const qint64 unchangedNs = t.nsecsElapsed();

        // Without the program: cp, a sync of the copy, one keyed open.
        QFile::remove(plainCopy);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {dbPath, plainCopy});
        const int fd = ::open(QFile::encodeName(plainCopy).constData(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
        const qint64 cpNs = t.nsecsElapsed();
        { db::Database keyed(dbPath, Password); }
        const qint64 cpOpenNs = t.nsecsElapsed();
        if (warmUp)
            continue;
        copy.add(copyNs);
        probe.add(probeNs);
        prompt.add(promptNs);
        check.add(checkNs);
        total.add(totalNs);
        unchanged.add(unchangedNs);
        cp.add(cpNs);
        cpOpen.add(cpOpenNs);
    }
    QFile::remove(plainCopy);
    std::printf("| Step (ms) | min | median |\n|---|---:|---:|\n");
    print("program: backup copy (changed file)", copy);
    print("program: password probe (no key)", probe);
    print("program: prompt's keyed open", prompt);
    print("program: check of the file (quick_check)", check);
    print("program: start-up total", total);
    print("program: backup copy (file unchanged)", unchanged);
    print("engine: cp + fsync", cp);
    print("engine: cp + fsync + one keyed open", cpOpen);
    return 0;
}
