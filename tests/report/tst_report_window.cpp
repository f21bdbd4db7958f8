/*
 * Drives ReportWindow through its public calls: choosing and showing each report, saving PDF, CSV
 * and the table export, telling failures, cancelling and F1 help. Notices replaces the program's
 * message boxes with a handler that records each call and answers it, so tests assert on exactly
 * which messages appeared. SmallCollectionWindow builds the folder, fills it, installs the notices
 * and then opens the window, in that order. cleanup closes every window after each test so none
 * carries over.
 */
#include "ReportFixture.h"
#include "report/Csv.h"
#include "report/HelpTopic.h"
#include "report/Notice.h"
#include "report/PageLayout.h"
#include "report/PagePreview.h"
#include "report/ReportOptionsPanel.h"
#include "report/ReportWindow.h"
#include "report/TableExport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QTextBrowser>
#include <atomic>

using namespace zurazado;
using nupia::test::TempProgramFolder;

namespace {

// Records the report program's message boxes and answers them.
struct Notices {
    QList<notice::Call> calls;
    Notices()
    {
        // Any box offering Yes is answered Yes and every other one Ok, so confirmations go ahead
        // without a real dialog.
        notice::setHandler([this](const notice::Call& c) {
            calls << c;
            return (c.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    // Clearing the handler matters because the lambda captures this; a later message would
    // otherwise reach a destroyed object.
    ~Notices() { notice::setHandler({}); }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& c : calls)
            t << c.text;
        return t;
    }
};

// The window over the small collection, its messages recorded.
struct SmallCollectionWindow {
    TempProgramFolder f;
    // Members are built in declaration order; the comma expression runs the fill after the folder
    // exists and before the notices and window, so the window opens a filled file.
    bool filled = (test::fillSmallCollection(f), true);
    Notices notices;
    ReportWindow w{ReportFile(f.dbPath(), QString()), f.path()};
};

} // namespace

class Test_report_window : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { nupia::test::closeAllWindows(); }

    // The windows' icon is the menu entry's SVG, drawn by Qt's SVG plugin.
    void programIconIsTheMenuEntrysFile()
    {
        // The icon compiled into the resources must be byte-identical to the desktop file, and
        // drawn at 32 pixels it must give a non-null image whose centre pixel is not fully
        // transparent.
        QFile resource(QStringLiteral(":/icons/zurazado.svg"));
        QFile installed(QStringLiteral(NUPIA_SOURCE_DIR "/resources/desktop/zurazado.svg"));
        QVERIFY(resource.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
        QCOMPARE(resource.readAll(), installed.readAll());
        const QImage picture = QIcon(resource.fileName()).pixmap(32).toImage();
        QVERIFY(!picture.isNull());
        QVERIFY(qAlpha(picture.pixel(16, 16)) > 0);
    }

    void windowShowsEachReportAndKeepsTheFileUntouched()
    {
        TempProgramFolder f(QStringLiteral("secret"));
        test::fillSmallCollection(f);
        const QByteArray before = nupia::test::fileHash(f.dbPath());
        Notices notices;
        ReportWindow w(ReportFile(f.dbPath(), QStringLiteral("secret")), f.path());
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("ぜぼかデータベースレポート"));
        auto* year = nupia::test::child<QComboBox>(&w, "Year");
        QCOMPARE(year->count(), 3); // every year, 2001, 2002
        QCOMPARE(year->itemText(1), QStringLiteral("2001年"));
        // Album 1 is set so the album detail report has an album to show.
        nupia::test::child<QLineEdit>(&w, "AlbumId")->setText(QStringLiteral("1"));
        for (ReportKind k : ReportBuilder::kinds()) {
            w.selectReport(k);
            QVERIFY2(w.showReport(), qPrintable(ReportBuilder::title(k)));
            QVERIFY(w.preview()->layoutPages()->pageCount() >= 1);
            QCOMPARE(nupia::test::child<QLabel>(&w, "PageNumber")->text(),
                     QStringLiteral("1 / %1 ページ").arg(w.preview()->layoutPages()->pageCount()));
            w.grab(); // paints the first page
        }
        QVERIFY(notices.calls.isEmpty());
        // No message may have appeared, and the file's bytes must be as before although every
        // report was read.
        QCOMPARE(nupia::test::fileHash(f.dbPath()), before);
    }

    void savesPdfCsvAndEveryTable()
    {
        TempProgramFolder f;
        test::fillSmallCollection(f);
        Notices notices;
        ReportWindow w(ReportFile(f.dbPath(), QString()), f.path());
        QTemporaryDir out;
        w.selectReport(ReportKind::YearRanking);
        QVERIFY(w.savePdf(out.filePath(QStringLiteral("r.pdf"))));
        QVERIFY(test::pdfText(out.filePath(QStringLiteral("r.pdf"))).contains(QStringLiteral("年間ランキング")));
        QVERIFY(w.saveCsv(out.filePath(QStringLiteral("r.csv"))));
        QFile csv(out.filePath(QStringLiteral("r.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The CSV starts with the UTF-8 byte order mark, then the ranking's header row.
        QVERIFY(csv.readAll().startsWith("\xEF\xBB\xBF期間,順位,回数,タイトル"));
        QVERIFY(w.exportAll(out.path()));
        for (const QString& name : TableExport::fileNames())
            QVERIFY(QFile::exists(out.filePath(name)));
        QVERIFY(notices.calls.isEmpty());
    }

    void albumDetailWantsAnAlbumAndSavesCsv()
    {
        SmallCollectionWindow opened;
        ReportWindow& w = opened.w;
        const Notices& notices = opened.notices;
        w.selectReport(ReportKind::AlbumDetail);
        // The CSV button stays enabled for album detail before an album is entered; showing
        // without one is refused with a single エラー notice.
        QVERIFY(nupia::test::child<QWidget>(&w, "CsvButton")->isEnabled());
        QVERIFY(!w.showReport());
        QCOMPARE(notices.texts(), QStringList{QStringLiteral("アルバムIDを入力して下さい。")});
        QCOMPARE(notices.calls[0].caption, QStringLiteral("エラー"));

        nupia::test::child<QLineEdit>(&w, "AlbumId")->setText(QStringLiteral("1"));
        QTemporaryDir out;
        QVERIFY(w.saveCsv(out.filePath(QStringLiteral("album.csv"))));
        QFile file(out.filePath(QStringLiteral("album.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        // The expected CSV lists the album's fields, its three tracks and its three dates, each
        // block closed by an empty row; empty cells are fields the fixture leaves blank.
        const QList<QStringList> want = {
            {"青い空"}, {"項目", "内容"}, {"アルバムID", "1"}, {"タイトル", "青い空"}, {"ｱｰﾃｨｽﾄﾒｲ", ""},
            {"アーティスト名", "山田太郎"}, {"ジャンル", "ポップ"}, {"レーベル", "ソニー"}, {"リリース日", ""},
            {"収録メディア", "CD"}, {"収録曲数", ""}, {"購入日", "2001/4/1"}, {"購入価格", "3000"},
            {"備考", "帯付き"}, {""},
            {"収録曲（3曲）"}, {"曲順", "収録曲", "コメント"}, {"1", "はじまり", ""}, {"2", "まんなか", ""},
            {"10", "おわり", "ボーナス"}, {""},
            {"視聴日（3回）"}, {"視聴日", "メモ"}, {"2001/04/10", "最高の一枚"}, {"2001/05/01", ""}, {"2002/01/02", ""}};
        QCOMPARE(csv::parse(data), want);
        QCOMPARE(notices.calls.size(), 1);
    }

    void failuresAreToldNotCrashed()
    {
        TempProgramFolder f;
        test::fillSmallCollection(f);
        Notices notices;
        ReportWindow w(ReportFile(f.dbPath(), QString()), f.path());
        // A missing directory makes the PDF save fail with one message that names the file.
        QVERIFY(!w.savePdf(QDir(f.path()).filePath(QStringLiteral("no/such/dir/r.pdf"))));
        QCOMPARE(notices.calls.size(), 1);
        QVERIFY(notices.calls[0].text.startsWith(QStringLiteral("ファイルに保存できませんでした。\r\n『")));
        // The file goes away while the window is open.
        QVERIFY(QFile::remove(f.dbPath()));
        // With the file deleted, showing a report fails with a second, different message instead
        // of an exception reaching the test.
        QVERIFY(!w.showReport());
        QCOMPARE(notices.calls.size(), 2);
        QVERIFY(notices.calls[1].text.startsWith(QStringLiteral("データベースを読めませんでした。\r\n")));
    }

    void cancelLeavesThePreviousPages()
    {
        TempProgramFolder f;
        test::fillSmallCollection(f);
        Notices notices;
        ReportWindow w(ReportFile(f.dbPath(), QString()), f.path());
        QVERIFY(w.showReport());
        const auto shown = w.preview()->layoutPages();
        // A progress hook that answers false cancels the reading at its first report of progress.
        w.setProgressHook([](qint64, qint64) { return false; });
        w.selectReport(ReportKind::ListeningLog);
        QVERIFY(!w.showReport());
        // The same layout pointer stays in the preview and the window is enabled again; cancelling
        // tells nothing.
        QCOMPARE(w.preview()->layoutPages(), shown);
        QVERIFY(w.isEnabled());
        QVERIFY(notices.calls.isEmpty());
    }

    void windowAnswersAndCancelsWhileAReportIsRead()
    {
        SmallCollectionWindow opened;
        ReportWindow& w = opened.w;
        const Notices& notices = opened.notices;
        QVERIFY(w.showReport());
        const auto shown = w.preview()->layoutPages();
        // The report's reading waits until the window has answered a timer
        // and cancelled through its progress dialog; a window that read on
        // its own thread could do neither until the reading ended.
        std::atomic<bool> release{false};
        std::atomic<bool> stuck{false};
        // The hook holds the reading for up to 10 seconds until release is set; stuck records
        // whether the timeout let it go instead.
        w.setProgressHook([&](qint64, qint64) {
            QElapsedTimer waited;
            waited.start();
            while (!release && waited.elapsed() < 10000)
                QThread::msleep(1);
            stuck = !release;
            return true;
        });
        bool answered = false;
        // Queued with no delay, this can only run if showReport keeps handling events while the
        // hook is blocked; it then cancels through the progress dialog's own signal.
        QTimer::singleShot(0, &w, [&] {
            answered = true;
            auto* progress = w.findChild<QProgressDialog*>();
            QVERIFY(progress);
            emit progress->canceled(); // as its button does
        });
        w.selectReport(ReportKind::ListeningLog);
        QElapsedTimer took;
        took.start();
        QVERIFY(!w.showReport());
        // Returning well under the hook's 10 seconds shows the cancel took effect without waiting
        // for the held reading.
        QVERIFY(took.elapsed() < 5000);
        QVERIFY(answered);
        QCOMPARE(w.preview()->layoutPages(), shown); // back at once, the reading still held
        release = true;
        w.setProgressHook({});
        QVERIFY(w.showReport());
        QCOMPARE(w.preview()->layoutPages()->document().title, QStringLiteral("視聴記録"));
        QVERIFY(!stuck);
        QVERIFY(notices.calls.isEmpty());
    }

    void choosingAReportShowsIt()
    {
        SmallCollectionWindow opened;
        ReportWindow& w = opened.w;
        const Notices& notices = opened.notices;
        w.show();
        // Showing the window starts the default report from the event queue, so QTRY waits until
        // the collection list is laid out to the end.
        QTRY_VERIFY(w.preview()->layoutPages() && w.preview()->layoutPages()->finished());
        QCOMPARE(w.preview()->layoutPages()->document().title, QStringLiteral("コレクション一覧"));
        w.selectReport(ReportKind::YearRanking);
        QTRY_COMPARE(w.preview()->layoutPages()->document().title, QStringLiteral("年間ランキング"));
        QTRY_VERIFY(w.preview()->layoutPages()->finished());
        QVERIFY(nupia::test::child<QComboBox>(&w, "Year")->isVisible());
        // One that still needs an album waits for 表示, without a message.
        const auto ranking = w.preview()->layoutPages();
        // Album detail with no album entered must neither replace the ranking's pages nor show a
        // message.
        w.selectReport(ReportKind::AlbumDetail);
        QCoreApplication::processEvents(); // the choice is acted on from the event queue
        QCOMPARE(w.preview()->layoutPages(), ranking);
        QVERIFY(notices.calls.isEmpty());
    }

    void f1ShowsTheReportTopic()
    {
        TempProgramFolder f;
        // The help file is copied into the program folder that is handed to the window.
        QVERIFY(QFile::copy(QStringLiteral(NUPIA_SOURCE_DIR "/resources/NUPIA.HLP"), QDir(f.path()).filePath("NUPIA.HLP")));
        Notices notices;
        ReportWindow w(ReportFile(f.dbPath(), QString()), f.path());
        w.show();
        QVERIFY(nupia::test::activate(&w));
        QTest::keyClick(&w, Qt::Key_F1);
        // F1 must open the help viewer as a QTextBrowser whose page contains the text ZURAZADO.
        auto* viewer = qobject_cast<QTextBrowser*>(HelpTopic::viewer());
        QVERIFY(viewer);
        QVERIFY(viewer->toHtml().contains(QStringLiteral("ZURAZADO")));
        QVERIFY(notices.calls.isEmpty());
    }
};

NUPIA_TEST_MAIN(Test_report_window)
#include "tst_report_window.moc"
