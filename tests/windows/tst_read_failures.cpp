/*
 * Checks that a read meeting a file held exclusively by another process is told with the in-use
 * message and never shown as an empty collection. One test opens each reading window while the
 * holder runs, the other starts the holder after the browse window has loaded and then triggers
 * its search, show-all and sort reads. A holder started by test::startHolder keeps the file until
 * its input is closed, and cleanup closes windows and resets ZEBOKAMA state between rows.
 */
#include "support/Collection.h"
#include "support/TestSupport.h"
#include "security/ChildProcess.h"

#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/browse/CD_SAKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/browse/LookupList.h"
#include "windows/listening/CD_CICYO.h"
#include "windows/ranking/CD_RUNKI.h"
#include "windows/registration/CD_WRITE.h"

#include <QHeaderView>
#include <QProcess>

using namespace nupia;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

namespace {

// The text every refused read must show, under the same caption and exclamation icon.
const QString InUse = QStringLiteral("データベースファイル（NUDATA.mdb）は他のプログラムが使用中です。\r\n"
                                     "しばらくしてからもう一度やり直して下さい。");

void showWindow(const QString& name)
{
    // Each data row names a window; any name not listed opens CD_WRITE.
    if (name == QLatin1String("CD_TOURO"))
        Form::show<CD_TOURO>();
    else if (name == QLatin1String("CD_SAKYO"))
        Form::show<CD_SAKYO>();
    else if (name == QLatin1String("CD_CICYO"))
        Form::show<CD_CICYO>();
    else if (name == QLatin1String("CD_RUNKI"))
        Form::show<CD_RUNKI>();
    else
        Form::show<CD_WRITE>();
}

} // namespace

// A read that fails is told, never shown as an empty collection.
class Test_read_failures : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        test::closeAllWindows();
        ZEBOKAMA::resetState();
    }

    void fileInUseAtLoadIsTold_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"CD_TOURO", "CD_SAKYO", "CD_CICYO", "CD_RUNKI", "CD_WRITE"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void fileInUseAtLoadIsTold()
    {
        QFETCH(QString, window);
        TempProgramFolder folder;
        // A selected album is set so windows that open on a selection have one to read.
        ZEBOKAMA::SEL_ID = test::addAlbum(folder, QStringLiteral("一枚"));
        ZEBOKAMA::SEL_TITLE = QStringLiteral("一枚");
        QProcess other;
        // The holder starts before the window, so the window's first read already meets the lock.
        QVERIFY(test::startHolder(other, folder.dbPath(), QString(), 0, true));
        MessageRecorder messages;

        showWindow(window);

        QCOMPARE(messages.texts(), QStringList{InUse});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("ヌーピア"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::Exclamation);
        // Not opened at all rather than opened empty.
        QVERIFY(!Form::find(window) || !Form::find(window)->isVisible());
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());
    }

    // The browse window's own reads: search, 全データ表示 and a sort.
    void fileInUseAtABrowseReadIsTold_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("検索開始") << QStringLiteral("search");
        QTest::newRow("全データ表示") << QStringLiteral("all");
        QTest::newRow("sort by a column") << QStringLiteral("sort");
    }

    void fileInUseAtABrowseReadIsTold()
    {
        QFETCH(QString, action);
        TempProgramFolder folder;
        test::addAlbum(folder, QStringLiteral("一枚"));
        test::addAlbum(folder, QStringLiteral("二枚"));
        MessageRecorder messages;
        // The window loads before the holder starts, so only the later read meets the lock.
        auto* w = Form::show<CD_TOURO>();
        QVERIFY(messages.calls.isEmpty());
        w->DBCombo1->setEditText(QStringLiteral("一枚"));
        QProcess other;
        QVERIFY(test::startHolder(other, folder.dbPath(), QString(), 0, true));

        if (action == QLatin1String("search"))
            test::click(w, "Command2");
        else if (action == QLatin1String("all"))
            test::click(w, "Command8");
        else
            emit w->DBGrid1->horizontalHeader()->sectionClicked(1);

        QCOMPARE(messages.texts(), QStringList{InUse});
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());
    }
};

NUPIA_TEST_MAIN(Test_read_failures)
#include "tst_read_failures.moc"
