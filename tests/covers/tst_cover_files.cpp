#include "covers/CoverFixture.h"
#include "import/ImportFixture.h"
#include "support/Collection.h"
#include "support/TestSupport.h"

#include "app/Backup.h"
#include "app/EarlyStart.h"
#include "app/FolderLock.h"
#include "covers/CoverKeptCopy.h"
#include "covers/CoverPassword.h"
#include "covers/CoverStore.h"
#include "db/Database.h"
#include "db/FileCopy.h"
#include "db/PasswordChange.h"
#include "import/ImportWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

using namespace nupia;
using nupia::test::TempProgramFolder;

namespace {

QString backUpFolder(const TempProgramFolder& folder)
{
    const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
    QDir().mkpath(kept);
    return kept;
}

QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    QStringList names = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// An album with a cover, stored through a connection of its own.
qint64 albumWithCover(const TempProgramFolder& folder, const QString& password, int side = 300)
{
    const qint64 album = test::Collection(folder).album(QStringLiteral("表紙 %1").arg(side)).add();
    auto db = folder.open();
    covers::attachCovers(*db, folder.dbPath(), password, true);
    covers::storeCover(*db, album, test::solidCover(side, side), QStringLiteral("手動: %1.png").arg(side), true);
    return album;
}

// The covers a file holds under a password (-1: it does not open so).
qint64 coversIn(const QString& path, const QString& password)
{
    try {
        db::Database db(path, password);
        return db.scalar(QStringLiteral("SELECT count(*) FROM ジャケット")).toLongLong();
    } catch (const db::DbError&) {
        return -1;
    }
}

qint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
}

} // namespace

class Test_cover_files : public QObject {
    Q_OBJECT
private slots:
    // セキュリティ's change gives the cover file the collection's new
    // password, with a copy of both files kept under the old one.
    void passwordChangeTakesTheCoverFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("changed") << QStringLiteral("alpha") << QStringLiteral("ベータ");
        QTest::newRow("set on a plain collection") << QString() << QStringLiteral("alpha");
        QTest::newRow("removed") << QStringLiteral("alpha") << QString();
    }
    void passwordChangeTakesTheCoverFile()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        TempProgramFolder folder(from);
        const QString kept = backUpFolder(folder);
        const qint64 album = albumWithCover(folder, from);
        const QString coverPath = covers::coverFilePath(folder.dbPath());
        const QByteArray thumb = test::solidCover().thumb;
        {
            auto db = folder.open();
            // The shared connection may have them attached: the change lets go.
            covers::attachCovers(*db, folder.dbPath(), from, false);
            covers::changePassword(*db, from, to, kept);
            QVERIFY(covers::attachCovers(*db, folder.dbPath(), to, false));
            QCOMPARE(covers::thumbnail(*db, album), thumb);
        }
        db::Database reopened(folder.dbPath(), to);
        QVERIFY(covers::attachCovers(reopened, folder.dbPath(), to, false));
        QCOMPARE(covers::thumbnail(reopened, album), thumb);
        QCOMPARE(db::files::hasPlainHeader(coverPath), to.isEmpty());
        QCOMPARE(coversIn(coverPath, from), -1);

        const QStringList keptCovers = filesIn(kept, QStringLiteral("NUDATA-covers_パスワード変更前_*.mdb"));
        QCOMPARE(keptCovers.size(), 1);
        QCOMPARE(coversIn(QDir(kept).filePath(keptCovers[0]), from), 1);
        QCOMPARE(filesIn(kept, QStringLiteral("NUDATA_パスワード変更前_*.mdb")).size(), 1);
        QVERIFY(!QFileInfo::exists(db::changeWorkFile(coverPath)));
    }

    // When either file's new version cannot be made, neither file changes
    // and no copy stays behind.
    void failedChangeLeavesBothFiles_data()
    {
        QTest::addColumn<bool>("collectionFails");
        QTest::newRow("the collection's step fails after the cover file's") << true;
        QTest::newRow("the cover file's step fails first") << false;
    }
    void failedChangeLeavesBothFiles()
    {
        QFETCH(bool, collectionFails);
        const QString old = QStringLiteral("alpha");
        TempProgramFolder folder(old);
        const QString kept = backUpFolder(folder);
        const qint64 album = albumWithCover(folder, old);
        const QString coverPath = covers::coverFilePath(folder.dbPath());
        // A new version cannot be made where a folder of its name is.
        const QString obstacle = db::changeWorkFile(collectionFails ? folder.dbPath() : coverPath);
        QVERIFY(QDir().mkpath(obstacle + QStringLiteral("/in the way")));
        {
            auto db = folder.open();
            QVERIFY_THROWS_EXCEPTION(db::DbError, covers::changePassword(*db, old, QStringLiteral("new"), kept));
            QCOMPARE(db->password(), old);
        }
        QVERIFY(db::Database::canOpen(folder.dbPath(), old));
        QCOMPARE(coversIn(coverPath, old), 1);
        QCOMPARE(filesIn(kept), QStringList());
        QCOMPARE(filesIn(folder.path(), QStringLiteral("*.new")), QStringList());
        auto db = folder.open();
        QVERIFY(covers::attachCovers(*db, folder.dbPath(), old, false));
        QVERIFY(covers::cover(*db, album));
    }

    // A change cut off between its two renames: the collection has the new
    // password and the cover file the old one, its new version beside it.
    // The next attach puts that in place; a change cut off before the
    // collection's rename leaves a new version that only goes.
    void changeCutOffIsFinishedAtTheNextAttach_data()
    {
        QTest::addColumn<bool>("collectionRenamed");
        QTest::newRow("cut off after the collection's rename: finished") << true;
        QTest::newRow("cut off before it: undone") << false;
    }
    void changeCutOffIsFinishedAtTheNextAttach()
    {
        QFETCH(bool, collectionRenamed);
        const QString old = QStringLiteral("alpha"), changed = QStringLiteral("beta");
        TempProgramFolder folder(old);
        const qint64 album = albumWithCover(folder, old);
        const QString coverPath = covers::coverFilePath(folder.dbPath());
        const QString before = folder.path() + QStringLiteral("/covers-before.mdb");
        QVERIFY(QFile::copy(coverPath, before));
        if (collectionRenamed) {
            auto db = folder.open();
            covers::changePassword(*db, old, changed, backUpFolder(folder));
        } else {
            // The cover file's new version was written, the collection not yet.
            db::Database::createEmpty(db::changeWorkFile(coverPath), changed,
                                      [](db::Database& d) { d.exec(QStringLiteral("CREATE TABLE ジャケット (x)")); });
        }
        if (collectionRenamed) {
            QVERIFY(QFile::rename(coverPath, db::changeWorkFile(coverPath)));
            QVERIFY(QFile::rename(before, coverPath));
        }
        const QString password = collectionRenamed ? changed : old;
        db::Database db(folder.dbPath(), password);
        QVERIFY(covers::attachCovers(db, folder.dbPath(), password, false));
        QVERIFY(covers::cover(db, album));
        QVERIFY(!QFileInfo::exists(db::changeWorkFile(coverPath)));
        QCOMPARE(coversIn(coverPath, password), 1);
    }

    // The start's backup copies the cover file beside the collection's
    // copy, and again only once it changed: a start with unchanged covers
    // adds no generation and rewrites no copy.
    void startCopiesCoversOnlyWhenChanged()
    {
        const QString password = QStringLiteral("pw");
        TempProgramFolder folder(password);
        const QString backup = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        const QString newest = QDir(backup).filePath(QStringLiteral("NUDATA-covers.mdb"));
        const QString before = QDir(backup).filePath(QStringLiteral("NUDATA-covers-1.mdb"));
        const auto start = [&] {
            const ZEBOKAMA::FirstSteps steps = ZEBOKAMA::takeFirstSteps(folder.programPath());
            ZEBOKAMA::waitForCoverCopy(steps.covers);
            ZEBOKAMA::releaseProgramFolder();
            return steps.lock == ZEBOKAMA::FolderLock::Taken && !steps.failure;
        };
        QVERIFY(start());
        QVERIFY2(!QFileInfo::exists(newest), "no cover file, no copy");
        QVERIFY2(!QFileInfo::exists(covers::coverFilePath(folder.dbPath())), "a start makes no cover file");

        const qint64 first = albumWithCover(folder, password, 100);
        QVERIFY(start());
        QCOMPARE(coversIn(newest, password), 1);
        const QDateTime copied = QFileInfo(newest).lastModified();
        const qint64 inode = inodeOf(newest);

        QVERIFY(start());
        QVERIFY(!QFileInfo::exists(before));
        QCOMPARE(QFileInfo(newest).lastModified(), copied);
        QCOMPARE(inodeOf(newest), inode);

        albumWithCover(folder, password, 200);
        QVERIFY(start());
        QCOMPARE(coversIn(newest, password), 2);
        QCOMPARE(coversIn(before, password), 1);

        // A copy the owner removed is made again, changed or not.
        QVERIFY(QFile::remove(newest));
        QVERIFY(start());
        QCOMPARE(coversIn(newest, password), 2);
        Q_UNUSED(first);
    }

    // The cover file's copy runs beside the start, not in its way: a copy
    // that cannot be made does not stop the start (the collection's copy is
    // made), and the cover file is then refused until the next start, so that
    // no cover is written without a copy of those before.
    void coverCopyThatFailsRefusesTheCoversOnly()
    {
        const QString password = QStringLiteral("pw");
        TempProgramFolder folder(password);
        albumWithCover(folder, password, 100);
        const QString backup = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir(backup).exists() || QDir().mkpath(backup));
        // A folder where the copy's newest generation would go.
        QVERIFY(QDir().mkpath(QDir(backup).filePath(QStringLiteral("NUDATA-covers.mdb"))));

        const ZEBOKAMA::FirstSteps steps = ZEBOKAMA::takeFirstSteps(folder.programPath());
        QVERIFY(steps.lock == ZEBOKAMA::FolderLock::Taken);
        QVERIFY(!steps.failure);
        QVERIFY(QFileInfo(QDir(backup).filePath(QStringLiteral("NUDATA.mdb"))).isFile());
        covers::setBeforeCoverUse([copy = steps.covers] { ZEBOKAMA::waitForCoverCopy(copy); });
        db::Database db(folder.dbPath(), password);
        QVERIFY_THROWS_EXCEPTION(db::DbError, covers::attachCovers(db, folder.dbPath(), password, false));
        QVERIFY(!covers::coversAttached(db));
        covers::setBeforeCoverUse({});
        ZEBOKAMA::releaseProgramFolder();
        QVERIFY(covers::attachCovers(db, folder.dbPath(), password, false));
    }

    // The copy an import keeps before it writes holds the cover file as it
    // was; a stopped import removes both copies again.
    void importKeepsTheCoverFile_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::addColumn<bool>("committed");
        QTest::newRow("covers attached, committed: both copies stay") << true << true;
        QTest::newRow("covers not attached, committed: both copies stay") << false << true;
        QTest::newRow("stopped: both copies go") << true << false;
    }
    void importKeepsTheCoverFile()
    {
        QFETCH(bool, attached);
        QFETCH(bool, committed);
        TempProgramFolder folder;
        const QString kept = backUpFolder(folder);
        test::addAlbum(folder, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        albumWithCover(folder, QString());
        QByteArray lines;
        for (int day = 0; day < 2000; ++day)
            lines += QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "Alpha", )"
                                    R"("release_name": "First Light", "track_name": "One"}})")
                         .arg(1262314800 + qint64(day) * 86400)
                         .toUtf8()
                + "\n";
        const QString file = test::writeFixture(folder.path(), QStringLiteral("h.jsonl"), lines);
        const import::Plan plan = test::previewImport(folder, file);
        auto db = folder.open();
        if (attached)
            QVERIFY(covers::attachCovers(*db, folder.dbPath(), QString(), false));
        {
            import::ImportWriter writer(*db, plan, kept);
            if (committed) {
                // Steps of a tenth of a second, as the run gives them, until the commit.
                bool done = false;
                for (int i = 0; i < 600 && !done; ++i)
                    done = writer.step(100);
                QVERIFY(done);
            } else {
                QVERIFY(!writer.step(0));
            }
            if (committed) {
                QCOMPARE(QFileInfo(writer.keptCoversCopy()).fileName().left(20), QStringLiteral("NUDATA-covers_取り込み前_"));
                QCOMPARE(coversIn(writer.keptCoversCopy(), QString()), 1);
            }
        }
        QCOMPARE(filesIn(kept, QStringLiteral("NUDATA-covers_取り込み前_*.mdb")).size(), committed ? 1 : 0);
        QCOMPARE(filesIn(kept, QStringLiteral("NUDATA_取り込み前_*.mdb")).size(), committed ? 1 : 0);
    }
};

QTEST_MAIN(Test_cover_files)
#include "tst_cover_files.moc"
