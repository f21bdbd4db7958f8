#include "CoverFixture.h"
#include "ReportFixture.h"
#include "report/CoverSource.h"
#include "report/Notice.h"
#include "report/PageLayout.h"
#include "report/PagePreview.h"
#include "report/PdfOutput.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/ReportRun.h"
#include "report/ReportWindow.h"

#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QThread>

using namespace zurazado;
using nupia::test::TempProgramFolder;

namespace {

const QString Password = QStringLiteral("secret");

// The small collection and twenty albums more (23 in all: two pages of a
// sheet), with covers for 青い空 (red) and for an album that is gone (blue),
// and garbage where the cover of Rock, "Live" should be.
struct CoveredCollection {
    TempProgramFolder f{Password};
    explicit CoveredCollection(bool coverFile = true, const QString& coverPassword = Password)
    {
        test::fillSmallCollection(f);
        f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                              "INSERT INTO 音楽コレクション (タイトル, アーティスト名) SELECT '盤' || i, '誰か' FROM n"));
        if (coverFile)
            test::writeCoverFile(f.dbPath(), coverPassword,
                                 {{1, test::jpeg(Qt::red, {600, 600}), test::jpeg(Qt::red)},
                                  {2, "not a picture at all", "\xFF\xD8\xFF garbage"},
                                  {999, test::jpeg(Qt::blue), test::jpeg(Qt::blue)}});
    }
    ReportFile file() const { return ReportFile(f.dbPath(), Password); }
};

// A report made as the window makes it: copied, read and laid out on the
// report's own thread.
std::shared_ptr<PageLayout> made(const ReportFile& file, ReportKind kind, const ReportOptions& o)
{
    ReportRun run(kind, o, QStringLiteral("2026/12/13"));
    run.start(file, [] {});
    ReportRun::State state;
    while ((state = run.take()) == ReportRun::State::Running)
        QThread::msleep(5);
    if (state != ReportRun::State::Done)
        qFatal("report failed: %s", qPrintable(run.failure()));
    return run.layout();
}

// A page as the preview paints it, a tenth of the layout's units a pixel.
QImage page(const PageLayout& layout, int n)
{
    const QSizeF size = PageLayout::pageSize() / 10;
    QImage image(size.toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(0.1, 0.1);
    layout.paint(p, n);
    return image;
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 70 && qBlue(c) < 70;
}

int redPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += isRed(image.pixel(x, y));
    return n;
}

// Where the tiles of a sheet are, in the layout's units: 4 across from the
// left margin, 5 down from below the page header.
QPointF tileCentre(int k)
{
    const double width = (5953 - 2 * 420) / 4.0;
    const double height = (8419 - 600 - 1150) / 5.0;
    return {420 + (k % 4 + 0.5) * width, 1150 + (k / 4) * height + 60 + 300};
}

// The pages of a PDF rendered by poppler at 36 dots an inch (20 units a dot).
QList<QImage> pdfPages(const QString& pdf)
{
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/page");
    QProcess p;
    p.start(QStringLiteral(PDFTOPPM), {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"), pdf, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QList<QImage> pages;
    QDir dir(QFileInfo(pdf).absolutePath());
    for (const QString& name : dir.entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name));
    return pages;
}

QRgb at(const QImage& image, QPointF units, double unitsPerPixel)
{
    return image.pixel((units / unitsPerPixel).toPoint());
}

} // namespace

class Test_report_covers : public QObject {
    Q_OBJECT
private slots:
    void storedBytesDecodeOnlyWithinBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("atMost");
        QTest::addColumn<QSize>("decoded"); // empty: nothing
        const QByteArray thumb = test::jpeg(Qt::red, {200, 100});
        QImage wide(3000, 2, QImage::Format_RGB32);
        wide.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
        QTest::newRow("a stored picture decodes at the size drawn") << thumb << QSize(50, 50) << QSize(50, 25);
        QTest::newRow("never larger than stored") << thumb << QSize(2000, 2000) << QSize(200, 100);
        QTest::newRow("garbage bytes are no picture") << QByteArray("\xFF\xD8\xFF\xE0 not a jpeg") << QSize(50, 50)
                                                      << QSize();
        QTest::newRow("no bytes are no picture") << QByteArray() << QSize(50, 50) << QSize();
        QTest::newRow("a JPEG cut after its header is no picture") << thumb.left(40) << QSize(50, 50) << QSize();
        QTest::newRow("larger than any stored cover is refused unread") << png << QSize(50, 50) << QSize();
    }
    void storedBytesDecodeOnlyWithinBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, atMost);
        QFETCH(QSize, decoded);
        const QImage image = decodeCover(bytes, atMost);
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    void theCoverFileIsCopiedWithTheCollection_data()
    {
        QTest::addColumn<bool>("coverFile");
        QTest::addColumn<QString>("coverPassword");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("covers");
        QTest::newRow("a report with covers reads them") << true << Password << true << true;
        QTest::newRow("a report without covers does not copy them") << true << Password << false << false;
        QTest::newRow("no cover file: reports as ever") << false << Password << true << false;
        QTest::newRow("a cover file of another password is left out") << true << "other" << true << false;
    }
    void theCoverFileIsCopiedWithTheCollection()
    {
        QFETCH(bool, coverFile);
        QFETCH(QString, coverPassword);
        QFETCH(bool, asked);
        QFETCH(bool, covers);
        CoveredCollection c(coverFile, coverPassword);
        const QString coverPath = ReportFile::coverPath(c.f.dbPath());
        QCOMPARE(coverPath, QDir(c.f.path()).filePath(QStringLiteral("NUDATA-covers.mdb")));
        const QByteArray before = coverFile ? nupia::test::fileHash(coverPath) : QByteArray();
        auto db = c.file().open(asked ? ReportFile::Covers::With : ReportFile::Covers::Without);
        QCOMPARE(ReportFile::hasCovers(*db), covers);
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 23);
        if (covers) {
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM covers.ジャケット")).toInt(), 3);
            QVERIFY_THROWS_EXCEPTION(nupia::db::DbError, db->exec(QStringLiteral("DELETE FROM covers.ジャケット")));
        }
        QVERIFY(QDir(ReportFile::copyFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        if (coverFile)
            QCOMPARE(nupia::test::fileHash(coverPath), before);
        QCOMPARE(QFileInfo::exists(coverPath), coverFile);
    }

    // A save of an album with its cover that has not committed is in
    // neither copy; once committed it is in both.
    void theCopiesHoldOneCommittedStateOfBothFiles()
    {
        CoveredCollection c;
        nupia::db::Database writer(c.f.dbPath(), Password);
        writer.exec(QStringLiteral("ATTACH DATABASE ?1 AS covers KEY ?2"),
                    {ReportFile::coverPath(c.f.dbPath()), Password});
        writer.begin();
        writer.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('保存中')"));
        const qint64 id = writer.lastInsertId();
        writer.exec(QStringLiteral("INSERT INTO covers.ジャケット (アルバムID, 画像, 縮小画像, 幅, 高さ, 出どころ, 更新日時) "
                                   "VALUES (?, ?, ?, 1, 1, '貼り付け', '2026-12-13 10:00:00')"),
                    {id, test::jpeg(Qt::green), test::jpeg(Qt::green)});
        const auto count = [&](nupia::db::Database& db) {
            return QStringLiteral("%1 %2").arg(
                db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt()).arg(
                db.scalar(QStringLiteral("SELECT count(*) FROM covers.ジャケット")).toInt());
        };
        QCOMPARE(count(*c.file().open(ReportFile::Covers::With)), QStringLiteral("23 3"));
        writer.commit();
        QCOMPARE(count(*c.file().open(ReportFile::Covers::With)), QStringLiteral("24 4"));
    }

    void coverSheetPrintsATileForEveryAlbum()
    {
        CoveredCollection c;
        notice::setHandler([](const notice::Call& call) {
            qWarning("message: %s", qPrintable(call.text));
            return QMessageBox::Ok;
        });
        ReportWindow w(c.file(), c.f.path());
        w.selectReport(ReportKind::CoverSheet);
        const QString pdf = QDir(c.f.path()).filePath(QStringLiteral("sheet/sheet.pdf"));
        QDir().mkpath(QFileInfo(pdf).absolutePath());
        QVERIFY(w.savePdf(pdf));
        notice::setHandler({});
        const QList<QImage> pages = pdfPages(pdf);
        QCOMPARE(pages.size(), 2); // 20 tiles a page
        // In the order of their IDs: 青い空 with its cover, Rock, "Live"
        // whose cover is garbage and 聴いてない盤 without one as plain frames.
        QVERIFY(isRed(at(pages[0], tileCentre(0), 20)));
        const QPointF frameTop(0, -240); // inside the frame, above its title
        for (int k : {1, 2}) {
            const QRgb inside = at(pages[0], tileCentre(k) + frameTop, 20);
            QVERIFY2(qGray(inside) > 220 && qGray(inside) < 252, qPrintable(QString::number(inside, 16)));
        }
        const QString text = test::pdfText(pdf);
        for (const char* shown : {"ジャケット一覧", "青い空", "山田太郎", "聴いてない盤", "佐藤花子", "盤20"})
            QVERIFY2(text.contains(QString::fromUtf8(shown)), shown);
        QVERIFY(!isRed(at(pages[1], tileCentre(0), 20)));

        // The printer gets the same pages.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString printed = QDir(c.f.path()).filePath(QStringLiteral("printed/printed.pdf"));
        QDir().mkpath(QFileInfo(printed).absolutePath());
        printer.setOutputFileName(printed);
        PdfOutput::print(*w.preview()->layoutPages(), printer);
        const QList<QImage> paper = pdfPages(printed);
        QCOMPARE(paper.size(), 2);
        QVERIFY(isRed(at(paper[0], tileCentre(0), 20)));
    }

    // The preview decodes covers only on a thread of its own: the page
    // painted at once is the empty place of the page, the covers follow.
    void thePreviewPaintsPagesWithCoversOffTheUiThread()
    {
        CoveredCollection c;
        ReportWindow w(c.file(), c.f.path());
        w.resize(900, 800);
        w.show();
        w.selectReport(ReportKind::CoverSheet);
        QVERIFY(w.showReport());
        QCOMPARE(redPixels(w.preview()->grab().toImage()), 0);
        QTRY_VERIFY(redPixels(w.preview()->grab().toImage()) > 100);
        w.preview()->setPage(1); // 盤18 … 盤20: no cover
        QTRY_VERIFY(redPixels(w.preview()->grab().toImage()) == 0);
        w.preview()->setPage(0);
        QTRY_VERIFY(redPixels(w.preview()->grab().toImage()) > 100);
    }

    void coverSheetFollowsTheChosenOrderAndSearch()
    {
        CoveredCollection c;
        ReportOptions o;
        o.sortBy = 1; // タイトル
        o.descending = true;
        auto layout = made(c.file(), ReportKind::CoverSheet, o);
        // 青い空 sorts last by its code points: first when descending.
        QVERIFY(isRed(page(*layout, 0).pixel((tileCentre(0) / 10).toPoint())));
        QCOMPARE(layout->document().sections.first().rows.cell(0, 1), QStringLiteral("青い空"));
        o.search = QStringLiteral("盤1");
        layout = made(c.file(), ReportKind::CoverSheet, o);
        QCOMPARE(layout->document().rowCount(), 11); // 盤1, 盤10 … 盤19
        QCOMPARE(layout->pageCount(), 1);
        o.search = QStringLiteral("%");
        layout = made(c.file(), ReportKind::CoverSheet, o);
        QCOMPARE(layout->document().sections.first().notes, QStringList{QStringLiteral("該当するアルバムはありません。")});
    }

    void collectionListShowsThumbnailsOnlyWhenAsked()
    {
        CoveredCollection c;
        CoveredCollection none(false);
        ReportOptions o;
        o.groupBy = ReportOptions::NoGroup;
        const auto plain = made(none.file(), ReportKind::CollectionList, o);
        const auto off = made(c.file(), ReportKind::CollectionList, o);
        o.thumbnails = true;
        const auto on = made(c.file(), ReportKind::CollectionList, o);
        // Off, the list is the list it always was.
        QCOMPARE(off->pageCount(), plain->pageCount());
        QCOMPARE(page(*off, 0), page(*plain, 0));
        QCOMPARE(redPixels(page(*off, 0)), 0);
        // On, 青い空 has its thumbnail; nothing else is red, and CSV stays as it was.
        QVERIFY(redPixels(page(*on, 0)) > 100);
        QCOMPARE(on->document().toCsv(), off->document().toCsv());
        QCOMPARE(on->document().sections.first().columns.first().title, QStringLiteral("ジャケット"));
        QCOMPARE(on->document().sections.first().rows.cell(0, 0), QStringLiteral("1"));
        QCOMPARE(on->document().sections.first().rows.cell(2, 0), QString()); // 聴いてない盤: none
        // The same choice without a cover file prints no picture and fails nothing.
        const auto onWithout = made(none.file(), ReportKind::CollectionList, o);
        QCOMPARE(redPixels(page(*onWithout, 0)), 0);
    }

    void albumDetailPrintsTheCoverWhereThereIsOne()
    {
        CoveredCollection c;
        CoveredCollection none(false);
        ReportOptions o;
        o.scope = ReportOptions::AllAlbums;
        const auto with = made(c.file(), ReportKind::AlbumDetail, o);
        const auto without = made(none.file(), ReportKind::AlbumDetail, o);
        QList<qint64> covers;
        for (const Section& s : with->document().sections)
            if (s.heading == QStringLiteral("青い空") || s.heading == QStringLiteral("Rock, \"Live\"")
                || s.heading == QStringLiteral("聴いてない盤"))
                covers << s.cover;
        QCOMPARE(covers, (QList<qint64>{1, 2, 0}));
        // One album a page: 青い空 with its cover, Rock, "Live" with a frame
        // for the cover it cannot read, 聴いてない盤 exactly as without covers.
        QCOMPARE(with->pageCount(), without->pageCount());
        QVERIFY(redPixels(page(*with, 0)) > 1000);
        QCOMPARE(redPixels(page(*without, 0)), 0);
        QVERIFY(page(*with, 1) != page(*without, 1));
        QCOMPARE(redPixels(page(*with, 1)), 0);
        QCOMPARE(page(*with, 2), page(*without, 2));
        // And on paper.
        const QString pdf = QDir(c.f.path()).filePath(QStringLiteral("detail/detail.pdf"));
        QDir().mkpath(QFileInfo(pdf).absolutePath());
        PdfOutput::save(*with, pdf);
        const QList<QImage> pages = pdfPages(pdf);
        QCOMPARE(pages.size(), with->pageCount());
        QVERIFY(redPixels(pages[0]) > 100);
        QVERIFY(test::pdfText(pdf).contains(QStringLiteral("（ジャケット画像を読めません）")));
    }
};

NUPIA_TEST_MAIN(Test_report_covers)
#include "tst_report_covers.moc"
