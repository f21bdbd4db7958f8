// What only a real X server with a window manager shows: a window becoming
// active again when its message box closes, the close box (the window
// manager's close), and focus moving between windows. Message boxes here are
// real boxes, answered by clicking their buttons once they are on screen.
// Run through run_desktop.sh, which starts Xvfb and openbox.
#include "support/Session.h"
#include "support/TestSupport.h"
#include "support/Typing.h"

#include "app/CD_MAIN.h"
#include "app/ReportLauncher.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/browse/CD_ALLCICYO.h"
#include "windows/browse/CD_SAKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/listening/CD_CICYO.h"
#include "windows/ranking/CD_RUNKI.h"
#include "windows/registration/CD_KYOKU.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>

using namespace nupia;
using test::TempProgramFolder;

namespace {

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString xdotoolOutput(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(20000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// The first visible window that `xdotool search` finds, once there is one.
QString visibleWindow(const QStringList& criteria)
{
    return xdotoolOutput(QStringList{QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible")}
                         + criteria)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .value(0);
}

bool installTo(const QString& prefix)
{
    QProcess install;
    install.start(QStringLiteral(NUPIA_CMAKE), {"--install", QStringLiteral(NUPIA_BUILD_DIR), "--prefix", prefix});
    return install.waitForFinished(120000) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

// Asks the window manager to make the window active, as a click on it does.
bool wmActivate(QWidget* w)
{
    if (!xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(w->winId())}))
        return false;
    return QTest::qWaitFor([w] { return w->isActiveWindow(); }, 5000);
}

// The window manager's close: Alt+F4 on the active window, as its close box.
bool wmClose(QWidget* w)
{
    return wmActivate(w) && xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
}

// Tells when everything the window system had to say up to now has been
// handled: the window manager answers requests in order and the server hands
// its events to this program in order, so the move of this probe, asked of
// the window manager, comes back only after all that came before it. A test
// that proves something did not happen waits for this rather than for a time.
class SettleProbe : public QWidget {
public:
    SettleProbe()
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        setGeometry(100, 800, 120, 60);
        show();
    }
    bool settled()
    {
        const int before = m_moves;
        const int x = pos().x() < 200 ? 300 : 100;
        return xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(winId()),
                        QString::number(x), QStringLiteral("800")})
            && QTest::qWaitFor([&] { return m_moves > before; }, 10000);
    }

protected:
    void moveEvent(QMoveEvent*) override { ++m_moves; }
    // Stays through each test's closing of every window.
    void closeEvent(QCloseEvent* e) override { e->ignore(); }

private:
    int m_moves = 0;
};

// Answers each real message box once it is on screen, and keeps its text.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->isActiveWindow())
                return;
            texts << box->text();
            const auto answer = box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
        });
        m_timer.start(50);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

CD_WRITE* openAlbums()
{
    auto* w = Form::show<CD_WRITE>();
    return wmActivate(w) ? w : nullptr;
}

} // namespace

class Test_desktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_boxes = std::make_unique<BoxAnswerer>();
        m_probe = std::make_unique<SettleProbe>();
        QVERIFY(QTest::qWaitForWindowExposed(m_probe.get()));
    }
    // A window must go before the application does.
    void cleanupTestCase() { m_probe.reset(); }
    void init() { m_boxes->texts.clear(); }
    void cleanup() { test::closeAllWindows(); }

    // The delete question closes and the window manager makes the album
    // window active again: no album may appear. Switching to another window
    // and back to the empty collection still adds one.
    void closingTheDeleteQuestionAddsNoAlbum()
    {
        test::FolderSession s;
        BoxAnswerer& boxes = *m_boxes;
        auto* w = openAlbums();
        QVERIFY(w);
        QTRY_COMPARE(s.albumCount(), 1);
        test::click(w, "Command10");
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("データを削除しますか？")});
        QTRY_VERIFY(w->isActiveWindow());
        QVERIFY(m_probe->settled());
        QCOMPARE(s.albumCount(), 0);

        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(wmActivate(&other));
        QVERIFY(wmActivate(w));
        QTRY_COMPARE(s.albumCount(), 1);
    }

    // The focus coming back to a field from another window is not the owner
    // entering it: a bad value waiting there raises no message on its own.
    void focusBackFromAnotherWindowStoresNothing()
    {
        test::FolderSession s;
        test::Collection(s).album(QStringLiteral("一")).trackCount(10).add();
        BoxAnswerer& boxes = *m_boxes;
        auto* w = openAlbums();
        QVERIFY(w);
        auto* count = test::child<QLineEdit>(w, "Text3");
        QTest::mouseClick(count, Qt::LeftButton);
        QTRY_VERIFY(count->hasFocus());
        QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
        test::typeText(count, QStringLiteral("abc"));

        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(wmActivate(&other));
        QVERIFY(wmActivate(w));
        QTRY_VERIFY(count->hasFocus());
        QVERIFY(m_probe->settled());
        QCOMPARE(boxes.texts, QStringList());

        // 保存 shows the ▼ message once; closing it brings no second one.
        test::click(w, "Command7");
        QTRY_VERIFY(w->isActiveWindow());
        QVERIFY(m_probe->settled());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts[0].startsWith(QStringLiteral("前の「▼」入力が正常に出来なかったので")));
    }

    // Each window closes through the window manager's close, and runs its
    // unload steps as with its own 終了.
    void closeBoxClosesTheWindow_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"CD_WRITE", "CD_TOURO", "CD_SAKYO", "CD_ALLCICYO", "CD_CICYO", "CD_RUNKI", "CD_MAIN"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void closeBoxClosesTheWindow()
    {
        QFETCH(QString, name);
        test::FolderSession s;
        test::addAlbum(s, QStringLiteral("一"));
        const QHash<QString, std::function<Form*()>> open = {
            {QStringLiteral("CD_WRITE"), [] { return Form::show<CD_WRITE>(); }},
            {QStringLiteral("CD_TOURO"), [] { return Form::show<CD_TOURO>(); }},
            {QStringLiteral("CD_SAKYO"), [] { return Form::show<CD_SAKYO>(); }},
            {QStringLiteral("CD_ALLCICYO"), [] { return Form::show<CD_ALLCICYO>(); }},
            {QStringLiteral("CD_CICYO"), [] { ZEBOKAMA::SEL_ID = 1; return Form::show<CD_CICYO>(); }},
            {QStringLiteral("CD_RUNKI"), [] { return Form::show<CD_RUNKI>(); }},
            {QStringLiteral("CD_MAIN"), [] { return Form::show<CD_MAIN>(); }},
        };
        Form* w = open[name]();
        QVERIFY(w);
        QVERIFY(wmClose(w));
        QTRY_VERIFY(!Form::find(name));
    }

    // A track cell still open when the close box is used is stored.
    void closeBoxStoresTheOpenTrackCell()
    {
        test::FolderSession s;
        const qint64 album =
            test::Collection(s).album(QStringLiteral("一")).track(QStringLiteral("1"), QStringLiteral("a")).add();
        auto* albums = openAlbums();
        QVERIFY(albums);
        test::click(albums, "Command1");
        auto* tracks = Form::instance<CD_KYOKU>();
        QVERIFY(tracks && wmActivate(tracks));
        auto* grid = test::child<db::DBGrid>(tracks, "DBGrid2");
        QVERIFY(test::typeIntoCell(grid, 1, 0, QStringLiteral("2")));
        test::clickCell(grid, 1, 1);
        QTest::keyClick(grid, Qt::Key_F2);
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        test::typeText(QApplication::focusWidget(), QStringLiteral("閉じる前の曲"));

        QVERIFY(wmClose(tracks));
        QTRY_VERIFY(!Form::instance<CD_KYOKU>());
        QCOMPARE(s.scalar(QStringLiteral("SELECT group_concat(収録曲, '/') FROM 収録曲 WHERE アルバムID = ?"), {album})
                     .toString(),
                 QStringLiteral("a/閉じる前の曲"));
    }

    // The installed program: it starts, a second copy on the same folder says
    // so and ends with status 2, and the close box of the main menu ends the
    // run with status 0.
    void installedProgramRunsOncePerFolder()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("nupia"));
        QVERIFY(installTo(prefix));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        auto start = [&](QProcess& p) {
            p.setProcessEnvironment(env);
            p.start(prefix + QStringLiteral("/nupia"), {});
            return p.waitForStarted(10000);
        };
        auto windowOf = [](const QProcess& p) {
            return visibleWindow({QStringLiteral("--pid"), QString::number(p.processId())});
        };

        QProcess first;
        QVERIFY(start(first));
        const QString menu = windowOf(first);
        QVERIFY(!menu.isEmpty());

        QProcess second;
        QVERIFY(start(second));
        const QString box = windowOf(second);
        QVERIFY(!box.isEmpty());
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), box}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 2);

        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), menu}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")}));
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QFileInfo(prefix + QStringLiteral("/Back Up/NUDATA.mdb")).isFile());
    }

    // The main menu's print in an installed program folder starts the report
    // program there, which finds its file and shows its main window (not a
    // box saying what went wrong, nor the password prompt: both are dialogs).
    void printShowsTheInstalledReportProgram()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("nupia"));
        QVERIFY(installTo(prefix));
        QVERIFY(ReportLauncher::launch(nullptr, prefix, QString()));
        const QString window = visibleWindow({QStringLiteral("--class"), QStringLiteral("^ZURAZADO$")});
        QVERIFY(!window.isEmpty());
        const qint64 pid = xdotoolOutput({QStringLiteral("getwindowpid"), window}).toLongLong();
        QVERIFY(pid > 0);
        const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        QProcess type;
        type.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        QVERIFY(type.waitForFinished(20000));
        const QByteArray kind = type.readAllStandardOutput();
        ::kill(pid_t(pid), SIGTERM);
        QCOMPARE(program, QFileInfo(prefix + QStringLiteral("/ZURAZADO")).canonicalFilePath());
        QVERIFY2(kind.contains("_NET_WM_WINDOW_TYPE_NORMAL"), kind.constData());
        QCOMPARE(m_boxes->texts, QStringList());
    }

private:
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<SettleProbe> m_probe;
};

NUPIA_TEST_MAIN(Test_desktop)
#include "tst_desktop.moc"
