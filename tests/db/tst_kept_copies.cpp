/*
 * Tests the copies of the database file kept in a "Back Up" folder beside it: how they are named,
 * that pruning keeps the five newest of each kind, that a step removes its own copy unless it
 * commits, that copies keep the file's permission bits, and that only leftover part files are
 * cleared. The helpers seed the folder with files and read back sorted listings and modes. Each
 * test makes its own TempProgramFolder, runs the code under test, then compares the whole listing
 * of "Back Up" with what should remain.
 */
#include "import/ImportFixture.h"
#include "support/Collection.h"
#include "support/TestSupport.h"

#include "app/Backup.h"
#include "db/Database.h"
#include "db/KeptCopy.h"
#include "db/PasswordChange.h"
#include "import/ImportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

using namespace nupia;
using nupia::test::TempProgramFolder;

namespace {

// Gives the permission bits, including setuid, setgid and sticky, with the file-type bits masked
// off; a file that cannot be stat'ed gives -1, which equals no expected mode.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QStringList filesIn(const QString& folder)
{
    // Hidden files count too, and the list is sorted so it can be compared with an expected list
    // sorted the same way.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed QVERIFY returns only from this helper: the test is marked failed but its caller
    // goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Five copies of an occasion from earlier years, as a folder holds them
// after five imports.
QStringList fiveEarlierCopies(const QString& folder, const QString& occasion)
{
    QStringList names;
    // The dates run oldest first, e.g. 2019 gives 20190101, so names.first() is the copy pruning
    // should drop.
    for (int year = 2019; year <= 2023; ++year) {
        names << QStringLiteral("NUDATA_%1_%2_000000.mdb").arg(occasion).arg(year * 10000 + 101);
        writeFile(QDir(folder).filePath(names.last()), "earlier");
    }
    return names;
}

// Each data row picks one of these outcomes, and its committed column says whether it should cost
// the oldest copy.
enum class Step { ImportStopped, ImportFailed, ImportCommitted, PasswordChangeFailed, PasswordChanged };

// The owner's umask for the length of a test.
struct Umask {
    // umask returns the mask it replaces, so the destructor can put it back for the tests that
    // follow.
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
    mode_t before;
};

} // namespace

class Test_kept_copies : public QObject {
    Q_OBJECT
private slots:
    // Each copy before an import or a password change is a whole copy of the
    // file: of each kind only the five newest stay, whatever else the folder
    // holds.
    void fiveNewestOfEachKindStay()
    {
        TempProgramFolder folder;
        const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir().mkpath(kept));
        // These two are of the same kind as the copies made below but dated earlier, so pruning
        // must remove them.
        const QStringList older = {QStringLiteral("NUDATA_取り込み前_20190101_000000.mdb"),
                                   QStringLiteral("NUDATA_取り込み前_20240229_235959.mdb")};
        // None of these is an import copy, and one is a copy of the other kind, so pruning import
        // copies must leave all four.
        const QStringList others = {QStringLiteral("NUDATA.mdb"), QStringLiteral("NUDATA-1.mdb"),
                                    QStringLiteral("NUDATA_パスワード変更前_20200101_000000.mdb"),
                                    QStringLiteral("メモ.txt")};
        for (const QString& name : older + others)
            writeFile(QDir(kept).filePath(name), "earlier");

        auto db = folder.open();
        QStringList made;
        // Twelve in (most likely) one second: "_2" to "_12" must sort by number.
        for (int i = 0; i < 12; ++i) {
            const QString to = db::keptCopyName(kept, folder.dbPath(), QStringLiteral("取り込み前"));
            db::copyThroughConnection(*db, to);
            // Pruning runs after every copy, as it would after each import, not once at the end.
            db::pruneKeptCopies(to);
            made << QFileInfo(to).fileName();
        }

        // Of the fourteen import copies only the last five made, indices 7 to 11, are newest;
        // joining with newlines shows the whole listing when the comparison fails.
        QStringList expected = others + made.mid(7);
        expected.sort();
        QCOMPARE(filesIn(kept).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    }

    // Only a step that was committed makes room for its copy: one that stops
    // or fails removes its own copy and leaves the five it found.
    void oldestCopyGoesOnlyOnceCommitted_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("committed");
        QTest::newRow("import stopped") << Step::ImportStopped << false;
        QTest::newRow("import failed") << Step::ImportFailed << false;
        QTest::newRow("import committed") << Step::ImportCommitted << true;
        QTest::newRow("password change failed") << Step::PasswordChangeFailed << false;
        QTest::newRow("password changed") << Step::PasswordChanged << true;
    }

    void oldestCopyGoesOnlyOnceCommitted()
    {
        QFETCH(Step, step);
        QFETCH(bool, committed);
        TempProgramFolder folder;
        const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir().mkpath(kept));
        // Three of the five steps are imports; the other two change the password.
        const bool isImport = step == Step::ImportStopped || step == Step::ImportFailed || step == Step::ImportCommitted;
        const QStringList earlier = fiveEarlierCopies(kept, isImport ? QStringLiteral("取り込み前") : QStringLiteral("パスワード変更前"));
        QString made;
        if (isImport) {
            // The album must exist so that every line below matches it and counts as a date to
            // add.
            test::addAlbum(folder, QStringLiteral("First Light"), QStringLiteral("Alpha"));
            // Days enough that a write given no time stops after its first piece.
            QByteArray lines;
            // Each line is one day, 86400 seconds, after the last, so all 2000 dates are distinct.
            for (int day = 0; day < 2000; ++day)
                lines += QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "Alpha", )"
                                        R"("release_name": "First Light", "track_name": "One"}})")
                             .arg(1262314800 + qint64(day) * 86400)
                             .toUtf8()
                    + "\n";
            const QString file = test::writeFixture(folder.path(), QStringLiteral("h.jsonl"), lines);
            const import::Plan plan = test::previewImport(folder, file);
            QCOMPARE(plan.preview.datesToAdd, 2000);
            if (step == Step::ImportFailed)
                folder.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 視聴日 BEGIN SELECT RAISE(ABORT, 'no'); END"));
            auto db = folder.open();
            import::ImportWriter writer(*db, plan, kept);
            if (step == Step::ImportStopped) {
                // With no time allowed the write stops before it is done, and step returns false.
                QVERIFY(!writer.step(0));
            } else if (step == Step::ImportFailed) {
                QVERIFY_THROWS_EXCEPTION(db::DbError, writer.step(100));
            } else {
                QVERIFY(writer.step(100));
                made = QFileInfo(writer.keptCopy()).fileName();
            }
        } else {
            if (step == Step::PasswordChangeFailed) {
                // The new file cannot be made where a folder of that name is.
                QVERIFY(QDir().mkpath(db::changeWorkFile(folder.dbPath()) + QStringLiteral("/in the way")));
            }
            db::Database db(folder.dbPath(), {});
            if (step == Step::PasswordChangeFailed)
                QVERIFY_THROWS_EXCEPTION(db::DbError, db::changePassword(db, {}, QStringLiteral("新しい"), kept));
            else
                made = QFileInfo(db::changePassword(db, {}, QStringLiteral("新しい"), kept)).fileName();
        }
        // On commit the oldest earlier copy gives way to the new one, leaving five; otherwise the
        // folder must hold exactly the five it started with.
        QStringList expected = committed ? earlier.mid(1) << made : earlier;
        expected.sort();
        QCOMPARE(filesIn(kept), expected);
    }

    // A file the owner keeps to himself stays his in every copy and after a
    // password change, whatever the umask.
    void copiesKeepThePermissionBits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("owner only") << 0600;
        QTest::newRow("owner and group reading") << 0640;
    }

    void copiesKeepThePermissionBits()
    {
        QFETCH(int, mode);
        // With umask 022 a file created the ordinary way gets 0644, so a copy that matches 0600 or
        // 0640 got its mode from the source.
        const Umask mask(022);
        TempProgramFolder folder(QStringLiteral("secret"));
        QCOMPARE(::chmod(QFile::encodeName(folder.dbPath()).constData(), mode_t(mode)), 0);
        const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir().mkpath(kept));

        const QString startCopy = QDir(kept).filePath(QStringLiteral("NUDATA.mdb"));
        // The plain backup is checked as well as the copy made before a password change.
        ZEBOKAMA::backUpDatabase(folder.dbPath(), startCopy);
        QCOMPARE(modeOf(startCopy), mode);

        QString beforeChange;
        {
            db::Database db(folder.dbPath(), QStringLiteral("secret"));
            beforeChange = db::changePassword(db, QStringLiteral("secret"), QStringLiteral("新しい"), kept);
        }
        QCOMPARE(modeOf(beforeChange), mode);
        QCOMPARE(modeOf(folder.dbPath()), mode);
        QVERIFY(db::Database::canOpen(folder.dbPath(), QStringLiteral("新しい")));
    }

    // A copy killed half-way leaves its part file; only those go.
    void unfinishedCopiesGo()
    {
        TempProgramFolder folder;
        const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir().mkpath(kept));
        // Only the two names ending ".mdb.tmp" are part files; "メモ.tmp" shows that a ".tmp" ending
        // alone is not enough.
        for (const QString& name : {QStringLiteral("NUDATA_取り込み前_20250101_120000.mdb.tmp"),
                                    QStringLiteral("NUDATA.mdb.tmp"), QStringLiteral("NUDATA.mdb"),
                                    QStringLiteral("NUDATA_取り込み前_20250101_110000.mdb"),
                                    QStringLiteral("メモ.tmp")})
            writeFile(QDir(kept).filePath(name), "bytes");

        db::removeUnfinishedCopies(kept);

        QCOMPARE(filesIn(kept), (QStringList{QStringLiteral("NUDATA.mdb"),
                                             QStringLiteral("NUDATA_取り込み前_20250101_110000.mdb"),
                                             QStringLiteral("メモ.tmp")}));
    }
};

NUPIA_TEST_MAIN(Test_kept_copies)
#include "tst_kept_copies.moc"
