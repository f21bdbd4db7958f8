// A music folder's covers into the cover file beside the collection: written
// with the import's rows in one transaction, only to albums without a cover,
// never over the owner's, and nothing again on a second import.
#include "import/ImportFixture.h"
#include "import/music/MusicTree.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "import/MusicPlan.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>

using namespace nupia;
using namespace nupia::musicfiles;

namespace {

QByteArray png(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return data;
}

covers::CoverImages ownersCover()
{
    QImage img(77, 77, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    return *covers::prepareCoverImage(img, nullptr);
}

} // namespace

class tst_music_cover_import : public QObject, public MusicTree {
    Q_OBJECT

    QString m_password;

    // Makes a new temporary program folder under the current m_password, so
    // coversWrittenWithTheAlbums sets m_password from its data row before it calls this.
    std::unique_ptr<test::TempProgramFolder> folder() { return std::make_unique<test::TempProgramFolder>(m_password); }

    import::Plan plan(const test::TempProgramFolder& f)
    {
        // The plan opens its own database handle, which goes away on return, so writeImport must
        // open the file again.
        auto d = f.open();
        // The folder is read from disk here, at plan time; pictureSpoiltSinceThePreview relies on
        // the writer reading the pictures a second time at write time.
        return import::makeMusicPlan(read(), *d, {}, {});
    }
    import::ImportWriter::Written writeImport(const test::TempProgramFolder& f, const import::Plan& p)
    {
        auto d = f.open();
        import::ImportWriter writer(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // step(100) returns false while work remains, so the empty loop only drives the writer
        // until it reports that it is done.
        while (!writer.step(100)) {
        }
        // The counts in written() (albums, covers) are what the tests compare against the preview.
        return writer.written();
    }

    // Each cover of the file: its album's title, where it came from, by the
    // owner or not, and the size stored; or that there is no cover file.
    QStringList coversOf(const test::TempProgramFolder& f)
    {
        auto d = f.open();
        // The flag is false here but true in give(); a false return is reported as the single line
        // "no cover file", which noCoverFileWithoutCovers expects when an import had no picture.
        if (!covers::attachCovers(*d, f.dbPath(), m_password, false))
            return {QStringLiteral("no cover file")};
        QStringList lines;
        // Joins the cover table of the attached covers schema to the albums by アルバムID and orders
        // the rows by album id, so the expected lists follow the albums' insertion order.
        db::Statement st(d->handle(), QStringLiteral("SELECT a.タイトル, j.出どころ, j.手動, j.幅, j.高さ FROM covers.ジャケット j "
                                                     "JOIN 音楽コレクション a USING (アルバムID) ORDER BY a.アルバムID"));
        // Each row becomes "title|origin|owner flag|WxH". For example, Sky's embedded 300×200
        // picture reads as "空|埋め込み: 01.flac|0|300x200", and a cover stored by give() with byOwner
        // set reads as "…|1|77x77".
        while (st.step())
            lines << QStringLiteral("%1|%2|%3|%4x%5")
                         .arg(st.value(0).toString(), st.value(1).toString(), st.value(2).toString(),
                              st.value(3).toString(), st.value(4).toString());
        return lines;
    }

    // Inserts an album straight into the file with 収録曲数 1. With withTrack set, it also adds one
    // track '01' so that the album already has tracks. It returns the new row's id from exec.
    qint64 addAlbum(const test::TempProgramFolder& f, const char* title, const char* artist, bool withTrack)
    {
        const qint64 id = f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, アーティスト名, 収録曲数) VALUES (?, ?, 1)"),
                                 {QString::fromUtf8(title), QString::fromUtf8(artist)});
        if (withTrack)
            f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲) VALUES (?, '01', 'x')"), {id});
        return id;
    }

    void give(const test::TempProgramFolder& f, qint64 album, bool byOwner, const QString& origin)
    {
        auto d = f.open();
        // Attaches with true before storing, so the cover file is there for storeCover. The store
        // runs inside a transaction that is committed explicitly.
        covers::attachCovers(*d, f.dbPath(), m_password, true);
        db::Transaction t(*d);
        // ownersCover() is 77×77, so every cover given here shows as 77x77 whether byOwner is true
        // or false. Only the origin text and the 0/1 flag tell them apart.
        QVERIFY(covers::storeCover(*d, album, ownersCover(), origin, byOwner));
        t.commit();
    }

    // Sky gets a 300×200 picture embedded in its flac, and Sea gets a 100×100 cover.png beside its
    // mp3. This gives one album per cover origin.
    void twoAlbums()
    {
        write({{"Sky/01.flac", "flac", tags("空", "山田", "山田", "一", 1)},
               {"Sea/01.mp3", "mp3", tags("海", "川村", "川村", "二", 1)}});
        QVERIFY(addPicture(m_root + QStringLiteral("/Sky/01.flac"), png(300, 200), 3));
        QVERIFY(test::writeFixture(m_root + QStringLiteral("/Sea"), QStringLiteral("cover.png"), png(100, 100)).size());
    }

private slots:
    // Each test gets a fresh music root; the program folder is made inside each test.
    void init() { makeRoot(); }

    void coversWrittenWithTheAlbums_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("a collection without a password") << QString();
        // The second row also checks that the cover file cannot be opened without the collection's
        // password.
        QTest::newRow("a collection with a password: the cover file under the same") << QStringLiteral("ひみつ");
    }
    void coversWrittenWithTheAlbums()
    {
        QFETCH(QString, password);
        m_password = password;
        auto f = folder();
        twoAlbums();
        const import::Plan p = plan(*f);
        QCOMPARE(p.preview.musicAlbums.size(), size_t(2));
        // The preview lists Sea, with its folder image, at index 0 and Sky, with its embedded
        // picture, at index 1.
        QCOMPARE(p.preview.musicAlbums[0].coverOrigin, QStringLiteral("フォルダー: cover.png"));
        QCOMPARE(p.preview.musicAlbums[1].coverOrigin, QStringLiteral("埋め込み: 01.flac"));
        QCOMPARE(p.preview.coversAdded, 2);
        // The write stores the same two covers the preview counted, with the owner flag 0 because
        // they come from an import.
        QCOMPARE(writeImport(*f, p).covers, 2);
        QCOMPARE(coversOf(*f), (QStringList{"海|フォルダー: cover.png|0|100x100", "空|埋め込み: 01.flac|0|300x200"}));
        // The cover file is created beside the collection under this fixed name.
        QVERIFY(QFileInfo::exists(QDir(f->path()).filePath(QStringLiteral("NUDATA-covers.mdb"))));
        if (!password.isEmpty())
            QVERIFY(!db::Database::canOpen(QDir(f->path()).filePath(QStringLiteral("NUDATA-covers.mdb")), QString()));

        // The same folder again: nothing more, nothing replaced.
        const QList<QVariantList> before = f->query(QStringLiteral("SELECT count(*) FROM 音楽コレクション"));
        // A second plan of the same folder finds both albums already covered: coversAdded is 0,
        // the origin marks the kept cover, and work() is 0.
        const import::Plan again = plan(*f);
        QCOMPARE(again.preview.coversAdded, 0);
        QCOMPARE(again.preview.musicAlbums[0].coverOrigin, QStringLiteral("登録済みのジャケットのまま"));
        QCOMPARE(again.work(), 0);
        QCOMPARE(writeImport(*f, again).covers, 0);
        QCOMPARE(coversOf(*f), (QStringList{"海|フォルダー: cover.png|0|100x100", "空|埋め込み: 01.flac|0|300x200"}));
        // The album count before and after matches, so the second write added no album rows.
        QCOMPARE(f->query(QStringLiteral("SELECT count(*) FROM 音楽コレクション")), before);
    }

    // Albums the file has: one without a cover gets the folder's, whether it
    // gets tracks or not; one with a cover keeps it, the owner's above all.
    void albumsOfTheFile_data()
    {
        QTest::addColumn<bool>("withTrack");
        QTest::addColumn<int>("given"); // 0: no cover; 1: an import's; 2: the owner's
        QTest::addColumn<QStringList>("covers");
        // With given 0, the imported cover is stored whether or not the album had tracks. With
        // given 1 or 2, the cover already stored survives the import unchanged.
        QTest::newRow("with tracks, no cover: gets the folder's") << true << 0 << QStringList{"空|埋め込み: 01.flac|0|300x200"};
        QTest::newRow("without tracks, no cover: gets tracks and cover") << false << 0 << QStringList{"空|埋め込み: 01.flac|0|300x200"};
        QTest::newRow("the owner's cover is kept") << true << 2 << QStringList{"空|手動: scan.png|1|77x77"};
        QTest::newRow("the owner's cover is kept while tracks are added") << false << 2 << QStringList{"空|手動: scan.png|1|77x77"};
        QTest::newRow("an earlier import's cover is kept") << true << 1 << QStringList{"空|フォルダー: old.jpg|0|77x77"};
    }
    void albumsOfTheFile()
    {
        QFETCH(bool, withTrack);
        QFETCH(int, given);
        QFETCH(QStringList, covers);
        auto f = folder();
        write({{"Sky/01.flac", "flac", tags("空", "山田", "山田", "一", 1)}});
        QVERIFY(addPicture(m_root + QStringLiteral("/Sky/01.flac"), png(300, 200), 3));
        // Stores the folder's own 空/山田 album ahead of the import, so the plan matches it instead
        // of adding a second one.
        const qint64 id = addAlbum(*f, "空", "山田", withTrack);
        if (given > 0)
            give(*f, id, given == 2, given == 2 ? QStringLiteral("手動: scan.png") : QStringLiteral("フォルダー: old.jpg"));
        writeImport(*f, plan(*f));
        QCOMPARE(coversOf(*f), covers);
        // A count of 1 confirms that the import matched the stored album rather than adding
        // another.
        QCOMPARE(f->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    // The import's transaction ends without its commit: neither the albums
    // nor their covers are there.
    void aFailedWriteLeavesNoCover()
    {
        auto f = folder();
        twoAlbums();
        // A third album outside the folder, with an owner cover, is the state that must survive
        // the failed write.
        const qint64 id = addAlbum(*f, "別", "誰か", true);
        give(*f, id, true, QStringLiteral("手動: scan.png"));
        const import::Plan p = plan(*f);
        {
            // The block closes the writer and its handle before coversOf opens the file again.
            auto d = f->open();
            import::ImportWriter writer(*d, p, QDir(f->path()).filePath(QStringLiteral("Back Up")));
            // The beforeCommit hook throws DbError, so the step that reaches the commit throws
            // instead of committing.
            writer.beforeCommit([](db::Database&) { throw db::DbError(1, QStringLiteral("disk full")); });
            // The lambda is called at once, so the step loop runs inside QVERIFY_THROWS_EXCEPTION.
            QVERIFY_THROWS_EXCEPTION(db::DbError, [&] {
                while (!writer.step(100)) {
                }
            }());
        }
        QCOMPARE(coversOf(*f), QStringList{"別|手動: scan.png|1|77x77"});
        QCOMPARE(f->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    void noCoverFileWithoutCovers()
    {
        auto f = folder();
        write({{"Sky/01.flac", "flac", tags("空", "山田", "山田", "一", 1)}});
        // The album is written, but having no picture, no cover file is created at all.
        QCOMPARE(writeImport(*f, plan(*f)).albums, 1);
        QCOMPARE(coversOf(*f), QStringList{"no cover file"});
    }

    // What the preview saw is read again at the write: a picture gone or
    // spoilt since leaves its album without a cover, and the rest goes on.
    void pictureSpoiltSinceThePreview()
    {
        auto f = folder();
        twoAlbums();
        const import::Plan p = plan(*f);
        // After the plan, Sea's cover.png is replaced with 4000 'x' bytes. The writer rereads it,
        // skips that cover, and still writes both albums and Sky's cover.
        QVERIFY(test::writeFixture(m_root + QStringLiteral("/Sea"), QStringLiteral("cover.png"), QByteArray(4000, 'x')).size());
        const auto written = writeImport(*f, p);
        QCOMPARE(written.albums, 2);
        QCOMPARE(written.covers, 1);
        QCOMPARE(coversOf(*f), QStringList{"空|埋め込み: 01.flac|0|300x200"});
    }

    // A folder image claiming 20,000 × 20,000 pixels is no freeze and no
    // crash: the album comes in without a cover.
    void pictureClaimingHugeSizeIsRefused()
    {
        auto f = folder();
        write({{"Sky/01.flac", "flac", tags("空", "山田", "山田", "一", 1)}});
        // The test's own comment says claimedPng(20000, 20000) claims 20,000 × 20,000 pixels. The
        // refusal shows only at the write.
        QVERIFY(test::writeFixture(m_root + QStringLiteral("/Sky"), QStringLiteral("cover.png"), claimedPng(20000, 20000)).size());
        const import::Plan p = plan(*f);
        // The preview still names the folder image as the cover. Only the write gives 0 covers
        // while the album is still written.
        QCOMPARE(p.preview.musicAlbums[0].coverOrigin, QStringLiteral("フォルダー: cover.png"));
        const auto written = writeImport(*f, p);
        QCOMPARE(written.albums, 1);
        QCOMPARE(written.covers, 0);
    }

    // A wide scan is scaled to the stored size.
    void wideScanScaledDown()
    {
        auto f = folder();
        // A 6000×10 JPEG is embedded in the mp3 with its MIME type. It is stored as 1200x2: the
        // width goes down to 1200, a factor of 5, and the height 10 goes down by the same factor
        // to 2.
        QImage wide(6000, 10, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "JPEG");
        write({{"Sky/01.mp3", "mp3", tags("空", "山田", "山田", "一", 1)}});
        QVERIFY(addPicture(m_root + QStringLiteral("/Sky/01.mp3"), data, 3, "image/jpeg"));
        writeImport(*f, plan(*f));
        QCOMPARE(coversOf(*f), QStringList{"空|埋め込み: 01.mp3|0|1200x2"});
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication; QImage works without a GUI
// application here.
QTEST_GUILESS_MAIN(tst_music_cover_import)
#include "tst_music_cover_import.moc"
