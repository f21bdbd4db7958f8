/*
 * Checks how ReportFile sorts a collection file into one Problem before opening it, how its open
 * gives a read-only private copy, and how StartupFlow settles on a password. The data-driven rows
 * build a file of a named kind in a temporary directory, expect one Problem from ReportFile::check
 * and confirm by hash that checking left the file's bytes alone. Other cases hold the file from a
 * second connection, race copies against a child process that saves, and inspect the open copy
 * through /proc/self/fd. StartupFlow is driven by two lambdas, one playing the password prompt
 * from a list of answers, the other collecting the messages it would show.
 */
#include "ReportFixture.h"
#include "db/Schema.h"
#include "report/ReportFile.h"
#include "report/StartupFlow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <memory>

using namespace zurazado;
using nupia::test::TempProgramFolder;
using Problem = ReportFile::Problem;

// Registers Problem with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(ReportFile::Problem)

namespace {

// Replaces whatever is at path with exactly these bytes; the text row uses it to get a file whose
// content is not a database.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A file as the test row asks for it, in `dir`; returns its path.
QString makeFile(const QTemporaryDir& dir, const QString& kind)
{
    // Every kind writes the same file name; a kind that matches no branch, such as "missing",
    // creates nothing, so the returned path names a file that does not exist, which the Missing
    // row relies on.
    const QString path = dir.filePath(QStringLiteral("NUDATA.mdb"));
    if (kind == "encrypted")
        nupia::db::Database::createEmpty(path, QStringLiteral("secret"), nupia::db::Schema::create);
    else if (kind == "plain")
        nupia::db::Database::createEmpty(path, QString(), nupia::db::Schema::create);
    else if (kind == "text")
        writeBytes(path, "アルバム,アーティスト\n青い空,山田\n");
    else if (kind == "damaged plain") {
        // Starts from a valid unencrypted database, then overwrites bytes 16 to 199 with 0xFF
        // while keeping the first 16, the same 16 bytes the copy test compares with the plain
        // header, so the file still begins like a database but the header fields after them are
        // unusable.
        nupia::db::Database::createEmpty(path, QString(), nupia::db::Schema::create);
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        QByteArray all = f.readAll();
        for (qsizetype i = 16; i < 200; ++i) // the header's page size and counters
            all[i] = char(0xFF);
        // readAll left the position at the end; without seeking back the write would append a
        // second copy instead of overwriting the header.
        f.seek(0);
        f.write(all);
    } else if (kind == "other database")
        nupia::db::Database::createEmpty(path, QString(), [](nupia::db::Database& db) {
            // A valid unencrypted database whose only table is unrelated: it opens without error
            // yet holds none of the collection's tables, so the row expects NotCollection rather
            // than NotDatabase.
            db.exec(QStringLiteral("CREATE TABLE invoices (id INTEGER, total INTEGER)"));
        });
    return path;
}

} // namespace

class Test_report_file : public QObject {
    Q_OBJECT
private slots:
    // An empty password column means no password is given. Two rows pin down edge cases: an
    // encrypted file with no password counts as WrongPassword, not NotDatabase, and a password
    // given for an unencrypted file is expected to be ignored, so the file still opens.
    void fileProblemsAreToldApart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Problem>("problem");
        QTest::newRow("encrypted with its password opens") << "encrypted" << "secret" << Problem::None;
        QTest::newRow("encrypted with a wrong password") << "encrypted" << "wrong" << Problem::WrongPassword;
        QTest::newRow("encrypted without a password") << "encrypted" << "" << Problem::WrongPassword;
        QTest::newRow("plain without a password opens") << "plain" << "" << Problem::None;
        QTest::newRow("plain with a stale password opens") << "plain" << "old" << Problem::None;
        QTest::newRow("missing file") << "missing" << "" << Problem::Missing;
        QTest::newRow("text file is no database") << "text" << "" << Problem::NotDatabase;
        QTest::newRow("text file with a password is no database") << "text" << "pw" << Problem::NotDatabase;
        QTest::newRow("damaged plain file") << "damaged plain" << "" << Problem::Damaged;
        QTest::newRow("database of another program") << "other database" << "" << Problem::NotCollection;
    }
    void fileProblemsAreToldApart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, password);
        QFETCH(Problem, problem);
        QTemporaryDir dir;
        const QString path = makeFile(dir, kind);
        // The hash is taken before the check and compared after it, so every row also asserts that
        // classifying a file leaves its bytes unchanged.
        const QByteArray before = nupia::test::fileHash(path);
        QCOMPARE(ReportFile::check(path, password), problem);
        QCOMPARE(nupia::test::fileHash(path), before);
    }

    // Each expected text is fixed in full: the path goes in as given between 『 and 』, lines are
    // joined with \r\n, and the WrongPassword and Busy texts carry no path.
    void messagesAreJapaneseAndNameTheFile()
    {
        const QString path = QStringLiteral("/tmp/x/NUDATA.mdb");
        QCOMPARE(ReportFile::messageFor(Problem::Missing, path),
                 QStringLiteral("データベースファイルが見つかりません。\r\n『/tmp/x/NUDATA.mdb』"));
        QCOMPARE(ReportFile::messageFor(Problem::WrongPassword, path), QStringLiteral("パスワードが違います。"));
        QCOMPARE(ReportFile::messageFor(Problem::NotDatabase, path),
                 QStringLiteral("『/tmp/x/NUDATA.mdb』\r\nはデータベースファイルではありません。"));
        QCOMPARE(ReportFile::messageFor(Problem::Damaged, path),
                 QStringLiteral("データベースファイルが壊れているため読めません。\r\n『/tmp/x/NUDATA.mdb』"));
        QCOMPARE(ReportFile::messageFor(Problem::NotCollection, path),
                 QStringLiteral("『/tmp/x/NUDATA.mdb』\r\nは音楽コレクションのデータベースではありません。"));
        QCOMPARE(ReportFile::messageFor(Problem::Busy, path),
                 QStringLiteral("データベースが他のプログラムで使用中です。\r\nしばらくしてからもう一度お試し下さい。"));
    }

    void fileHeldExclusivelyIsBusyNotWrongPassword()
    {
        TempProgramFolder f(QStringLiteral("secret"));
        // This connection stays open until the method returns, so the check runs while the file is
        // held; even with the right password the expected answer is Busy.
        nupia::db::Database holder(f.dbPath(), QStringLiteral("secret"), nupia::db::Database::Options{true, false});
        QCOMPARE(ReportFile::check(f.dbPath(), QStringLiteral("secret")), Problem::Busy);
    }

    void openIsReadOnlyAndHoldsNoLockAfterwards()
    {
        TempProgramFolder f(QStringLiteral("secret"));
        test::fillSmallCollection(f);
        const ReportFile file(f.dbPath(), QStringLiteral("secret"));
        auto db = file.open();
        // Writing through the opened database must throw DbError; 8 is the number of 視聴日 rows the
        // small collection fixture leaves.
        QVERIFY_THROWS_EXCEPTION(nupia::db::DbError, db->exec(QStringLiteral("DELETE FROM 視聴日")));
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 8);
        // Open but idle: the main program still writes.
        f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES ('2003-01-01', 1, '2003')"));
        // 8 becomes 9 in the real file while the report's database is still open; the next check
        // shows that the report's copy keeps its 8.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 9);
        // What was opened is the file as it was: the save is not in it.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 8);
    }

    void theCopyIsPrivateEncryptedAndGoneAtOnce()
    {
        TempProgramFolder f(QStringLiteral("secret"));
        test::fillSmallCollection(f);
        auto db = ReportFile(f.dbPath(), QStringLiteral("secret")).open();
        // copyFolder must exist once open has returned and carry no group or other permission
        // bits, so the masked set is empty.
        const QFileInfo folder(ReportFile::copyFolder());
        QVERIFY(folder.isDir());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        // Unlinked once open: nothing of it is left to find, whatever ends the program.
        QVERIFY(QDir(folder.filePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The query still answers although the folder lists no files, because the copy stays
        // reachable through its open handle.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 8);
        // Still encrypted: the open handle's bytes start with no plain header.
        bool plain = false;
        // Each entry here is a symlink to something this process has open; on Linux an unlinked
        // file's link still shows its old path with a deleted mark after it, so the prefix test
        // finds the copy. Its first 16 bytes are compared with the plain database header, and any
        // match sets plain.
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
            if (fd.symLinkTarget().startsWith(folder.filePath())) {
                QFile copy(fd.filePath());
                QVERIFY(copy.open(QIODevice::ReadOnly));
                plain = plain || copy.read(16) == QByteArray("SQLite format 3\0", 16);
            }
        }
        QVERIFY(!plain);
    }

    // A save that spills its pages into the file and then rolls back leaves
    // the engine's commit counter as it was; a copy taken meanwhile would hold
    // pages that were never committed. Every copy shows the committed rows.
    void copyNeverHoldsPagesOfARolledBackSave()
    {
        // 6000 rows, each with 400 random bytes stored as 800 hex characters, give about 4.8
        // million characters of 備考.
        TempProgramFolder f(QStringLiteral("secret"));
        // Large enough that a copy takes a while and a save spills.
        f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                              "INSERT INTO 音楽コレクション (タイトル, 備考) SELECT 'アルバム' || i, "
                              "hex(randomblob(400)) FROM n"));
        // The child named by NUPIA_PASSWORD_CHILD gets the mode spill, the file, the password and
        // the row count; copying starts only after it prints spilling, so the copies overlap its
        // saves.
        QProcess saves;
        saves.start(QStringLiteral(NUPIA_PASSWORD_CHILD),
                    {QStringLiteral("spill"), f.dbPath(), QStringLiteral("secret"), QStringLiteral("6000")});
        QVERIFY(saves.waitForStarted());
        QVERIFY(saves.waitForReadyRead(20000));
        QCOMPARE(saves.readLine().trimmed(), QByteArray("spilling"));

        const ReportFile file(f.dbPath(), QStringLiteral("secret"));
        int copies = 0;
        // Copies are taken back to back until the child exits or 30 have been made. Each must pass
        // quick_check, hold no row marked 'never committed' and keep exactly the 6000 committed
        // rows; a DbError becomes a failure naming which copy broke.
        while (saves.state() == QProcess::Running && copies < 30) {
            // Declared inside the loop so each copy's database is released before the next open.
            std::unique_ptr<nupia::db::Database> db;
            try {
                db = file.open();
                QCOMPARE(db->scalar(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
                QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE 備考 = "
                                                   "'never committed'")).toInt(), 0);
                QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 6000);
            } catch (const nupia::db::DbError& e) {
                QFAIL(qPrintable(QStringLiteral("copy %1: %2").arg(copies).arg(e.message())));
            }
            ++copies;
        }
        QVERIFY(saves.waitForFinished(30000));
        QCOMPARE(saves.exitCode(), 0);
        // Fewer than 5 copies during the saves would mean the race was hardly exercised, so that
        // fails too.
        QVERIFY2(copies >= 5, qPrintable(QStringLiteral("only %1 copies while the saves ran").arg(copies)));
    }

    // handedOverSet tells a password passed by the main program, even an empty one, apart from
    // none at all; it decides the optional second argument of passwordFor.
    void startupFindsThePassword_data()
    {
        QTest::addColumn<bool>("handedOverSet");
        QTest::addColumn<QString>("handedOver");
        QTest::addColumn<QStringList>("answers"); // "<cancel>" gives up
        QTest::addColumn<QString>("result");      // "<none>": no start
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("prompts");
        const QString wrong = QStringLiteral("パスワードが違います。");
        QTest::newRow("password from the main program opens at once")
            << true << "secret" << QStringList{} << "secret" << QStringList{} << 0;
        QTest::newRow("wrong password from the main program is told, then asked")
            << true << "old" << QStringList{"secret"} << "secret" << QStringList{wrong} << 1;
        QTest::newRow("started by hand asks without a complaint")
            << false << "" << QStringList{"secret"} << "secret" << QStringList{} << 1;
        // With answers a, b and secret the prompt runs three times and the wrong-password text is
        // told after each of the two wrong answers, never after the right one.
        QTest::newRow("wrong answers are told each time")
            << false << "" << QStringList{"a", "b", "secret"} << "secret" << QStringList{wrong, wrong} << 3;
        QTest::newRow("cancel in the prompt gives up")
            << false << "" << QStringList{"<cancel>"} << "<none>" << QStringList{} << 1;
    }
    void startupFindsThePassword()
    {
        QFETCH(bool, handedOverSet);
        QFETCH(QString, handedOver);
        QFETCH(QStringList, answers);
        QFETCH(QString, result);
        QFETCH(QStringList, messages);
        QFETCH(int, prompts);
        TempProgramFolder f(QStringLiteral("secret"));
        QStringList told;
        int asked = 0;
        // The first lambda plays the prompt: it counts each call and takes the next answer,
        // turning "<cancel>" into no value; the second records each message. Every row lists
        // exactly the answers it needs, since takeFirst must not be called on an empty list.
        const StartupFlow flow{[&]() -> std::optional<QString> {
                                   ++asked;
                                   const QString a = answers.takeFirst();
                                   if (a == "<cancel>")
                                       return std::nullopt;
                                   return a;
                               },
                               [&](const QString& t) { told << t; }};
        const auto got = flow.passwordFor(f.dbPath(), handedOverSet ? std::optional<QString>(handedOver) : std::nullopt);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), result);
        QCOMPARE(told, messages);
        QCOMPARE(asked, prompts);
    }

    void startupOnAMissingFileTellsAndStops()
    {
        QTemporaryDir dir;
        QStringList told;
        // The prompt would answer with an empty password if called; the test expects no password
        // and a single message naming the path in native separators.
        const StartupFlow flow{[]() -> std::optional<QString> { return QString(); },
                               [&](const QString& t) { told << t; }};
        const QString path = collectionPath(dir.path());
        QVERIFY(!flow.passwordFor(path, std::nullopt));
        QCOMPARE(told, QStringList{QStringLiteral("データベースファイルが見つかりません。\r\n『") + QDir::toNativeSeparators(path)
                                   + QStringLiteral("』")});
    }
};

NUPIA_TEST_MAIN(Test_report_file)
#include "tst_report_file.moc"
