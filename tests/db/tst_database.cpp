/*
 * Checks the database layer on temporary program folders. It covers opening with and without a
 * password, the schema layout, column constraints, ordering and letter-case rules, parameter
 * binding, nested transactions with rollback callbacks, and the shared connection pool. Each test
 * builds its own TempProgramFolder; a password given to it yields a protected file, and open()
 * returns a connection for statements. Data-driven tests pair a _data function that adds named
 * rows with the test that fetches them.
 */
#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "support/Hostile.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

using namespace nupia;
using db::Database;
using db::DbError;

class Test_database : public QObject {
    Q_OBJECT


private slots:
    void openChecksThePassword_data()
    {
        QTest::addColumn<QString>("filePassword");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("opens");
        // A plain file refuses a given password just as a protected file refuses a wrong or
        // missing one.
        QTest::newRow("plain file, no password") << "" << "" << true;
        QTest::newRow("plain file, a password given") << "" << "abc" << false;
        QTest::newRow("protected, right password") << "秘密" << "秘密" << true;
        QTest::newRow("protected, wrong password") << "秘密" << "himitsu" << false;
        QTest::newRow("protected, no password") << "秘密" << "" << false;
        QTest::newRow("passwords are case sensitive") << "Secret" << "secret" << false;
    }
    void openChecksThePassword()
    {
        QFETCH(QString, filePassword);
        QFETCH(QString, given);
        QFETCH(bool, opens);
        test::TempProgramFolder folder(filePassword);
        // The hash is taken before any open attempt and compared in every row, including rows
        // where the file opens.
        const QByteArray before = test::fileHash(folder.dbPath());
        QCOMPARE(Database::canOpen(folder.dbPath(), given), opens);
        if (!opens) {
            try {
                // Constructing a Database with a wrong password must throw rather than give an
                // object; QFAIL marks the case where it did not.
                Database d(folder.dbPath(), given);
                QFAIL("opened with a wrong password");
            } catch (const DbError& e) {
                // The message checked is the engine's own text for a file it cannot read.
                QCOMPARE(e.message(), QStringLiteral("file is encrypted or is not a database"));
            }
        }
        QCOMPARE(test::fileHash(folder.dbPath()), before); // a wrong key never changes the file
    }

    void protectedFileIsEncrypted()
    {
        test::TempProgramFolder folder(QStringLiteral("pw"));
        QFile f(folder.dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A plain file starts with the header text "SQLite format 3"; an encrypted one must not,
        // so the data is not readable without the key.
        QVERIFY(!f.read(16).startsWith("SQLite format 3"));
    }

    void missingFileAndForeignFileFail()
    {
        test::TempProgramFolder folder({}, false);
        // Opening a path with no file throws instead of creating an empty database there.
        QVERIFY_THROWS_EXCEPTION(DbError, Database(folder.dbPath(), QString()));
        QVERIFY(!QFile::exists(folder.dbPath())); // opening never creates the file

        QFile junk(folder.dbPath());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // A file of 4096 bytes of 'x' exists at the path but is not a database, so opening must
        // fail with a message that says so.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        try {
            Database d(folder.dbPath(), QString());
            QFAIL("a file that is not a database opened");
        } catch (const DbError& e) {
            QVERIFY(e.message().contains(QLatin1String("not a database")));
        }
    }

    void createEmptyRefusesAnExistingFile()
    {
        test::TempProgramFolder folder;
        const QByteArray before = test::fileHash(folder.dbPath());
        // createEmpty refuses a path that already holds a file, and the unchanged hash shows
        // nothing was written to it.
        QVERIFY_THROWS_EXCEPTION(DbError, Database::createEmpty(folder.dbPath(), {}, db::Schema::create));
        QCOMPARE(test::fileHash(folder.dbPath()), before);
    }

    void passwordFromConnectText_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("password");
        QTest::newRow("lower-case key") << ";pwd=abc" << "abc";
        // The key is matched in any letter case.
        QTest::newRow("upper-case key") << ";PWD=abc" << "abc";
        QTest::newRow("nothing after = means none") << ";PWD=" << "";
        // Everything after the first '=' is the password, including further '=' and ';'
        // characters.
        QTest::newRow("everything after = belongs to it") << ";pwd=a=b;c" << "a=b;c";
        QTest::newRow("no key") << "" << "";
    }
    void passwordFromConnectText()
    {
        QFETCH(QString, connect);
        QFETCH(QString, password);
        QCOMPARE(db::passwordFromConnect(connect), password);
    }

    void schemaHasTheFourTablesInOrder()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        // The file's user_version must equal Schema::Version.
        QCOMPARE(d->scalar(QStringLiteral("PRAGMA user_version")).toInt(), db::Schema::Version);
        const QList<QPair<QString, QString>> tables = {
            {"音楽コレクション", "アルバムID,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,収録メディア,収録曲数,購入日,購入価格,備考"},
            {"収録曲", "ID,アルバムID,曲順,収録曲,コメント"},
            {"視聴日", "ID,日付,アルバムID,日付ID,メモ"},
            {"視聴合計", "ID,アルバムID,日付ID,合計"},
        };
        for (const auto& [table, columns] : tables) {
            // The tables are empty, yet the statement still reports its columns, so column names
            // come from the prepared statement without stepping it.
            db::Statement st(d->handle(), QStringLiteral("SELECT * FROM %1").arg(table));
            QStringList names;
            for (int i = 0; i < st.columnCount(); ++i)
                names << st.columnName(i);
            // Names are joined in the order the statement gives them, so both the names and their
            // order must match the list.
            QCOMPARE(names.join(QLatin1Char(',')), columns);
        }
    }

    // Deleting the newest album must not hand its number, and the tracks and
    // dates it left behind, to the next album.
    void albumNumberIsNeverReused()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
        const qint64 newest = d->lastInsertId();
        // The track points at the newest album; if the number were reused, this orphan would
        // attach itself to the next album.
        d->exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順) VALUES (?, '1')"), {newest});
        d->exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?"), {newest});
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
        QVERIFY(d->lastInsertId() > newest);
    }

    void columnsRefuseValuesTheyCannotTake_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        const QString tracks = QStringLiteral("INSERT INTO 音楽コレクション (収録曲数) VALUES (?)");
        const QString price = QStringLiteral("INSERT INTO 音楽コレクション (購入価格) VALUES (?)");
        const QString date = QStringLiteral("INSERT INTO 視聴日 (日付) VALUES (?)");
        QTest::newRow("track count: whole number") << tracks << QVariant(12) << true;
        QTest::newRow("track count: letters") << tracks << QVariant("abc") << false;
        // Digits given as text are refused for the track count, not converted.
        QTest::newRow("track count: digits as text") << tracks << QVariant("12") << false;
        QTest::newRow("track count: fraction") << tracks << QVariant(1.5) << false;
        // NULL is accepted for the track count, so the column is optional.
        QTest::newRow("track count: empty") << tracks << QVariant() << true;
        QTest::newRow("price: letters") << price << QVariant("1,000円") << false;
        QTest::newRow("date: calendar date") << date << QVariant(QDate(2024, 2, 29)) << true;
        // 2023 has no 29 February, so this text is refused while the 2024 date is accepted.
        QTest::newRow("date: not in the calendar") << date << QVariant("2023-02-29") << false;
        QTest::newRow("date: free text") << date << QVariant("昨日") << false;
    }
    void columnsRefuseValuesTheyCannotTake()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        test::TempProgramFolder folder;
        auto d = folder.open();
        // Any DbError from exec counts as the value being refused.
        bool ok = true;
        try {
            d->exec(sql, {value});
        } catch (const DbError&) {
            ok = false;
        }
        QCOMPARE(ok, accepted);
    }

    void datesSortAsDates()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        // The dates go in out of order, so the sorted result shows that ORDER BY follows the
        // calendar; they come back as ISO text.
        for (const QDate& day : {QDate(2001, 10, 2), QDate(1999, 11, 27), QDate(2001, 9, 30)})
            d->exec(QStringLiteral("INSERT INTO 視聴日 (日付) VALUES (?)"), {day});
        QCOMPARE(d->scalar(QStringLiteral("SELECT group_concat(日付) FROM (SELECT 日付 FROM 視聴日 ORDER BY 日付)")).toString(),
                 QStringLiteral("1999-11-27,2001-09-30,2001-10-02"));
    }

    void textIgnoresLatinLetterCase()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        for (const char* genre : {"Rock", "rock", "ROCK", "ロック"})
            d->exec(QStringLiteral("INSERT INTO 音楽コレクション (ジャンル) VALUES (?)"), {QString::fromUtf8(genre)});
        // Rock, rock and ROCK fold to one value and ロック stays apart, so DISTINCT gives 2.
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM (SELECT DISTINCT ジャンル FROM 音楽コレクション)")).toInt(), 2);
        // Equality ignores Latin case as well, so "rOcK" matches the three Latin spellings.
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE ジャンル = ?"), {"rOcK"}).toInt(), 3);
    }

    void boundValuesAreNeverSql()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        QStringList titles{QStringLiteral("Guns N' Roses'); DROP TABLE 音楽コレクション; --")};
        for (const test::HostileText& h : test::hostileTexts())
            titles << h.text;
        for (const QString& title : titles) {
            // Every title is bound as a parameter and read back by equality; the one that holds a
            // DROP statement leaves the table in place, since later statements still find it.
            d->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES (?)"), {title});
            QCOMPARE(d->scalar(QStringLiteral("SELECT タイトル FROM 音楽コレクション WHERE タイトル = ?"), {title}).toString(),
                     title);
        }
    }

    void rollbackUndoesWritesAndRunsUndoCallbacks()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        int undone = 0;
        {
            db::Transaction outer(*d);
            d->exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
            d->onRollback([&] { ++undone; });
            {
                // The inner transaction nests inside the outer one; its commit does not make its
                // write permanent on its own.
                db::Transaction inner(*d);
                d->exec(QStringLiteral("INSERT INTO 収録曲 DEFAULT VALUES"));
                d->onRollback([&] { ++undone; });
                inner.commit();
            }
        } // outer not committed
        // Dropping the uncommitted outer transaction undoes both inserts and runs the callbacks of
        // both levels.
        QCOMPARE(undone, 2);
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 0);
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toInt(), 0);
        QVERIFY(!d->inTransaction());

        {
            db::Transaction tx(*d);
            d->exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
            d->onRollback([&] { ++undone; });
            tx.commit();
        }
        // A committed transaction runs no rollback callback, so the count stays at 2 while its row
        // stays.
        QCOMPARE(undone, 2);
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    // Only the first statement of a text would run; the text is refused whole.
    void aTextWithTwoStatementsIsRefused()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        QVERIFY_THROWS_EXCEPTION(DbError, d->exec(QStringLiteral(
            "INSERT INTO 音楽コレクション (タイトル) VALUES ('a'); DELETE FROM 音楽コレクション")));
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 0);
        // A single statement followed by a semicolon and blanks counts as one statement and runs.
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('a');  \n"));
        QCOMPARE(d->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    // When a savepoint cannot be rolled back to, the whole transaction ends:
    // the outer level's commit fails instead of reporting writes as stored.
    void aFailedRollbackEndsTheTransaction()
    {
        test::TempProgramFolder folder;
        auto d = folder.open();
        int undone = 0;
        db::Transaction outer(*d);
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('outer')"));
        d->onRollback([&] { ++undone; });
        {
            db::Transaction inner(*d);
            d->onRollback([&] { ++undone; });
            // Someone released the savepoints behind the transaction's back.
            d->exec(QStringLiteral("RELEASE nupia_0"));
            QVERIFY_THROWS_EXCEPTION(DbError, d->rollback());
        }
        // Though the rollback failed, the callbacks of both levels ran.
        QCOMPARE(undone, 2);
        QVERIFY(!d->inTransaction());
        // The outer commit throws, so writes made inside the ended transaction are never reported
        // as stored.
        QVERIFY_THROWS_EXCEPTION(DbError, outer.commit());
        d->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('later')"));
        // Nothing is left open that would keep later writes from the file.
        QVERIFY(!d->inTransaction());
        // The check goes through a separate connection, so the 'later' row must really be in the
        // file.
        QCOMPARE(folder.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE タイトル = 'later'")).toInt(), 1);
    }

    void oneSharedConnectionPerFile()
    {
        test::TempProgramFolder folder(QStringLiteral("pw"));
        std::weak_ptr<Database> seen;
        {
            auto a = db::ConnectionPool::acquire(folder.dbPath(), QStringLiteral("pw"));
            // The same file named through a "/./" path shares the one connection.
            auto b = db::ConnectionPool::acquire(folder.path() + QStringLiteral("/./NUDATA.mdb"), QStringLiteral("pw"));
            QCOMPARE(a.get(), b.get());
            // A second acquire of an open file with another password throws instead of sharing the
            // connection.
            QVERIFY_THROWS_EXCEPTION(DbError, db::ConnectionPool::acquire(folder.dbPath(), QStringLiteral("other")));
            // The weak pointer watches the connection without keeping it open.
            seen = a;
        }
        QVERIFY(seen.expired()); // closed when the last user lets go
        // Once released, the file no longer appears in the pool.
        QVERIFY(!db::ConnectionPool::find(folder.dbPath()));
    }
};

NUPIA_TEST_MAIN(Test_database)
#include "tst_database.moc"
