/*
 * Drives the main menu window CD_MAIN the way a user does and checks captions, single instances of
 * the windows it opens, the order of closing, help, the version dialog and the start of the report
 * program. press() clicks a button, clicks an item on the menu bar, or triggers an item that sits
 * inside one of the bar's menus. CloseLog records closes from FormEvents::unloaded and from the
 * help viewer's Close event. visibleWindows() and windowsNamed() look at the top-level widgets.
 * cleanup() closes every window and resets ZEBOKAMA after each test row, so each row starts from a
 * fresh menu.
 */
#include "support/TestSupport.h"

#include "app/CD_MAIN.h"
#include "app/AppSetup.h"
#include "app/NU_VER.h"
#include "windows/HelpViewer.h"
#include "app/ReportLauncher.h"
#include "app/ZEBOKAMA.h"
#include "windows/registration/CD_WRITE.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QFontInfo>
#include <QPushButton>
#include <QTextBrowser>

using namespace nupia;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

namespace {

// The name CloseLog writes for the help viewer. It differs from the viewer's objectName,
// "HELP_VIEWER", which is what visibleWindows() reports.
const QString HelpViewerName = QStringLiteral("help viewer");

// Every window that closes, in order: the program's windows as they unload,
// and the help viewer when it is closed.
class CloseLog : public QObject {
public:
    CloseLog()
    {
        // The connection's context is the log itself, so nothing is recorded after the log is
        // destroyed.
        connect(FormEvents::instance(), &FormEvents::unloaded, this, [this](const QString& name) { order << name; });
    }
    void watch(QWidget* helpViewer) { helpViewer->installEventFilter(this); }
    QStringList order;

protected:
    // Records the close when the event reaches the filter, before the viewer handles it. Returning
    // false lets the viewer still receive the event.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            order << HelpViewerName;
        return false;
    }
};

// Sorted by name so that a comparison does not depend on the order in which the windows were
// created. Hidden top-level widgets are left out.
QStringList visibleWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names << w->objectName();
    }
    names.sort();
    return names;
}

// Counts hidden widgets too, so a second instance is caught even when it is not shown.
int windowsNamed(const QString& name)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == name;
    return n;
}

// A failed open marks the test as failed, but QVERIFY returns only from this helper.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class Test_main_menu : public QObject {
    Q_OBJECT

    CD_MAIN* showMenu()
    {
        auto* menu = Form::show<CD_MAIN>();
        // Makes the menu the active window so that key clicks such as F1 reach it.
        QApplication::setActiveWindow(menu);
        return menu;
    }

    // Presses a control of the main menu as the user does: a click on a button
    // or on the item of the menu bar.
    static void press(CD_MAIN* menu, const QString& control)
    {
        // Buttons are looked up first. Any other name must be a QAction, and the menu bar must
        // exist.
        if (auto* button = menu->findChild<QPushButton*>(control)) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        auto* action = menu->findChild<QAction*>(control);
        auto* bar = menu->findChild<QMenuBar*>();
        QVERIFY2(action && bar, qPrintable(control));
        // An item of one of the bar's menus (取り込み): chosen in its menu.
        if (bar->actionGeometry(action).isEmpty()) {
            action->trigger();
            return;
        }
        // Clicks the centre of the item's rectangle on the bar.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    }

private slots:
    // Qt's own buttons speak Japanese, and the named faces map onto IPA fonts.
    void qtSpeaksJapaneseWithIpaFaces()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("選択表示"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        // The texts only need to start with the Japanese words, so anything after them, such as a
        // mnemonic, does not matter.
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
        // QFontInfo reports the family actually resolved, so this checks the substitution and not
        // just the requested name.
        QCOMPARE(QFontInfo(QFont(QStringLiteral("ＭＳ Ｐゴシック"))).family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(QFontInfo(QFont(QStringLiteral("ＭＳ Ｐ明朝"))).family(), QStringLiteral("IPAPMincho"));
    }

    void cleanup()
    {
        test::closeAllWindows();
        ZEBOKAMA::resetState();
    }

    void controlCaptions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        QTest::newRow("album registration") << "Command1" << "音楽コレクション登録";
        QTest::newRow("browse, modify and listening dates")
            << "Command2" << "音楽コレクション表示／音楽コレクション修正 ／視聴日登録";
        QTest::newRow("song-title search") << "Command4" << "曲名検索";
        QTest::newRow("ranking") << "Command3" << "視聴ランキング表示";
        QTest::newRow("all listening dates") << "Command7" << "全ての視聴日";
        QTest::newRow("print") << "Command6" << "印刷";
        QTest::newRow("security") << "Command8" << "セキュリティ";
        QTest::newRow("quit") << "Command5" << "終了";
        QTest::newRow("help menu item") << "HELP_PRN" << "ヘルプ（&H）";
        QTest::newRow("version menu item") << "ON_VER" << "ﾊﾞｰｼﾞｮﾝ情報（&A）";
        QTest::newRow("import menu item") << "IMPORT" << "取り込み（&I）";
        QTest::newRow("recorded plays menu item") << "PLAYS" << "再生の記録...";
        QTest::newRow("library menu item") << "LIBRARY" << "ライブラリ（&L）";
    }

    void controlCaptions()
    {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        TempProgramFolder folder;
        auto* menu = showMenu();
        QCOMPARE(menu->windowTitle(), QStringLiteral("ヌーピア"));
        // A control name may name a button or a menu action. A name that matches neither fails the
        // row.
        if (auto* button = menu->findChild<QPushButton*>(control))
            QCOMPARE(button->text(), caption);
        else if (auto* action = menu->findChild<QAction*>(control))
            QCOMPARE(action->text(), caption);
        else
            QFAIL("no such control");
    }

    void windowOpensOnceAndComesBackFromMinimised_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("window");
        QTest::newRow("album registration") << "Command1" << "CD_WRITE";
        QTest::newRow("version dialog") << "ON_VER" << "NU_VER";
        QTest::newRow("import window") << "IMPORT" << "CD_TORIKOMI";
        QTest::newRow("recorded plays window") << "PLAYS" << "CD_SAISEI";
        QTest::newRow("library window") << "LIBRARY" << "CD_LIBRARY";
    }

    void windowOpensOnceAndComesBackFromMinimised()
    {
        QFETCH(QString, control);
        QFETCH(QString, window);
        TempProgramFolder folder;
        MessageRecorder messages;
        auto* menu = showMenu();

        press(menu, control);
        QPointer<Form> first = Form::find(window);
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // Minimising first makes the second press responsible for restoring the window.
        first->setWindowState(Qt::WindowMinimized);

        press(menu, control);
        // The same object must come back. windowsNamed() counts hidden windows too, so it also
        // catches a second instance that was never shown.
        QCOMPARE(Form::find(window), first.data());
        QCOMPARE(windowsNamed(window), 1);
        QVERIFY(first->isVisible());
        QVERIFY(!(first->windowState() & Qt::WindowMinimized));
        QStringList both{QStringLiteral("CD_MAIN"), window};
        both.sort(); // as visibleWindows() lists them
        QCOMPARE(visibleWindows(), both);
    }

    void closingMainMenuClosesEverything_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("othersOpen");
        QTest::addColumn<QStringList>("order");

        // The expected order of closing: help viewer, album window, menu, version dialog. This
        // differs from the order of opening used below, which is help, version, album.
        const QStringList all{HelpViewerName, QStringLiteral("CD_WRITE"), QStringLiteral("CD_MAIN"),
                              QStringLiteral("NU_VER")};
        QTest::newRow("終了 closes help, album window, menu, then version dialog") << "Command5" << true << all;
        QTest::newRow("closing the window closes the same") << "close" << true << all;
        QTest::newRow("終了 with nothing else open") << "Command5" << false
                                                      << QStringList{QStringLiteral("CD_MAIN")};
    }

    void closingMainMenuClosesEverything()
    {
        QFETCH(QString, how);
        QFETCH(bool, othersOpen);
        QFETCH(QStringList, order);
        TempProgramFolder folder;
        MessageRecorder messages;
        auto* menu = showMenu();
        if (othersOpen) {
            // Opened in an order unlike the order of closing.
            press(menu, QStringLiteral("HELP_PRN"));
            press(menu, QStringLiteral("ON_VER"));
            press(menu, QStringLiteral("Command1"));
            QCOMPARE(visibleWindows(), (QStringList{QStringLiteral("CD_MAIN"), QStringLiteral("CD_WRITE"),
                                                    QStringLiteral("HELP_VIEWER"), QStringLiteral("NU_VER")}));
        }
        // The log is created after the other windows are opened, so only the closes caused below
        // are recorded.
        CloseLog log;
        // There is a viewer to watch only when help was opened.
        if (HelpViewer::window())
            log.watch(HelpViewer::window());

        if (how == QLatin1String("close"))
            menu->close();
        else
            press(menu, how);

        QCOMPARE(log.order, order);
        QCOMPARE(visibleWindows(), QStringList());
        for (const char* name : {"CD_MAIN", "CD_WRITE", "NU_VER"})
            QVERIFY2(!Form::find(QLatin1String(name)), name);
        // Closing everything must not raise any message box, for example one about unsaved data.
        QVERIFY(messages.calls.isEmpty());
    }

    void helpOpensAtMainMenuTopic_data()
    {
        QTest::addColumn<bool>("withF1");
        QTest::newRow("help menu item") << false;
        QTest::newRow("F1 key") << true;
    }

    void helpOpensAtMainMenuTopic()
    {
        QFETCH(bool, withF1);
        TempProgramFolder folder;
        // The help file has an anchor named CD_MAIN. The checks below show that the viewer opened
        // at that anchor and rendered its text.
        writeFile(QDir(folder.path()).filePath(QStringLiteral("NUPIA.HLP")),
                  "<html><body><h1>目次</h1><p><a name=\"CD_MAIN\"></a>メインメニューの使い方</p></body></html>");
        auto* menu = showMenu();
        QVERIFY(!HelpViewer::window());

        if (withF1)
            QTest::keyClick(menu, Qt::Key_F1);
        else
            press(menu, QStringLiteral("HELP_PRN"));

        QVERIFY(HelpViewer::window());
        QVERIFY(HelpViewer::window()->isVisible());
        QCOMPARE(HelpViewer::topic(), QStringLiteral("CD_MAIN"));
        QVERIFY(HelpViewer::window()->toPlainText().contains(QStringLiteral("メインメニューの使い方")));
    }

    void versionDialog()
    {
        TempProgramFolder folder;
        auto* menu = showMenu();
        // Moves the menu to a known place, so that the check of the dialog's position is measured
        // from it.
        menu->move(300, 400);

        press(menu, QStringLiteral("ON_VER"));

        QPointer<NU_VER> dialog = Form::instance<NU_VER>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("ヌーピアのﾊﾞｰｼﾞｮﾝ情報"));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("ヌーピア　Ｖｅｒｓｉｏｎ　２．０１"));
        // The program's icon, drawn from its SVG file: a missing image plugin
        // or resource leaves the picture empty.
        auto* image = dialog->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image);
        const QImage picture = image->pixmap().toImage();
        QVERIFY(!picture.isNull());
        // The label must hold the program icon rendered at the label's own size, and not some
        // other picture.
        QCOMPARE(picture, programIcon().pixmap(image->size()).toImage());
        // The centre pixel must not be fully transparent. This catches a pixmap that has the right
        // size but nothing drawn in it.
        QVERIFY(qAlpha(picture.pixel(picture.rect().center())) > 0);
        QCOMPARE(dialog->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
        // It sits directly above the main menu.
        QCOMPARE(dialog->frameGeometry().left(), menu->frameGeometry().left());
        // QRect::bottom() is top + height − 1, so bottom + 1 equals the menu's top exactly when
        // the frames touch. For example, with the menu's frame top at 400, a dialog 200 high has
        // its frame at 200 to 399.
        QCOMPARE(dialog->frameGeometry().bottom() + 1, menu->frameGeometry().top());

        CloseLog log;
        // Closing the dialog unloads only NU_VER, and the menu stays.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
        QCOMPARE(log.order, QStringList{QStringLiteral("NU_VER")});
        QVERIFY(!Form::instance<NU_VER>());
        QCOMPARE(visibleWindows(), QStringList{QStringLiteral("CD_MAIN")});
    }

    void printWithoutReportProgramSaysWhereItLooked_data()
    {
        QTest::addColumn<bool>("folderOfThatName");
        QTest::newRow("report program missing") << false;
        QTest::newRow("only a folder of that name") << true;
    }

    void printWithoutReportProgramSaysWhereItLooked()
    {
        QFETCH(bool, folderOfThatName);
        TempProgramFolder folder;
        // A folder bearing the program's name must get the same message as a missing program.
        if (folderOfThatName)
            QVERIFY(QDir(folder.path()).mkdir(ReportLauncher::programName()));
        MessageRecorder messages;
        auto* menu = showMenu();

        press(menu, QStringLiteral("Command6"));

        QCOMPARE(messages.calls.size(), 1);
        // The message names the folder in the platform's native separators.
        QCOMPARE(messages.calls[0].text,
                 QStringLiteral("ぜぼかデータベースレポートが\r\n『") + QDir::toNativeSeparators(folder.path())
                     + QStringLiteral("』\r\nディレクトリにインストールされていません。\r\n"
                                      "詳しくは、ヘルプを参照して下さい。"));
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::Exclamation);
        QCOMPARE(visibleWindows(), QStringList{QStringLiteral("CD_MAIN")});
    }

    // Found but not startable: the owner is told, not left with nothing.
    void printWithAReportProgramThatDoesNotStart()
    {
        TempProgramFolder folder;
        const QString program = QDir(folder.path()).filePath(ReportLauncher::programName());
        writeFile(program, "not a program");
        // Read and write permission only, with no execute bit, so the file exists but cannot be
        // started.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        MessageRecorder messages;
        auto* menu = showMenu();

        press(menu, QStringLiteral("Command6"));

        QCOMPARE(messages.texts(), QStringList{QStringLiteral("ぜぼかデータベースレポートを起動出来ませんでした。")});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::Exclamation);
    }

    void printHandsThePasswordToTheReportProgramOnAPipe_data()
    {
        QTest::addColumn<QString>("passwordAtOpen");
        QTest::addColumn<QString>("passwordAtPrint");
        QTest::newRow("password of the run") << "secret" << "secret";
        QTest::newRow("no password") << "" << "";
        QTest::newRow("password with blanks and shell characters") << "pa ss;$HOME 'x'" << "pa ss;$HOME 'x'";
        // The password is changed after the menu has opened. The report program must receive the
        // value at the time of the press.
        QTest::newRow("password changed after the menu opened") << "old" << "new";
    }

    void printHandsThePasswordToTheReportProgramOnAPipe()
    {
#ifdef Q_OS_WIN
        // Skipped on Windows because the report program used here is a shell script.
        QSKIP("the stand-in report program is a shell script");
#endif
        QFETCH(QString, passwordAtOpen);
        QFETCH(QString, passwordAtPrint);
        TempProgramFolder folder(passwordAtOpen);
        const QDir app(folder.path());
        const QString out = app.filePath(QStringLiteral("report.out"));
        // Writes what it was given (the password read from the pipe its
        // arguments name), then moves the file into place in one step.
        const QByteArray script = QByteArray("#!/bin/sh\n"
                                             "out=\"$(dirname \"$0\")/report.out\"\n"
                                             "{\n"
                                             "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                             "  if [ \"$1\" = ")
            + ReportLauncher::PasswordFdOption
            + " ]; then printf 'password=%s\\n' \"$(cat <&\"$2\")\"; else echo 'no password pipe'; fi\n"
              "} > \"$out.part\"\n"
              "mv \"$out.part\" \"$out\"\n";
        const QString program = app.filePath(ReportLauncher::programName());
        writeFile(program, script);
        // Adds the owner's execute bit so that the script can be started.
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        MessageRecorder messages;
        auto* menu = showMenu();
        // The password the print should hand on is set after the menu is shown, as a change during
        // the run would set it.
        ZEBOKAMA::DB_PAS = passwordAtPrint;

        press(menu, QStringLiteral("Command6"));

        QVERIFY(messages.calls.isEmpty());
        // The program is started without waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 30000);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("password=") + passwordAtPrint), qPrintable(lines.join(" | ")));
        // No command-line argument may contain the password, because it must travel only through
        // the pipe. The check is skipped for an empty password, which every string contains.
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("arg=")) && !passwordAtPrint.isEmpty())
                QVERIFY2(!line.contains(passwordAtPrint), qPrintable(line));
        }
    }
};

NUPIA_TEST_MAIN(Test_main_menu)
#include "tst_main_menu.moc"
