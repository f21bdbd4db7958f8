#include "app/ReportLauncher.h"
#include "db/Database.h"
#include "support/Collection.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sys/types.h>

using namespace nupia;

// The program folder that an install lays out, and what no install may do to
// the owner's database.
class Test_install : public QObject {
    Q_OBJECT

    static int run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.waitForFinished(120000);
        if (p.exitCode() != 0)
            qWarning().noquote() << p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    static int install(const QString& prefix)
    {
        return run(QStringLiteral(NUPIA_CMAKE), {"--install", QStringLiteral(NUPIA_BUILD_DIR), "--prefix", prefix});
    }

private slots:
    void installLaysOutAProgramFolder()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("nupia"));
        QCOMPARE(install(prefix), 0);
        QVERIFY(QFileInfo(prefix + QStringLiteral("/nupia")).isExecutable());
        QVERIFY(QFileInfo(prefix + QStringLiteral("/NUPIA.HLP")).isFile());
        QVERIFY(QFileInfo(prefix + QStringLiteral("/ZURAZADO")).isExecutable());
        QVERIFY(QFileInfo(prefix + QStringLiteral("/LICENSE")).isFile());
        QVERIFY(QFileInfo(prefix + QStringLiteral("/nupia-listen")).isExecutable());
        // The listener's autostart entry, starting the listener of this folder.
        QFile entry(prefix + QStringLiteral("/share/autostart/nupia-listen.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // (quoted when the folder's name holds more than plain path characters)
        const QByteArray program = QFile::encodeName(prefix) + "/nupia-listen";
        QVERIFY2(text.contains("\nExec=" + program + "\n") || text.contains("\nExec=\"" + program + "\"\n"),
                 text.constData());
        QVERIFY(text.contains("\nNoDisplay=true\n"));
        db::Database fresh(prefix + QStringLiteral("/NUDATA.mdb"), QString());
        QCOMPARE(fresh.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")).toInt(), 4);
    }

    // The main menu's print button finds the installed report program and
    // starts it, the password of the run on a pipe.
    void printStartsTheInstalledReportProgram()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads the started program from /proc");
#endif
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("nupia"));
        QCOMPARE(install(prefix), 0);
        const QString program = QFileInfo(prefix + QStringLiteral("/ZURAZADO")).canonicalFilePath();
        test::MessageRecorder messages;
        QVERIFY(ReportLauncher::launch(nullptr, prefix, QStringLiteral("")));
        QVERIFY(messages.calls.isEmpty());
        qint64 pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = test::startedFrom(program)) > 0, 20000);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        // The password goes on a pipe: nothing of it in the environment.
        for (const QByteArray& entry : environ.readAll().split('\0'))
            QVERIFY2(!entry.startsWith("ZURAZADO_DB_PASSWORD"), entry.constData());
        // That it finds its file and shows its window is seen on a real
        // screen (tests/desktop).
        ::kill(pid_t(pid), SIGTERM);
    }

    void installKeepsAnExistingDatabase()
    {
        QTemporaryDir dir;
        const QString prefix = dir.path();
        const QString dbPath = prefix + QStringLiteral("/NUDATA.mdb");
        QCOMPARE(run(QStringLiteral(NUPIA_MKDB), {dbPath}), 0);
        {
            db::Database mine(dbPath, QString());
            test::Collection(mine).album(QStringLiteral("mine")).add();
        }
        const QByteArray before = test::fileHash(dbPath);
        QCOMPARE(install(prefix), 0);
        QCOMPARE(test::fileHash(dbPath), before);
    }

    void mkdbRefusesAnExistingPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NUDATA.mdb"));
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not ours");
        other.close();
        QVERIFY(run(QStringLiteral(NUPIA_MKDB), {path}) != 0);
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("not ours"));
    }
};

NUPIA_TEST_MAIN(Test_install)
#include "tst_install.moc"
