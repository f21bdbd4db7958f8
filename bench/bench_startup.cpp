// Start-up's own cost on a large collection, protected and not: the backup
// copy, the password probe, the prompt's open and the open that looks for the
// collection's tables, up to the main menu; then the check of every page that
// runs after the menu on a thread of its own. Against what the same work
// costs without the program: `cp` of the file, a sync of the copy, and one
// open with the file's key.
//   build/bench/bench_startup [albums] [runs]
// The generated files are kept in /tmp/nupia_bench_startup between runs.
#include "BenchSupport.h"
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
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace nupia;

namespace {

const QString Password = QStringLiteral("bench password");

using bench::Figures;

void print(const char* what, const Figures& f)
{
    std::printf("| %-46s | %9.0f | %9.0f |\n", what, f.min(), f.median());
}

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// One kind of file: the program's start to the main menu, and the check of
// every page that runs after it on its own thread, against cp + sync + one
// open of the file with its key.
void measure(const QString& cache, int albums, int runs, const QString& password)
{
    const QString kind = password.isEmpty() ? QStringLiteral("plain") : QStringLiteral("protected");
    const QString source = QStringLiteral("%1/collection-%2-%3.mdb").arg(cache).arg(albums).arg(kind);
    if (!QFileInfo::exists(source)) {
        std::printf("generating %d albums (%s)...\n", albums, qPrintable(kind));
        bench::createCollectionFile(source, password, {albums, 10, 10});
    }
    const QString program = cache + QStringLiteral("/program");
    emptyFolder(program);
    const QString dbPath = program + QStringLiteral("/NUDATA.mdb");
    QFile::copy(source, dbPath);
    const QString backupDir = program + QStringLiteral("/Back Up");
    const QString backup = backupDir + QStringLiteral("/NUDATA.mdb");
    const QString plainCopy = cache + QStringLiteral("/cp-copy.mdb");
    std::printf("\n%s file: %.1f MB, %d runs each, interleaved\n\n", qPrintable(kind),
                QFileInfo(dbPath).size() / 1048576.0, runs);

    Figures copy, probe, prompt, tables, menu, pages, unchanged, cp, cpOpen;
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
        ZEBOKAMA::backUpDatabase(dbPath, backup);
        const qint64 copyNs = t.nsecsElapsed();
        t.restart();
        ZEBOKAMA::probePassword();
        const qint64 probeNs = t.nsecsElapsed();
        t.restart();
        if (!password.isEmpty() && !db::Database::canOpen(dbPath, password))
            std::exit(1);
        ZEBOKAMA::DB_PAS = password;
        const qint64 promptNs = t.nsecsElapsed();
        t.restart();
        ZEBOKAMA::checkDatabase();
        const qint64 tablesNs = t.nsecsElapsed();
        const qint64 menuNs = all.nsecsElapsed();
        // After the main menu, on a thread of its own.
        t.restart();
        if (ZEBOKAMA::checkPages(backup, password) != ZEBOKAMA::PageCheck::Sound)
            std::exit(1);
        ZEBOKAMA::keepBackup(backup);
        const qint64 pagesNs = t.nsecsElapsed();
        // The next start with nothing changed.
        t.restart();
        ZEBOKAMA::backUpDatabase(dbPath, backup);
        const qint64 unchangedNs = t.nsecsElapsed();

        // Without the program: cp, a sync of the copy, one open with the key.
        QFile::remove(plainCopy);
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {dbPath, plainCopy});
        const int fd = ::open(QFile::encodeName(plainCopy).constData(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
        const qint64 cpNs = t.nsecsElapsed();
        { db::Database keyed(dbPath, password); }
        const qint64 cpOpenNs = t.nsecsElapsed();
        if (warmUp)
            continue;
        copy.add(copyNs);
        probe.add(probeNs);
        prompt.add(promptNs);
        tables.add(tablesNs);
        menu.add(menuNs);
        pages.add(pagesNs);
        unchanged.add(unchangedNs);
        cp.add(cpNs);
        cpOpen.add(cpOpenNs);
    }
    QFile::remove(plainCopy);
    std::printf("| Step (ms) | min | median |\n|---|---:|---:|\n");
    print("program: backup copy (changed file)", copy);
    print("program: password probe (no key)", probe);
    print("program: prompt's keyed open", prompt);
    print("program: open and tables of the collection", tables);
    print("program: start-up to the main menu", menu);
    print("program: page check after the menu (thread)", pages);
    print("program: backup copy (file unchanged)", unchanged);
    print("engine: cp + fsync", cp);
    print("engine: cp + fsync + one open with the key", cpOpen);
    std::printf("median ratio, start-up to the main menu / cp + fsync + open: %.2f\n",
                menu.median() / cpOpen.median());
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
    QDir().mkpath(cache);
    measure(cache, albums, runs, Password);
    measure(cache, albums, runs, QString());
    return 0;
}
