// How the reports read the file: in short pieces that let a save of the main
// program through at any moment, and pages laid out as the parts come in.
#include "ReportFixture.h"
#include "report/PageLayout.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/ReportRun.h"
#include "report/TableExport.h"

#include <QImage>
#include <QPainter>
#include <sqlcipher/sqlite3.h>

using namespace zurazado;
using nupia::test::TempProgramFolder;

Q_DECLARE_METATYPE(zurazado::ReportKind)

namespace {

const QString Password = QStringLiteral("secret");

// 2001 gets a listening a day from March to May, enough for several pages.
void addManyDates(const TempProgramFolder& f)
{
    const qint64 album = f.scalar(QStringLiteral("SELECT min(アルバムID) FROM 音楽コレクション")).toLongLong();
    f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) "
                          "WITH RECURSIVE d(x) AS (SELECT '2001-03-01' UNION ALL "
                          "SELECT date(x, '+1 day') FROM d WHERE x < '2001-05-31') SELECT x, ?, '2001', 'メモ' FROM d"),
           {album});
}

// True when no statement of the connection is in the middle of a read.
bool noReadOpen(sqlite3* db)
{
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st))
            return false;
    return true;
}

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

struct SmallPieces {
    explicit SmallPieces(int rows) : before(ReportBuilder::pieceRows()) { ReportBuilder::setPieceRows(rows); }
    ~SmallPieces() { ReportBuilder::setPieceRows(before); }
    int before;
};

} // namespace

class Test_report_reading : public QObject {
    Q_OBJECT
private slots:
    void aSaveDuringAReportIsNotKeptWaiting_data()
    {
        QTest::addColumn<int>("kind"); // -1: the export of the four tables
        QTest::addColumn<int>("pauses"); // at least this many breaks between reads
        // 100 dates in pieces of 3 rows: more than 30 pieces.
        QTest::newRow("listening log") << int(ReportKind::ListeningLog) << 30;
        QTest::newRow("album detail of every album") << int(ReportKind::AlbumDetail) << 3;
        QTest::newRow("year ranking, a year at a time") << int(ReportKind::YearRanking) << 2;
        QTest::newRow("export of the four tables") << -1 << 30;
    }
    void aSaveDuringAReportIsNotKeptWaiting()
    {
        QFETCH(int, kind);
        QFETCH(int, pauses);
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        const SmallPieces small(3);
        const ReportFile file(f.dbPath(), Password);
        auto db = file.open();
        int saves = 0;
        QStringList failures;
        nupia::db::Database writer(f.dbPath(), Password);
        // The main program saves with a 2-second wait for the lock; a save
        // that would need longer than that fails there.
        const Progress saveNow = [&](qint64, qint64) {
            if (!noReadOpen(db->handle()))
                failures << QStringLiteral("a read was open");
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
            TableExport::run(file, out.path(), saveNow);
        } else {
            ReportOptions o;
            o.scope = ReportOptions::AllAlbums;
            const ReportDocument doc = ReportBuilder::build(ReportKind(kind), o, *db, saveNow);
            QVERIFY(!doc.sections.isEmpty());
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY2(saves >= pauses, qPrintable(QString::number(saves)));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計 WHERE 日付ID = '2099'")).toInt(), saves);
    }

    void pagesMadeAsPartsComeAreTheWholeReportsPages_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("year");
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
        auto whole = std::make_shared<ReportDocument>(ReportBuilder::build(kind, o, *db));
        const PageLayout expected(whole, QStringLiteral("2024/01/02"));

        const SmallPieces small(1);
        ReportRun run(kind, o, QStringLiteral("2024/01/02"));
        run.make(*db, {});
        QCOMPARE(run.layout()->document().toCsv(), whole->toCsv());
        QCOMPARE(run.layout()->pageCount(), expected.pageCount());
        const QList<QImage> got = pages(*run.layout());
        const QList<QImage> want = pages(expected);
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("page %1").arg(i + 1)));
    }

    void firstPagesComeBeforeTheLastIsRead()
    {
        TempProgramFolder f(Password);
        test::fillSmallCollection(f);
        addManyDates(f);
        const SmallPieces small(10);
        auto db = ReportFile(f.dbPath(), Password).open();
        ReportRun run(ReportKind::ListeningLog, ReportOptions(), QStringLiteral("2024/01/02"));
        int earlyPages = 0;
        run.make(*db, {}, [&] {
            if (!run.layout()->finished() && earlyPages == 0) {
                earlyPages = run.layout()->completePages();
                QVERIFY(noReadOpen(db->handle()));
            }
        });
        QVERIFY(earlyPages >= 1);
        QVERIFY(run.layout()->pageCount() > earlyPages);
        QVERIFY(run.layout()->finished());
    }
};

NUPIA_TEST_MAIN(Test_report_reading)
#include "tst_report_reading.moc"
