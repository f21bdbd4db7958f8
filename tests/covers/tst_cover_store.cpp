/*
 * Tests the cover store: a second database file beside the collection that is attached to the
 * collection's connection as the schema "covers". The tests check the file's path, that it is
 * created only on request and under the collection's password, reading and writing covers with the
 * rule for who may replace a cover, how covers of deleted albums are handled, and that one
 * transaction spans both files. attachCovers must come before any cover call on a connection, and
 * it must not be called inside a transaction; attachment lasts only as long as that connection.
 * The last test kills a child writer process at random moments and checks that both files stay
 * intact and agree.
 */
#include "covers/CoverFixture.h"
#include "support/Collection.h"
#include "support/TestSupport.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "db/FileCopy.h"

#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <csignal>

using namespace nupia;
using nupia::test::TempProgramFolder;

namespace {

// Counts every row in the attached cover table, including rows whose album no longer exists.
qint64 coverRows(db::Database& db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM covers.ジャケット")).toLongLong();
}

} // namespace

class Test_cover_store : public QObject {
    Q_OBJECT
private slots:
    void coverFileIsBesideTheCollection()
    {
        // The "-covers" part goes before the final suffix only; in "my.collection.mdb" only ".mdb"
        // is split off.
        QCOMPARE(covers::coverFilePath(QStringLiteral("/home/owner/nupia/NUDATA.mdb")),
                 QStringLiteral("/home/owner/nupia/NUDATA-covers.mdb"));
        QCOMPARE(covers::coverFilePath(QStringLiteral("/data/my.collection.mdb")),
                 QStringLiteral("/data/my.collection-covers.mdb"));
    }

    void storedAndReadAgain_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password: a plain cover file") << QString();
        // A password with a quote and an SQL comment checks that the key reaches the attach
        // statement as a value, not as SQL text.
        QTest::newRow("password: the cover file under the same key") << QStringLiteral("ジャケット'; DROP TABLE x;--");
    }
    void storedAndReadAgain()
    {
        QFETCH(QString, password);
        TempProgramFolder folder(password);
        // Albums are added through separate Collection helpers before any connection is opened
        // here.
        const qint64 album = test::Collection(folder).album(QStringLiteral("表紙のあるアルバム")).add();
        const qint64 bare = test::Collection(folder).album(QStringLiteral("表紙のないアルバム")).add();
        const QString coverPath = covers::coverFilePath(folder.dbPath());
        const auto stored = test::solidCover(1600, 1000);
        {
            auto db = folder.open();
            // With create set to false and no file yet, attaching returns false and must leave no
            // file behind.
            QVERIFY(!covers::attachCovers(*db, folder.dbPath(), password, false));
            QVERIFY2(!QFileInfo::exists(coverPath), "no cover file before the first cover");
            QVERIFY(covers::attachCovers(*db, folder.dbPath(), password, true));
            QVERIFY(covers::coversAttached(*db));
            QVERIFY(covers::storeCover(*db, album, stored, QStringLiteral("手動: scan.png"), true));
        }
        // The cover file has a plain database header exactly when there is no password, and it
        // does not open under a different key.
        QCOMPARE(db::files::hasPlainHeader(coverPath), password.isEmpty());
        QVERIFY(!db::Database::canOpen(coverPath, password + QStringLiteral("x")));

        // A new connection starts with nothing attached, and reads then return empty results
        // instead of failing.
        auto db = folder.open();
        QVERIFY(!covers::coversAttached(*db));
        QVERIFY2(covers::thumbnail(*db, album).isEmpty(), "nothing read while the covers are not attached");
        QVERIFY(covers::attachCovers(*db, folder.dbPath(), password, false));
        // Version 1 of the cover file schema is the value this test expects.
        QCOMPARE(db->scalar(QStringLiteral("PRAGMA covers.user_version")).toInt(), 1);
        QCOMPARE(covers::albumsWithCovers(*db), QSet<qint64>{album});
        QCOMPARE(covers::thumbnail(*db, album), stored.thumb);
        QVERIFY(covers::thumbnail(*db, bare).isEmpty());
        const auto c = covers::cover(*db, album);
        QVERIFY(c);
        QCOMPARE(c->image, stored.image);
        // The cover from a 1600 × 1000 picture is expected to be stored as 1200 × 750.
        QCOMPARE(QSize(c->width, c->height), QSize(1200, 750));
        QCOMPARE(c->origin, QStringLiteral("手動: scan.png"));
        QVERIFY(c->byOwner);
        QVERIFY(!covers::cover(*db, bare));
        // The update time is stored as text in the form yyyy-MM-dd HH:mm:ss.
        const QString updated = db->scalar(QStringLiteral("SELECT 更新日時 FROM covers.ジャケット")).toString();
        QVERIFY2(QDateTime::fromString(updated, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), qPrintable(updated));
    }

    void coverFileUnderAnotherPasswordIsRefused()
    {
        TempProgramFolder folder(QStringLiteral("alpha"));
        // Creates a cover file under "beta" while the collection uses "alpha", so the attach must
        // throw.
        db::Database::createEmpty(covers::coverFilePath(folder.dbPath()), QStringLiteral("beta"),
                                  [](db::Database& d) { d.exec(QStringLiteral("CREATE TABLE t (x)")); });
        auto db = folder.open();
        // create is true, yet an existing file that cannot be opened throws DbError instead of
        // being replaced.
        QVERIFY_THROWS_EXCEPTION(db::DbError, covers::attachCovers(*db, folder.dbPath(), QStringLiteral("alpha"), true));
        QVERIFY2(!covers::coversAttached(*db), "a file that did not open stays detached");
    }

    void attachInsideATransactionIsRefused()
    {
        TempProgramFolder folder;
        auto db = folder.open();
        // SQLite refuses to attach a database inside an open transaction; the test also requires
        // that no cover file is created first.
        db::Transaction tx(*db);
        QVERIFY_THROWS_EXCEPTION(db::DbError, covers::attachCovers(*db, folder.dbPath(), QString(), true));
        QVERIFY(!QFileInfo::exists(covers::coverFilePath(folder.dbPath())));
    }

    // An import adds a cover only where there is none; the owner's choice
    // replaces any, and an import never replaces it.
    void whoMayReplaceACover_data()
    {
        QTest::addColumn<bool>("firstByOwner");
        QTest::addColumn<bool>("secondByOwner");
        QTest::addColumn<bool>("secondStored");
        QTest::newRow("import after import keeps the first") << false << false << false;
        QTest::newRow("import after the owner keeps the owner's") << true << false << false;
        QTest::newRow("owner after import replaces it") << false << true << true;
        QTest::newRow("owner after owner replaces it") << true << true << true;
    }
    void whoMayReplaceACover()
    {
        // secondStored is both storeCover's expected return value and the choice between the first
        // and second cover's fields below.
        QFETCH(bool, firstByOwner);
        QFETCH(bool, secondByOwner);
        QFETCH(bool, secondStored);
        TempProgramFolder folder;
        const qint64 album = test::Collection(folder).album(QStringLiteral("A")).add();
        auto db = folder.open();
        covers::attachCovers(*db, folder.dbPath(), QString(), true);
        QVERIFY(covers::storeCover(*db, album, test::solidCover(100, 100), QStringLiteral("first"), firstByOwner));
        QCOMPARE(covers::storeCover(*db, album, test::solidCover(200, 100), QStringLiteral("second"), secondByOwner),
                 secondStored);
        const auto c = covers::cover(*db, album);
        QVERIFY(c);
        QCOMPARE(c->origin, secondStored ? QStringLiteral("second") : QStringLiteral("first"));
        QCOMPARE(c->width, secondStored ? 200 : 100);
        QCOMPARE(c->byOwner, secondStored ? secondByOwner : firstByOwner);
    }

    void noCoverForAnAlbumThatIsNotThere()
    {
        TempProgramFolder folder;
        auto db = folder.open();
        covers::attachCovers(*db, folder.dbPath(), QString(), true);
        // Album 4711 was never added, so storing must return false and write no row.
        QVERIFY(!covers::storeCover(*db, 4711, test::solidCover(), QStringLiteral("貼り付け"), true));
        QCOMPARE(coverRows(*db), 0);
    }

    // A deleted album's cover is not read, and the next write of covers
    // takes it out of the file.
    void coverOfADeletedAlbumGoesAtTheNextWrite_data()
    {
        QTest::addColumn<bool>("nextIsRemove");
        QTest::newRow("next write stores a cover") << false;
        QTest::newRow("next write removes a cover") << true;
    }
    void coverOfADeletedAlbumGoesAtTheNextWrite()
    {
        QFETCH(bool, nextIsRemove);
        TempProgramFolder folder;
        test::Collection c(folder);
        const qint64 gone = c.album(QStringLiteral("消えるアルバム")).add();
        const qint64 kept = c.album(QStringLiteral("残るアルバム")).add();
        auto db = folder.open();
        covers::attachCovers(*db, folder.dbPath(), QString(), true);
        covers::storeCover(*db, gone, test::solidCover(), QStringLiteral("a"), false);
        covers::storeCover(*db, kept, test::solidCover(), QStringLiteral("b"), false);
        // Deletes the album straight from the collection table, so the cover row stays behind in
        // the other file.
        db->exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?1"), {gone});
        // The reads skip covers whose album is gone, while the count below still sees both rows.
        QCOMPARE(covers::albumsWithCovers(*db), QSet<qint64>{kept});
        QVERIFY(covers::thumbnail(*db, gone).isEmpty());
        QVERIFY(!covers::cover(*db, gone));
        QCOMPARE(coverRows(*db), 2);
        if (nextIsRemove)
            covers::removeCover(*db, kept);
        else
            covers::storeCover(*db, kept, test::solidCover(), QStringLiteral("c"), true);
        // Either kind of write also deletes the orphaned cover, leaving 0 rows after removing the
        // kept cover and 1 after replacing it.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM covers.ジャケット WHERE アルバムID = ?1"), {gone}).toInt(), 0);
        QCOMPARE(coverRows(*db), nextIsRemove ? 0 : 1);
    }

    // One transaction over both files: an album and its cover are stored
    // together or not at all.
    void oneTransactionOverBothFiles_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back: neither file changed") << QString() << false;
        QTest::newRow("rolled back under a password: neither file changed") << QStringLiteral("pw") << false;
        QTest::newRow("committed: both files hold it") << QString() << true;
        QTest::newRow("committed under a password: both files hold it") << QStringLiteral("pw") << true;
    }
    void oneTransactionOverBothFiles()
    {
        QFETCH(QString, password);
        QFETCH(bool, commit);
        TempProgramFolder folder(password);
        // One album and its cover exist before the transaction and must survive either outcome.
        const qint64 before = test::Collection(folder).album(QStringLiteral("前からあるアルバム")).add();
        {
            auto db = folder.open();
            covers::attachCovers(*db, folder.dbPath(), password, true);
            covers::storeCover(*db, before, test::solidCover(), QStringLiteral("前から"), false);
            // As the import writes: the write lock first, then its rows.
            db->exec(QStringLiteral("BEGIN IMMEDIATE"));
            // Inside the transaction a second album and its cover are added, and the first album's
            // cover is replaced by an owner's one, so both files change.
            const qint64 added = test::Collection(*db).album(QStringLiteral("取り込むアルバム")).add();
            QVERIFY(covers::storeCover(*db, added, test::solidCover(), QStringLiteral("フォルダー: cover.jpg"), false));
            QVERIFY(covers::storeCover(*db, before, test::solidCover(640, 640), QStringLiteral("手動: new.png"), true));
            // A single COMMIT or ROLLBACK on the connection ends the changes to main and covers
            // together.
            db->exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        }
        auto db = folder.open();
        covers::attachCovers(*db, folder.dbPath(), password, false);
        // Reopened from disk: committed means 2 albums and 2 covers; rolled back means 1 of each
        // and the old origin.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), commit ? 2 : 1);
        QCOMPARE(coverRows(*db), commit ? 2 : 1);
        QCOMPARE(covers::cover(*db, before)->origin, commit ? QStringLiteral("手動: new.png") : QStringLiteral("前から"));
    }

    // Killed at any moment of a run of writes over both files, the process
    // leaves two files that agree: each holds the same last commit.
    void killedWriteLeavesBothFilesAgreeing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain files") << QString();
        QTest::newRow("under a password") << QStringLiteral("秘密");
    }
    void killedWriteLeavesBothFilesAgreeing()
    {
        QFETCH(QString, password);
        TempProgramFolder folder(password);
        const qint64 album = test::Collection(folder).album(QStringLiteral("書き込み中のアルバム")).add();
        QString lastSeen;
        // Six rounds, each killing a fresh child at a different moment while it writes to both
        // files.
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            // NUPIA_COVERS_CHILD is the child program's path, defined when the test is built; it
            // gets the mode, the collection path, the password and the album ID.
            child.start(QStringLiteral(NUPIA_COVERS_CHILD),
                        {QStringLiteral("write"), folder.dbPath(), password, QString::number(album)});
            QVERIFY(child.waitForStarted());
            QVERIFY2(child.waitForReadyRead(20000), child.readAllStandardError().constData());
            // The child is expected to print "go" once it is ready, so the kill falls within its
            // writes and not during its start-up.
            QCOMPARE(child.readLine().trimmed(), QByteArray("go"));
            // bounded(20, 400) excludes 400, so the delay is 20 to 399 ms.
            QThread::usleep(ulong(QRandomGenerator::global()->bounded(20, 400)) * 1000);
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();

            // A new connection after each kill must be able to attach the cover file.
            auto db = folder.open();
            QVERIFY(covers::attachCovers(*db, folder.dbPath(), password, false));
            // Both schemas must pass SQLite's integrity check after the kill.
            QCOMPARE(db->scalar(QStringLiteral("PRAGMA main.integrity_check")).toString(), QStringLiteral("ok"));
            QCOMPARE(db->scalar(QStringLiteral("PRAGMA covers.integrity_check")).toString(), QStringLiteral("ok"));
            // The album's note and its cover's origin must hold the same last committed value.
            const QString note = db->scalar(QStringLiteral("SELECT 備考 FROM 音楽コレクション WHERE アルバムID = ?1"), {album}).toString();
            const auto c = covers::cover(*db, album);
            QVERIFY(c);
            QCOMPARE(c->origin, note);
            // The test expects the cover image to be 400 KiB of bytes equal to the note's number,
            // tying the image to the same commit as the note.
            QCOMPARE(c->image, QByteArray(400 * 1024, char(note.toLongLong())));
            lastSeen = note;
        }
        // At least one round must have found a committed write.
        QVERIFY(!lastSeen.isEmpty());
    }
};

QTEST_MAIN(Test_cover_store)
#include "tst_cover_store.moc"
