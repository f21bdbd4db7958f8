// The password of the run handed to the report program: on a real X server,
// because whether the program opened its file shows only in which window it
// puts up (its main window, or a box saying the password is wrong).
// Run through run_desktop.sh, which starts Xvfb and openbox.
#include "support/TestSupport.h"

#include "app/ReportLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>

using namespace nupia;
using test::TempProgramFolder;

namespace {

// Waits up to 20 seconds for the program and returns its standard output decoded as Latin-1 and
// trimmed, so a window id or an xprop line comes back without its trailing newline. A program that
// cannot be started yields an empty string.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// Reads the /proc entry named by what for the given process, and gives an empty array when it
// cannot be opened, for example once the process has ended. For environ and cmdline the entries
// are separated by NUL bytes, and contains() searches the raw bytes across them.
QByteArray readProc(qint64 pid, const char* what)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class Test_report_handover : public QObject {
    Q_OBJECT

private slots:
    // The first row hands over the password the folder is protected with, so the program should
    // open its main window. The second hands over another password, so the program should show the
    // box that says the password is wrong.
    void reportProgramOpensTheProtectedFileWithoutThePasswordInItsEnvironment_data()
    {
        QTest::addColumn<QString>("handedOver");
        QTest::addColumn<QByteArray>("windowType");
        QTest::newRow("password of the file: the main window")
            << QStringLiteral("秘密の 合言葉 42") << QByteArray("_NET_WM_WINDOW_TYPE_NORMAL");
        QTest::newRow("a stale password: the box that says so")
            << QStringLiteral("古い合言葉") << QByteArray("_NET_WM_WINDOW_TYPE_DIALOG");
    }

    void reportProgramOpensTheProtectedFileWithoutThePasswordInItsEnvironment()
    {
        QFETCH(QString, handedOver);
        QFETCH(QByteArray, windowType);
        // The folder is always protected with the first row's password, whatever the row hands
        // over.
        TempProgramFolder folder(QStringLiteral("秘密の 合言葉 42"));
        const QString program = QDir(folder.path()).filePath(ReportLauncher::programName());
        // The built report program is copied under the name the launcher looks for. Its canonical
        // path is what the started process is later matched against.
        QVERIFY(QFile::copy(QStringLiteral(NUPIA_REPORT_PROGRAM), program));
        const QString canonical = QFileInfo(program).canonicalFilePath();

        QVERIFY(ReportLauncher::launch(nullptr, folder.path(), handedOver));
        qint64 pid = 0;
        // Polls for up to 20 seconds until a process started from the copied program exists.
        QTRY_VERIFY_WITH_TIMEOUT((pid = test::startedFrom(canonical)) > 0, 20000);
        // With --sync, xdotool waits until the process has a visible window. The first id it
        // prints is taken.
        const QString window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                               QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                               QString::number(pid)})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                   .value(0);
        const QByteArray type = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                               QStringLiteral("_NET_WM_WINDOW_TYPE")})
                                    .toLatin1();
        // Both /proc entries are read before the process is sent SIGTERM, since they disappear
        // once it has ended.
        const QByteArray environ = readProc(pid, "environ");
        const QByteArray cmdline = readProc(pid, "cmdline");
        ::kill(pid_t(pid), SIGTERM);

        QVERIFY(!window.isEmpty());
        QVERIFY2(type.contains(windowType), type.constData());
        // A non-empty environ shows the read worked, so the absence checks after it are not
        // passing on an empty buffer.
        QVERIFY(!environ.isEmpty());
        QVERIFY(!environ.contains(handedOver.toUtf8()));
        QVERIFY(!environ.contains("PASSWORD"));
        QVERIFY(!cmdline.contains(handedOver.toUtf8()));
    }
};

NUPIA_TEST_MAIN(Test_report_handover)
#include "tst_report_handover.moc"
