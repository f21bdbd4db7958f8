// The listening windows over a large collection: the recount of one album's
// totals when the listening-date window closes, the top ten and the best 1000
// of a year and of "総合" in the ranking window. Each is timed as the window
// does it (button press or close, with the events it causes) and as the same
// SQL run directly on the engine in the same run, every value read.
//
//   build/bench/bench_listening [albums] [dates per album]
#include "CollectionGenerator.h"

#include "app/AppSetup.h"
#include "db/ConnectionPool.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/bound/DBCombo.h"
#include "state/AppState.h"
#include "windows/listening/CD_CICYO.h"
#include "db/TOTAL_SET.h"
#include "windows/ranking/CD_RUNKI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlcipher/sqlite3.h>

using namespace nupia;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of one run of f; the median of `runs` runs after one warm-up.
double timed(int runs, const std::function<void()>& f)
{
    f();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

// Steps the statement to its end and reads every value, as any reader must.
long stepAll(db::Statement& st)
{
    long rows = 0;
    std::size_t bytes = 0;
    while (st.step()) {
        ++rows;
        for (int c = 0; c < st.columnCount(); ++c) {
            if (sqlite3_column_type(st.handle(), c) == SQLITE_TEXT)
                bytes += std::size_t(sqlite3_column_bytes(st.handle(), c) + (sqlite3_column_text(st.handle(), c) != nullptr));
            else
                bytes += std::size_t(sqlite3_column_int64(st.handle(), c) != 0);
        }
    }
    return bytes > 0 ? rows : rows;
}

long runSql(db::Database& d, const QString& sql, const QVariantList& params)
{
    db::Statement st(d.handle(), sql);
    st.bindAll(params);
    return stepAll(st);
}

void plan(db::Database& d, const char* name, const QString& sql, const QVariantList& params)
{
    db::Statement st(d.handle(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    st.bindAll(params);
    std::printf("  plan of %s:\n", name);
    while (st.step())
        std::printf("    %s\n", qPrintable(st.value(3).toString()));
}

void row(const char* what, double window, double engine, const char* goal)
{
    std::printf("| %-34s | %9.2f | %9.2f | %5.2fx | %s |\n", what, window, engine, engine > 0 ? window / engine : 0.0, goal);
}

// The statements the recount runs for one album, in the same transaction, with the writes that a
// newly registered date causes: its period row and the overall row.
void recountByHand(db::Database& d, qint64 album)
{
    db::Transaction unit(d);
    QList<QPair<QString, qint64>> counts;
    {
        db::Statement st(d.handle(), QStringLiteral("SELECT 日付ID, COUNT(*) FROM 視聴日 "
                                                    "WHERE アルバムID = ? AND 日付ID IS NOT NULL AND 日付ID <> ? GROUP BY 日付ID"));
        st.bindAll({album, listening::OverallKey});
        while (st.step())
            counts.append({st.value(0).toString(), st.value(1).toLongLong()});
    }
    QList<qint64> ids;
    {
        db::Statement st(d.handle(), QStringLiteral("SELECT ID, 日付ID, 合計 FROM 視聴合計 "
                                                    "WHERE アルバムID = ? AND 日付ID IS NOT NULL ORDER BY ID"));
        st.bind(1, album);
        while (st.step())
            ids << st.value(0).toLongLong();
    }
    db::Statement set(d.handle(), QStringLiteral("UPDATE 視聴合計 SET 合計 = 合計 + 0 WHERE ID = ?"));
    for (int i = 0; i < 2 && i < ids.size(); ++i) {
        set.bind(1, ids[ids.size() - 1 - i]);
        set.step();
        set.reset();
    }
    unit.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setupApplication(app);
    QApplication::setQuitOnLastWindowClosed(false);
    bench::CollectionSize size;
    size.albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    size.datesPerAlbum = argc > 2 ? std::atoi(argv[2]) : 10;
    size.tracksPerAlbum = 10;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NUDATA.mdb"));
    const QString password = QStringLiteral("bench");
    QElapsedTimer t;
    t.start();
    bench::createCollectionFile(path, password, size);
    std::printf("created %d albums, %d listening dates in %lld ms (%.0f MiB file)\n", size.albums,
                size.albums * size.datesPerAlbum, t.elapsed(), QFile(path).size() / 1048576.0);
    ZEBOKAMA::DB_NAME = path;
    ZEBOKAMA::DB_PAS = password;
    auto shared = db::ConnectionPool::acquire(path, password); // every window and the engine runs share it
    db::Database& d = *shared;

    const QString year = QStringLiteral("2010");
    const QString overall = listening::OverallKey;

    // The SQL the windows run, read from their data sources.
    ZEBOKAMA::SEL_ID = 1;
    auto* listeningWindow = Form::show<CD_CICYO>();
    const QString datesOfAlbum = listeningWindow->Data1->recordSource();
    listeningWindow->close();
    auto* ranking = Form::show<CD_RUNKI>();
    const QString periodKeys = ranking->Data1->recordSource();
    ranking->Command4->click();
    const QString topTen = ranking->Data2->recordSource();
    ranking->Command7->click();
    const QString best1000 = ranking->Data2->recordSource();
    ranking->close();
    const QString distinctKeys = QStringLiteral("SELECT DISTINCT 視聴合計.日付ID FROM 視聴合計 WHERE 0 <= ID ");

    plan(d, "top ten", topTen, {year, 10});
    plan(d, "best 1000", best1000, {year});
    plan(d, "period keys", periodKeys, {overall});
    plan(d, "recount: counts", QStringLiteral("SELECT 日付ID, COUNT(*) FROM 視聴日 WHERE アルバムID = ? AND 日付ID IS NOT NULL "
                                              "AND 日付ID <> ? GROUP BY 日付ID"), {1, overall});
    plan(d, "dates of an album", datesOfAlbum, {1});

    const int runs = 9;
    std::printf("\nmedian of %d runs, ms\n\n", runs);
    // The ranking first, while every album's overall total is the same: the
    // worst case for the ten places, where the whole tie is sorted by title.
    std::printf("CD_RUNKI\n\n| %-34s | %9s | %9s | %6s | %s |\n|---|---|---|---|---|\n", "operation", "window", "engine",
                "ratio", "goal");
    const double runkiOpen = timed(runs, [&] {
        Form::show<CD_RUNKI>();
        QApplication::processEvents();
        Form::unload(QStringLiteral("CD_RUNKI"));
    });
    row("open (the period list)", runkiOpen, timed(runs, [&] { runSql(d, periodKeys, {overall}); }), "");
    std::printf("|   the list as SELECT DISTINCT      |           | %9.2f |        | |\n",
                timed(runs, [&] { runSql(d, distinctKeys, {}); }));

    ranking = Form::show<CD_RUNKI>();
    for (const QString& period : {year, overall}) {
        const QByteArray p = period == overall ? QByteArray("総合") : period.toUtf8();
        ranking->DBCombo1->setEditText(period);
        const double top = timed(runs, [&] {
            ranking->Command4->click();
            QApplication::processEvents();
        });
        const double topSql = timed(runs, [&] { runSql(d, topTen, {period, CD_RUNKI::Places}); });
        row(("top ten, " + p).constData(), top, topSql, "2x");
        const double best = timed(runs, [&] {
            ranking->Command7->click();
            QApplication::processEvents();
        });
        const double bestSql = timed(runs, [&] { runSql(d, best1000, {period}); });
        row(("best 1000, " + p).constData(), best, bestSql, "2x");
    }
    ranking->close();
    std::printf("\nCD_CICYO\n\n| %-34s | %9s | %9s | %6s | %s |\n|---|---|---|---|---|\n", "operation", "window", "engine",
                "ratio", "goal");

    // One album after another: open, register today, close (the recount).
    qint64 album = 1;
    const double open = timed(runs, [&] {
        ZEBOKAMA::SEL_ID = ++album;
        Form::show<CD_CICYO>();
        QApplication::processEvents();
        Form::unload(QStringLiteral("CD_CICYO"));
    });
    const double openSql = timed(runs, [&] { runSql(d, datesOfAlbum, {++album}); });
    row("open (the album's dates)", open, openSql, "");

    std::vector<double> closeMs, totalSetMs, byHandMs;
    for (int i = 0; i < runs + 1; ++i) {
        ZEBOKAMA::SEL_ID = ++album;
        auto* w = Form::show<CD_CICYO>();
        w->Command1->click();
        QElapsedTimer c;
        c.start();
        w->close();
        if (i > 0)
            closeMs.push_back(c.nsecsElapsed() / 1e6);
        // The unit alone and its statements by hand, on an album whose new date is not yet counted.
        d.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES ('2010-05-05', ?, '2010')"), {++album});
        c.restart();
        listening::TOTAL_SET(d, album);
        if (i > 0)
            totalSetMs.push_back(c.nsecsElapsed() / 1e6);
        d.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES ('2010-05-05', ?, '2010')"), {++album});
        c.restart();
        recountByHand(d, album);
        if (i > 0)
            byHandMs.push_back(c.nsecsElapsed() / 1e6);
    }
    row("close after a registration", median(closeMs), median(byHandMs), "< 20 ms");
    row("recount alone (TOTAL_SET)", median(totalSetMs), median(byHandMs), "< 20 ms, 2x");
    // What any committed write costs on this disk: the floor under both.
    const double commit = timed(runs, [&] {
        db::Transaction unit(d);
        d.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = 合計 WHERE ID = 1"));
        unit.commit();
    });
    std::printf("| %-34s |           | %9.2f |        | |\n", "  one-row write, committed", commit);
    // The recount's own work, inside a transaction the caller commits later.
    std::vector<double> uncommitted;
    for (int i = 0; i < runs; ++i) {
        d.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES ('2010-05-05', ?, '2010')"), {++album});
        db::Transaction outer(d);
        QElapsedTimer c;
        c.start();
        listening::TOTAL_SET(d, album);
        uncommitted.push_back(c.nsecsElapsed() / 1e6);
        outer.commit();
    }
    std::printf("| %-34s | %9.2f |           |        | |\n", "  recount without its commit", median(uncommitted));

    return 0;
}
