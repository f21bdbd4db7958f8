#include "support/Collection.h"
#include "support/TestSupport.h"
#include "security/ChildProcess.h"

#include "app/CD_MAIN.h"
#include "app/EarlyStart.h"
#include "app/ZEBOKAMA.h"
#include "db/ConnectionPool.h"
#include "windows/security/DB_PASWARD.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

using namespace nupia;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

namespace {

const QString StartFailure = QStringLiteral("起動出来ません。ハードディスクの") + QLatin1Char('\r')
    + QStringLiteral("容量などを確認して下さい。");

QString damaged(const QString& app)
{
    return QStringLiteral("データベースファイル（NUDATA.mdb）が壊れているため起動出来ません。\r\n"
                          "バックアップが次のフォルダーにあります。\r\n")
        + QDir::toNativeSeparators(QDir(app).filePath(QStringLiteral("Back Up")))
        + QStringLiteral("\r\nNUDATA.mdb は壊れたファイルの写しです。それより前の写しは NUDATA-1.mdb（一つ前）から "
                         "NUDATA-4.mdb（最も古い）です。");
}

QVariant flag()
{
    return test::passwordFlag();
}

void setFlag(const QVariant& value)
{
    test::setPasswordFlag(value);
}

// Starts the program on the folder; the prompt, if shown, gets `password`.
bool start(const TempProgramFolder& folder, const QString& password = {})
{
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* prompt = Form::instance<DB_PASWARD>()) {
            prompt->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(password);
            QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
            if (Form::instance<DB_PASWARD>())
                QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("Command2")), Qt::LeftButton);
        }
    });
    answer.start(0);
    // The program begins its first steps (the lock, the backup copy) on a
    // thread before its application object; every fault below holds either way.
    QFETCH_GLOBAL(bool, firstStepsBegunEarly);
    if (firstStepsBegunEarly)
        ZEBOKAMA::beginFirstSteps(folder.programPath());
    return ZEBOKAMA::startUp(folder.programPath());
}

// Starts the program on the folder and ends the run again, as a start and a
// quit of the owner's do. The prompt, if shown, gets `password`.
bool startAndQuit(const TempProgramFolder& folder, const QString& password = {})
{
    const bool started = start(folder, password);
    test::closeAllWindows();
    ZEBOKAMA::endRun();
    return started;
}

QString backup(const TempProgramFolder& folder, const QString& name)
{
    return QDir(folder.path()).filePath(QStringLiteral("Back Up/") + name);
}

QStringList backupFiles(const TempProgramFolder& folder)
{
    return QDir(backup(folder, QString())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

using nupia::test::addAlbum;

// `count` albums titled prefix + number, in one transaction.
void addAlbums(const TempProgramFolder& folder, int count, const QString& prefix)
{
    test::Collection c(folder);
    db::Transaction unit(c.database());
    for (int i = 0; i < count; ++i)
        c.album(prefix + QString::number(i)).add();
    unit.commit();
}

qint64 pageSize(const TempProgramFolder& folder)
{
    return folder.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
}

void overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    f.write(bytes);
}

// The kinds of damage a start meets; `page` is the file's page size.
void damageFile(const TempProgramFolder& folder, const QString& damage, const QString& password, qint64 page)
{
    const qint64 size = QFileInfo(folder.dbPath()).size();
    auto* random = QRandomGenerator::global();
    QByteArray noise(1024, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random->bounded(256));
    if (damage == QLatin1String("page 2"))
        overwrite(folder.dbPath(), page, noise.repeated(int(page / noise.size())));
    else if (damage == QLatin1String("page 3 whole"))
        overwrite(folder.dbPath(), 2 * page, noise.repeated(int(page / noise.size())));
    else if (damage == QLatin1String("page 3"))
        overwrite(folder.dbPath(), 2 * page + 100, noise.left(200));
    else if (damage == QLatin1String("page 1"))
        overwrite(folder.dbPath(), 16, noise.left(84));
    else if (damage == QLatin1String("first 100 bytes"))
        overwrite(folder.dbPath(), 0, noise.left(100));
    else if (damage == QLatin1String("last pages"))
        overwrite(folder.dbPath(), size - 2 * page, noise.repeated(int(2 * page / noise.size())));
    else if (damage == QLatin1String("half"))
        QVERIFY(QFile::resize(folder.dbPath(), size / 2));
    else if (damage == QLatin1String("empty"))
        QVERIFY(QFile::resize(folder.dbPath(), 0));
    else if (damage == QLatin1String("foreign")) {
        QVERIFY(QFile::remove(folder.dbPath()));
        db::Database::createEmpty(folder.dbPath(), password,
                                  [](db::Database& db) { db.exec(QStringLiteral("CREATE TABLE notes (t TEXT)")); });
    }
    else {
        QFile f(folder.dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("ヌーピアのメモ\nこれはデータベースではありません。\n");
    }
}

} // namespace

class Test_startup_faults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("firstStepsBegunEarly");
        QTest::newRow("steps in order") << false;
        QTest::newRow("first steps begun before the application") << true;
    }
    void init() { setFlag({}); }
    void cleanup()
    {
        test::closeAllWindows();
        ZEBOKAMA::endRun();
        ZEBOKAMA::resetState();
        ZEBOKAMA::setCheckWait(1000);
    }

    // Each start that finds the database changed keeps the copy before as the
    // next older one, up to five copies; an unchanged database adds none.
    void backupsKeepFiveGenerations()
    {
        TempProgramFolder folder;
        QList<QByteArray> states;
        for (int run = 0; run < 7; ++run) {
            addAlbum(folder, QStringLiteral("一枚 %1").arg(run));
            states.prepend(test::fileHash(folder.dbPath()));
            QVERIFY(startAndQuit(folder));
            QVERIFY(startAndQuit(folder)); // nothing changed in between
        }
        QCOMPARE(backupFiles(folder), (QStringList{QStringLiteral("NUDATA-1.mdb"), QStringLiteral("NUDATA-2.mdb"),
                                                   QStringLiteral("NUDATA-3.mdb"), QStringLiteral("NUDATA-4.mdb"),
                                                   QStringLiteral("NUDATA.mdb")}));
        QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA.mdb"))), states[0]);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-%1.mdb").arg(i))), states[i]);
    }

    // Starts whose check could not run (a failing disk) let no copy go: the
    // generations beyond the count wait for a check that passes.
    void uncheckedStartsKeepEveryGeneration()
    {
        TempProgramFolder folder;
        const QString newest = backup(folder, QStringLiteral("NUDATA.mdb"));
        QVERIFY(QDir().mkpath(backup(folder, QString())));
        QList<QByteArray> states;
        for (int run = 0; run < 8; ++run) {
            addAlbum(folder, QStringLiteral("一枚 %1").arg(run));
            states.prepend(test::fileHash(folder.dbPath()));
            ZEBOKAMA::backUpDatabase(folder.dbPath(), newest);
        }
        QCOMPARE(backupFiles(folder).size(), 8);
        QCOMPARE(test::fileHash(newest), states[0]);
        for (int i = 1; i < 8; ++i)
            QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-%1.mdb").arg(i))), states[i]);

        ZEBOKAMA::keepBackup(newest);
        QCOMPARE(backupFiles(folder), (QStringList{QStringLiteral("NUDATA-1.mdb"), QStringLiteral("NUDATA-2.mdb"),
                                                   QStringLiteral("NUDATA-3.mdb"), QStringLiteral("NUDATA-4.mdb"),
                                                   QStringLiteral("NUDATA.mdb")}));
        for (int i = 1; i < 5; ++i)
            QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-%1.mdb").arg(i))), states[i]);
    }

    // A copy killed half-way by the end of a run is gone at the next start;
    // the complete copies stay.
    void unfinishedCopiesGoAtTheNextStart()
    {
        TempProgramFolder folder;
        QVERIFY(startAndQuit(folder));
        const QString part = backup(folder, QStringLiteral("NUDATA_取り込み前_20250101_120000.mdb.tmp"));
        const QString whole = backup(folder, QStringLiteral("NUDATA_取り込み前_20250101_110000.mdb"));
        for (const QString& path : {part, whole}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bytes");
        }
        QVERIFY(startAndQuit(folder));
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(QFileInfo::exists(whole));
    }

    // A damaged database file ends start-up with a message that says where the
    // backups are; it never writes the password entry, and the last good copy
    // stays in the backup folder.
    void damagedFileEndsStartUpAndKeepsTheGoodCopy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes over page 2") << QString() << QStringLiteral("page 2");
        QTest::newRow("truncated to half") << QString() << QStringLiteral("half");
        QTest::newRow("truncated to 0 bytes") << QString() << QStringLiteral("empty");
        QTest::newRow("not a database at all") << QString() << QStringLiteral("text");
        QTest::newRow("header overwritten") << QString() << QStringLiteral("page 1");
        QTest::newRow("another program's database") << QString() << QStringLiteral("foreign");
        QTest::newRow("protected file, right password, random bytes over page 3")
            << QStringLiteral("secret") << QStringLiteral("page 3");
        QTest::newRow("protected file, right password, random bytes over page 2")
            << QStringLiteral("secret") << QStringLiteral("page 2");
        // The engine cannot authenticate those pages: its check says "unable
        // to get the page", which is damage, not a check that could not run.
        QTest::newRow("protected file, right password, random bytes over its last two pages")
            << QStringLiteral("secret") << QStringLiteral("last pages");
        QTest::newRow("protected file, right password, truncated to half")
            << QStringLiteral("secret") << QStringLiteral("half");
        QTest::newRow("file without a password, first 100 bytes overwritten")
            << QString() << QStringLiteral("first 100 bytes");
    }

    void damagedFileEndsStartUpAndKeepsTheGoodCopy()
    {
        QFETCH(QString, password);
        QFETCH(QString, damage);
        TempProgramFolder folder(password);
        addAlbums(folder, 200, QStringLiteral("大事な一枚 "));
        const qint64 page = pageSize(folder);
        QVERIFY(startAndQuit(folder, password));
        const QByteArray good = test::fileHash(folder.dbPath());
        damageFile(folder, damage, password, page);
        const QVariant entry = flag();
        MessageRecorder messages;

        QVERIFY(!startAndQuit(folder, password));

        QCOMPARE(messages.texts(), QStringList{damaged(folder.path())});
        QCOMPARE(messages.calls[0].icon, msg::Icon::Exclamation);
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(ZEBOKAMA::startExitCode(), 1);
        QCOMPARE(flag(), entry);
        QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-1.mdb"))), good);

        // Again: the same damaged file adds no copy, the good one stays.
        QVERIFY(!startAndQuit(folder, password));
        QCOMPARE(flag(), entry);
        QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-1.mdb"))), good);
        db::Database copy(backup(folder, QStringLiteral("NUDATA-1.mdb")), password);
        QCOMPARE(copy.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(copy.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 200);
    }

    // Five good starts fill the backup folder; a damaged start then moves no
    // good copy out: all five are still there, byte for byte, the damaged
    // file's copy beside them is marked as such, and once a good file is back
    // the folder is as it was before the damage.
    void damagedStartCostsNoGoodCopy_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("damage");
        QTest::newRow("refused before the password: empty file") << QString() << QStringLiteral("empty");
        QTest::newRow("found by the check: random bytes over page 2") << QString() << QStringLiteral("page 2");
        QTest::newRow("no password, first 100 bytes overwritten") << QString() << QStringLiteral("first 100 bytes");
        QTest::newRow("protected, right password, page 2") << QStringLiteral("secret") << QStringLiteral("page 2");
        QTest::newRow("protected, right password, page 3") << QStringLiteral("secret") << QStringLiteral("page 3");
    }

    void damagedStartCostsNoGoodCopy()
    {
        QFETCH(QString, password);
        QFETCH(QString, damage);
        TempProgramFolder folder(password);
        addAlbums(folder, 200, QStringLiteral("大事な一枚 "));
        QList<QByteArray> states; // newest first
        for (int run = 0; run < 5; ++run) {
            addAlbum(folder, QStringLiteral("一枚 %1").arg(run));
            states.prepend(test::fileHash(folder.dbPath()));
            QVERIFY(startAndQuit(folder, password));
        }
        const QString newest = backup(folder, QStringLiteral("NUDATA.mdb"));
        const QString note = newest + QStringLiteral(" は壊れたファイルの写し.txt");
        damageFile(folder, damage, password, pageSize(folder));
        const QByteArray damagedFile = test::fileHash(folder.dbPath());
        const QVariant entry = flag();
        MessageRecorder messages;

        for (int again = 0; again < 2; ++again) {
            QVERIFY(!startAndQuit(folder, password));
            QCOMPARE(ZEBOKAMA::startExitCode(), 1);
            QCOMPARE(flag(), entry);
            QCOMPARE(test::fileHash(newest), damagedFile);
            QVERIFY(QFileInfo::exists(note));
            for (int i = 1; i <= 5; ++i)
                QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-%1.mdb").arg(i))), states[i - 1]);
        }
        QCOMPARE(messages.texts(), (QStringList{damaged(folder.path()), damaged(folder.path())}));

        // The owner puts the newest good copy back.
        QVERIFY(QFile::remove(folder.dbPath()));
        QVERIFY(QFile::copy(backup(folder, QStringLiteral("NUDATA-1.mdb")), folder.dbPath()));
        QVERIFY(startAndQuit(folder, password));
        QCOMPARE(backupFiles(folder), (QStringList{QStringLiteral("NUDATA-1.mdb"), QStringLiteral("NUDATA-2.mdb"),
                                                   QStringLiteral("NUDATA-3.mdb"), QStringLiteral("NUDATA-4.mdb"),
                                                   QStringLiteral("NUDATA.mdb")}));
        QCOMPARE(test::fileHash(newest), states[0]);
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-%1.mdb").arg(i))), states[i]);
        QCOMPARE(flag(), entry);
    }

    // Damage that the check of every page finds once the main menu shows:
    // the owner is told with the same message, the connection closes so that
    // nothing more is written, and the run ends with status 1; the last good
    // copy stays, the damaged one is set aside.
    void damageFoundAfterTheMainMenuEndsTheRun_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("damage");
        QTest::newRow("file without a password, page 3 overwritten") << QString() << QStringLiteral("page 3 whole");
        QTest::newRow("protected file, bytes of page 3") << QStringLiteral("secret") << QStringLiteral("page 3");
    }

    void damageFoundAfterTheMainMenuEndsTheRun()
    {
        QFETCH(QString, password);
        QFETCH(QString, damage);
        TempProgramFolder folder(password);
        addAlbums(folder, 200, QStringLiteral("大事な一枚 "));
        QVERIFY(startAndQuit(folder, password));
        const QByteArray good = test::fileHash(folder.dbPath());
        damageFile(folder, damage, password, pageSize(folder));
        const QByteArray damagedFile = test::fileHash(folder.dbPath());
        MessageRecorder messages;
        ZEBOKAMA::setCheckWait(0);

        QVERIFY(start(folder, password));

        auto* menu = Form::instance<CD_MAIN>();
        QVERIFY(menu && menu->isVisible());
        auto shared = db::ConnectionPool::acquire(folder.dbPath(), password); // a window's connection
        QTRY_COMPARE(messages.texts(), QStringList{damaged(folder.path())});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QVERIFY(ZEBOKAMA::endedOnDamage());
        QCOMPARE(ZEBOKAMA::startExitCode(), 1);
        QVERIFY(!shared->isOpen());
        QVERIFY(!menu->isVisible());
        QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA-1.mdb"))), good);
        QCOMPARE(test::fileHash(backup(folder, QStringLiteral("NUDATA.mdb"))), damagedFile);
        QVERIFY(QFileInfo::exists(backup(folder, QStringLiteral("NUDATA.mdb は壊れたファイルの写し.txt"))));
    }

    // A crash in the middle of a save leaves the file half-written and its
    // journal beside it; the backup is the database as it was before the save.
    void backupOfAnInterruptedSaveIsWhole_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain file") << QString();
        QTest::newRow("protected file") << QStringLiteral("secret");
    }

    void backupOfAnInterruptedSaveIsWhole()
    {
        QFETCH(QString, password);
        TempProgramFolder source(password);
        addAlbums(source, 2000, QStringLiteral("大事な一枚 ") + QString(40, QChar(u'x')));
        TempProgramFolder crashed(password, false);
        {
            auto db = source.open();
            db->exec(QStringLiteral("PRAGMA cache_size=10"));
            db->exec(QStringLiteral("BEGIN"));
            db->exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = 'half-saved'"));
            QVERIFY(QFileInfo::exists(source.dbPath() + QStringLiteral("-journal")));
            // The files as a crash at this moment leaves them.
            QVERIFY(QFile::copy(source.dbPath(), crashed.dbPath()));
            QVERIFY(QFile::copy(source.dbPath() + QStringLiteral("-journal"), crashed.dbPath() + QStringLiteral("-journal")));
            db->exec(QStringLiteral("ROLLBACK"));
        }
        setFlag(password.isEmpty() ? QVariant() : QVariant(QStringLiteral("1")));

        QVERIFY(startAndQuit(crashed, password));

        db::Database copy(backup(crashed, QStringLiteral("NUDATA.mdb")), password);
        QCOMPARE(copy.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(copy.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE タイトル LIKE '大事な一枚%'")).toInt(),
                 2000);
    }

    // Another program holding the file for a moment is no password: start-up
    // waits for it. Held for longer than the wait, start-up fails; the entry is
    // never written.
    void lockedFileIsNoPassword_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("starts");
        const int programs = int(db::Database::DefaultBusyTimeout.count());
        QTest::newRow("locked for a moment: start-up waits") << 500 << programs << true;
        QTest::newRow("locked for long: start-up fails") << 0 << programs << false;
        // Held until the test lets go, so that nothing waits out a hold
        // once start-up has failed.
        QTest::newRow("locked longer than a shorter wait: start-up fails") << 0 << 100 << false;
    }

    void lockedFileIsNoPassword()
    {
        QFETCH(int, heldMs);
        QFETCH(int, waitMs);
        QFETCH(bool, starts);
        test::BusyTimeout wait{std::chrono::milliseconds(waitMs)};
        TempProgramFolder folder;
        QProcess other;
        QVERIFY(test::startHolder(other, folder.dbPath(), QString(), heldMs, true));
        MessageRecorder messages;

        QCOMPARE(startAndQuit(folder), starts);

        QVERIFY(flag().isNull());
        QCOMPARE(messages.texts(), starts ? QStringList() : QStringList{StartFailure});
        other.closeWriteChannel();
        QVERIFY(other.state() == QProcess::NotRunning || other.waitForFinished());
    }
};

NUPIA_TEST_MAIN(Test_startup_faults)
#include "tst_startup_faults.moc"
