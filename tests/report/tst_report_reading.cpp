// How the reports read the file: from a private copy of one moment, so that a
// save of the main program goes through at any time and changes nothing in a
// report being made, and pages laid out as the parts come in.
#include "ReportFixture.h"
#include "report/Csv.h"
#include "report/PageLayout.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/ReportRun.h"
#include "report/TableExport.h"
#include "report/reports/ListenCounts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <thread>

using namespace zurazado;
using nupia::test::TempProgramFolder;

// Lets ReportKind be a QTest data column for the page comparison rows.
Q_DECLARE_METATYPE(zurazado::ReportKind)

namespace {

const QString Password = QStringLiteral("secret");

// 2001 gets a listening a day from March to May, enough for several pages.
void addManyDates(const TempProgramFolder& f)
{
    // Uses the album with the smallest ID. The recursive CTE adds one row per day from 2001-03-01
    // through 2001-05-31, 92 rows; ISO date strings sort like the dates, so the text comparison
    // stops at the right day. With the small collection's 8 dates that makes the 100 dates the
    // tests count on.
    const qint64 album = f.scalar(QStringLiteral("SELECT min(アルバムID) FROM 音楽コレクション")).toLongLong();
    f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) "
                          "WITH RECURSIVE d(x) AS (SELECT '2001-03-01' UNION ALL "
                          "SELECT date(x, '+1 day') FROM d WHERE x < '2001-05-31') SELECT x, ?, '2001', 'メモ' FROM d"),
           {album});
}

// Renders each page at 298 by 421 pixels, scaled by one factor on both axes taken from the page
// width, and ends the painter before keeping the image; both layouts in a comparison go through
// this one function, so equal images mean equal drawing.
QList<QImage> pages(const PageLayout& layout)
{
    QList<QImage> out;
    for (int i = 0; i < layout.pageCount(); ++i) {
        QImage image(298, 421, QImage::Format_RGB32);
        QPainter p(&image);
        p.scale(298 / PageLayout::pageSize().width(), 298 / PageLayout::pageSize().width());
        layout.paint(p, i);
        p.end();
        out << image;
    }
    return out;
}

} // namespace

class Test_report_reading : public QObject {
    Q_OBJECT
private slots:
    void aSaveDuringAReportIsNotKeptWaiting_data()
    {
        QTest::addColumn<int>("kind"); // -1: the export of the four tables
        QTest::addColumn<int>("pauses"); // at least this many breaks between reads
        // 100 dates, progress told every 3 rows: more than 30 saves.
        QTest::newRow("listening log") << int(ReportKind::ListeningLog) << 30;
        QTest::newRow("album detail of every album") << int(ReportKind::AlbumDetail) << 3;
        QTest::newRow("year ranking") << int(ReportKind::YearRanking) << 30;
        QTest::newRow("export of the four tables") << -1 << 30;
    }
    void aSaveDuringAReportIsNotKeptWaiting()
    {
        QFETCH(int, kind);
        QFETCH(int, pauses);
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        const int pieces = 3; // many reports of progress, a save at each
        const ReportFile file(f.dbPath(), Password);
        auto db = file.open();
        int saves = 0;
        QStringList failures;
        // A separate connection to the real file, standing for the main program, while the report
        // reads its own copy.
        nupia::db::Database writer(f.dbPath(), Password);
        // The main program saves with a 2-second wait for the lock; a save
        // that would need longer than that fails there.
        const Progress saveNow = [&](qint64, qint64) {
            // Each progress report triggers one save with the running count as 合計; a failing save
            // is recorded instead of thrown into the report code, and returning true lets the
            // report go on.
            try {
                writer.exec(QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)"),
                            {1, QStringLiteral("2099"), saves});
                ++saves;
            } catch (const nupia::db::DbError& e) {
                failures << e.message();
            }
            return true;
        };
        if (kind < 0) {
            QTemporaryDir out;
            TableExport::run(file, out.path(), saveNow, pieces);
        } else {
            ReportOptions o;
            o.scope = ReportOptions::AllAlbums;
            o.pieceRows = pieces;
            const ReportDocument doc = ReportBuilder::build(ReportKind(kind), o, *db, saveNow);
            QVERIFY(!doc.sections.isEmpty());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY2(saves >= pauses, qPrintable(QString::number(saves)));
        // Every save that did not fail must be in the real file, one 2099 row per save.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計 WHERE 日付ID = '2099'")).toInt(), saves);
    }

    void aReportShowsOneStateWhileDatesMove_data()
    {
        QTest::addColumn<int>("kind"); // -1: the export of the four tables
        QTest::newRow("listening log") << int(ReportKind::ListeningLog);
        // Adding 100 to the kind marks the one-row-per-piece variant, taken apart again below with
        // >= 100 and % 100; the export row's -1 stays -1, since -1 % 100 is -1 in C++.
        QTest::newRow("listening log, a piece a row") << int(ReportKind::ListeningLog) + 100;
        QTest::newRow("year ranking") << int(ReportKind::YearRanking);
        QTest::newRow("listening charts") << int(ReportKind::ListeningCharts);
        QTest::newRow("export of the four tables") << -1;
    }
    void aReportShowsOneStateWhileDatesMove()
    {
        QFETCH(int, kind);
        const bool smallPieces = kind >= 100;
        kind %= 100;
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        const qint64 dates = f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong();
        const qint64 album = f.scalar(QStringLiteral("SELECT min(アルバムID) FROM 音楽コレクション")).toLongLong();
        // heard counts only dates whose album exists in the collection; the ranking sums are
        // compared with it rather than with all dates.
        const qint64 heard = f.scalar(QStringLiteral(
            "SELECT count(*) FROM 視聴日 v JOIN 音楽コレクション m ON m.アルバムID = v.アルバムID")).toLongLong();
        const int pieces = smallPieces ? 1 : ReportOptions().pieceRows;

        // Another program that keeps the number of dates the same: every
        // 5 ms a save takes one date away and adds one in another month and
        // year.
        std::atomic<int> saves{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
        QString failure; // written before `failed` is set
        // The writer uses its own connection and does each delete and insert in one transaction,
        // so every committed state has as many dates as at the start. For i = 13 the new date is
        // 2001-02-14 with 日付ID 2001.
        std::thread writer([&] {
            nupia::db::Database db(f.dbPath(), Password);
            for (int i = 0; !stop; ++i) {
                try {
                    nupia::db::Transaction t(db);
                    db.exec(QStringLiteral("DELETE FROM 視聴日 WHERE ID = (SELECT ID FROM 視聴日 WHERE アルバムID = ?1 "
                                           "ORDER BY (ID * 7919) % 101 LIMIT 1)"), {album});
                    const QString day = QStringLiteral("%1-%2-%3").arg(2000 + i % 4).arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                            .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
                    db.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES (?, ?, ?)"),
                            {day, album, day.left(4)});
                    t.commit();
                    // Counted only after the commit, so saves tells how many changes are really in
                    // the file.
                    ++saves;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                } catch (const nupia::db::DbError& e) {
                    failure = e.message();
                    failed = true;
                    return;
                }
            }
        });
        // Destroying a joinable std::thread calls std::terminate; this guard stops and joins the
        // writer when a failed check returns from the method early.
        struct Stop { // also when a check below fails
            std::atomic<bool>& stop;
            std::thread& writer;
            ~Stop()
            {
                stop = true;
                if (writer.joinable())
                    writer.join();
            }
        } stopWriter{stop, writer};
        // Each time the report tells how far it is, two more saves happen
        // before it goes on.
        const Progress movesMeanwhile = [&](qint64, qint64) {
            // Waits for two more committed saves, but gives up if the writer failed or after 5
            // seconds, so a stalled writer cannot hang the report.
            const int from = saves;
            QElapsedTimer waited;
            waited.start();
            while (saves < from + 2 && !failed && waited.elapsed() < 5000)
                QThread::yieldCurrentThread();
            return true;
        };
        const int savesBefore = saves;
        qint64 counted = -1;
        qint64 want = dates;
        const ReportFile file(f.dbPath(), Password);
        if (kind < 0) {
            QTemporaryDir out;
            TableExport::run(file, out.path(), movesMeanwhile, pieces);
            QFile csv(QDir(out.path()).filePath(QStringLiteral("視聴日.csv")));
            QVERIFY(csv.open(QIODevice::ReadOnly));
            // One CSV line is the header, so the data rows are the parsed rows less one.
            counted = qint64(csv::parse(csv.readAll()).size()) - 1;
        } else {
            ReportOptions o;
            o.pieceRows = pieces;
            auto db = file.open();
            const ReportDocument doc = ReportBuilder::build(ReportKind(kind), o, *db, movesMeanwhile);
            if (ReportKind(kind) == ReportKind::ListeningLog) {
                counted = doc.rowCount() - qint64(doc.sections.last().rows.size()); // less the months' table
            } else {
                // Every year's counts, all read in the same state.
                counted = 0;
                // ListenCounts::read runs on the same opened copy with the same pauses, so writes
                // keep going while the counts are read, and their sum must still equal heard.
                for (const auto& [year, ranked] : reports::ListenCounts::read(*db, movesMeanwhile, pieces).years)
                    for (const auto& e : ranked)
                        counted += e.count;
                want = heard;
                QVERIFY(!doc.sections.isEmpty());
            }
        }
        const int savesDuring = saves - savesBefore;
        QVERIFY2(!failed, qPrintable(failure));
        // At least two saves during the report prove the state changed under it; counted equal to
        // want proves it read one state anyway.
        QVERIFY2(savesDuring >= 2, qPrintable(QString::number(savesDuring)));
        QCOMPARE(counted, want);
        // The writer stops first: opening the file while it saves every 5 ms
        // can outlast the tests' short wait for a lock.
        stop = true;
        writer.join();
        QVERIFY2(!failed, qPrintable(failure));
        // After the writer stops, the real file must again hold the starting number of dates.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong(), dates);
    }

    void pagesMadeAsPartsComeAreTheWholeReportsPages_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("year");
        // One row per report kind over every year, plus two rows limited to one year.
        for (ReportKind k : ReportBuilder::kinds())
            QTest::newRow(qPrintable(ReportBuilder::title(k))) << k << QString();
        QTest::newRow("listening log of one year") << ReportKind::ListeningLog << QStringLiteral("2001");
        QTest::newRow("ranking of one year") << ReportKind::YearRanking << QStringLiteral("2002");
    }
    void pagesMadeAsPartsComeAreTheWholeReportsPages()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, year);
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        ReportOptions o;
        o.scope = ReportOptions::AllAlbums;
        o.year = year;
        auto db = ReportFile(f.dbPath(), Password).open();
        // The whole report is built in one go as the reference; both layouts get the same date
        // string, so any date drawn on the pages matches.
        auto whole = std::make_shared<ReportDocument>(ReportBuilder::build(kind, o, *db));
        const PageLayout expected(whole, QStringLiteral("2024/01/02"));

        // With one row per piece the run lays out pages as each row arrives, the hardest case for
        // matching the all-at-once layout.
        o.pieceRows = 1;
        ReportRun run(kind, o, QStringLiteral("2024/01/02"));
        run.make(*db, {});
        QCOMPARE(run.layout()->document().toCsv(), whole->toCsv());
        QCOMPARE(run.layout()->pageCount(), expected.pageCount());
        const QList<QImage> got = pages(*run.layout());
        const QList<QImage> want = pages(expected);
        // The page counts were compared above, so indexing got by want's size stays in range.
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("page %1").arg(i + 1)));
    }

    void firstPagesComeBeforeTheLastIsRead()
    {
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        ReportOptions o;
        o.pieceRows = 10;
        auto db = ReportFile(f.dbPath(), Password).open();
        ReportRun run(ReportKind::ListeningLog, o, QStringLiteral("2024/01/02"));
        int earlyPages = 0;
        // The callback runs while the report is being made and records completePages the first
        // time it finds the layout unfinished with nothing recorded yet; a 0 leaves room for a
        // later call. With 100 dates and 10 rows a piece there are several pieces, so pages must
        // be ready early and more must follow.
        run.make(*db, {}, [&] {
            if (!run.layout()->finished() && earlyPages == 0)
                earlyPages = run.layout()->completePages();
        });
        QVERIFY(earlyPages >= 1);
        QVERIFY(run.layout()->pageCount() > earlyPages);
        QVERIFY(run.layout()->finished());
    }
};

NUPIA_TEST_MAIN(Test_report_reading)
#include "tst_report_reading.moc"
