// A music folder into the collection: planned against the albums the file
// holds, written in one transaction after a kept copy, and a second import of
// the same folder changing nothing.
#include "import/ImportFixture.h"
#include "import/music/MusicTree.h"
#include "support/Collection.h"

#include "import/ImportRun.h"
#include "import/MusicPlan.h"

#include <QSignalSpy>

using namespace nupia;
using namespace nupia::musicfiles;

namespace {

// Every album of the file with its tracks, one line each, in アルバムID order.
QStringList dumpFile(const test::TempProgramFolder& f)
{
    QStringList lines;
    const auto albums = f.query(QStringLiteral("SELECT アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, "
                                               "リリース日, 収録メディア, 収録曲数, 備考 FROM 音楽コレクション ORDER BY アルバムID"));
    for (const QVariantList& a : albums) {
        QStringList cells;
        for (int c = 1; c < a.size(); ++c)
            cells << (a[c].isNull() ? QStringLiteral("∅") : a[c].toString());
        lines << cells.join(u'|');
        const auto tracks = f.query(
            QStringLiteral("SELECT 曲順, 収録曲, coalesce(コメント, '') FROM 収録曲 WHERE アルバムID = ? ORDER BY ID"), {a[0]});
        for (const QVariantList& t : tracks)
            lines << QStringLiteral("  ") + QStringList{t[0].toString(), t[1].toString(), t[2].toString()}.join(u'|');
    }
    return lines;
}

} // namespace

class tst_music_import : public QObject, public MusicTree {
    Q_OBJECT

    import::Plan plan(const test::TempProgramFolder& f)
    {
        auto d = f.open();
        return import::makeMusicPlan(read(), *d, {});
    }
    void write(const test::TempProgramFolder& f, const import::Plan& p)
    {
        auto d = f.open();
        import::writePlan(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
    }

private slots:
    void import_data()
    {
        QTest::addColumn<QString>("stored"); // what the file holds first: none, empty, filled, edition, twice
        QTest::addColumn<QStringList>("counts"); // to add, get tracks, left alone, tracks
        QTest::addColumn<QStringList>("after");

        // The folder: one album of two tracks, and one the file never holds.
        QTest::newRow("album not found is added with its tracks")
            << "none" << QStringList{"2", "0", "0", "3"}
            << QStringList{"Blue|ﾌﾞﾙｰ|Beta|Jazz|Blue Note|1999年11月27日|CD|2|∅", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"};
        QTest::newRow("album found without tracks gets them, its fields kept")
            << "empty" << QStringList{"1", "1", "0", "3"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"};
        QTest::newRow("album found by the edition-free key gets tracks")
            << "edition" << QStringList{"1", "1", "0", "3"}
            << QStringList{"Blue (Remastered)|∅|Beta|Rock|∅|∅|LP|∅|mine", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"};
        QTest::newRow("album found with tracks is left as it is")
            << "filled" << QStringList{"1", "0", "1", "1"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "  A1|Old Title|typed", "Other|∅|Gamma|∅|∅|∅|CD|1|∅",
                           "  01|Solo|"};
        QTest::newRow("two albums found alike are left alone")
            << "twice" << QStringList{"1", "0", "1", "1"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "Blue|∅|Beta|Rock|∅|∅|LP|∅|mine",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"};
    }

    void import()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, after);
        makeRoot();
        Tags one = tags("Blue", "Beta", "Beta", "One", 1);
        one.genre = QStringLiteral("Jazz");
        one.label = QStringLiteral("Blue Note");
        one.date = QStringLiteral("1999-11-27");
        one.albumArtistSort = QStringLiteral("ブルー");
        Tags two = one;
        two.title = QStringLiteral("Two");
        two.track = 2;
        MusicTree::write({{"Blue/01.flac", "flac", one}, {"Blue/02.mp3", "mp3", two},
                          {"Other/01.ogg", "ogg", tags("Other", "Gamma", "Gamma", "Solo", 1)}});

        test::TempProgramFolder f;
        {
            test::Collection c(f);
            auto mine = [&](const char* title) {
                return c.album(QString::fromUtf8(title)).artist(QStringLiteral("Beta")).genre(QStringLiteral("Rock"))
                    .media(QStringLiteral("LP")).note(QStringLiteral("mine"));
            };
            if (stored == QLatin1String("empty"))
                mine("Blue").add();
            else if (stored == QLatin1String("edition"))
                mine("Blue (Remastered)").add();
            else if (stored == QLatin1String("filled"))
                mine("Blue").track(QStringLiteral("A1"), QStringLiteral("Old Title"), QStringLiteral("typed")).add();
            else if (stored == QLatin1String("twice")) {
                mine("Blue").add();
                mine("Blue").add();
            }
        }

        const import::Plan p = plan(f);
        QVERIFY(p.preview.music);
        QCOMPARE(p.preview.records, 3);
        QCOMPARE((QStringList{QString::number(p.preview.albumsNew), QString::number(p.preview.albumsFilled),
                              QString::number(p.preview.albumsPresent), QString::number(p.preview.tracks)}),
                 counts);
        write(f, p);
        QCOMPARE(dumpFile(f), after);
        // The kept copy is the file as it was.
        const QStringList kept = QDir(QDir(f.path()).filePath(QStringLiteral("Back Up"))).entryList(QDir::Files);
        QCOMPARE(kept.size(), 1);

        // The same folder again: everything is found, nothing is written.
        const import::Plan again = plan(f);
        QCOMPARE(again.preview.albumsNew, 0);
        QCOMPARE(again.preview.albumsFilled, 0);
        QCOMPARE(again.work(), 0);
        write(f, again);
        QCOMPARE(dumpFile(f), after);
    }

    // An album that got tracks between the preview and the write keeps only
    // its own.
    void albumFilledSincePreviewIsLeftAlone()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)}});
        test::TempProgramFolder f;
        const qint64 id = test::Collection(f).album(QStringLiteral("Blue")).artist(QStringLiteral("Beta")).add();
        const import::Plan p = plan(f);
        QCOMPARE(p.preview.albumsFilled, 1);
        test::Collection(f).track(id, QStringLiteral("1"), QStringLiteral("Typed"));
        auto d = f.open();
        import::ImportWriter writer(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        while (!writer.step(100)) {
        }
        QCOMPARE(writer.written().tracks, 0);
        QCOMPARE(writer.written().filledMeanwhile, 1);
        QCOMPARE(dumpFile(f), (QStringList{"Blue|∅|Beta|∅|∅|∅|∅|∅|∅", "  1|Typed|"}));
    }

    // Refused files reach the preview by their path, with the reader's reason.
    void refusedFilesInPreview()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)}});
        QFile empty(m_root + QStringLiteral("/Blue/02.mp3"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        test::TempProgramFolder f;
        const import::Plan p = plan(f);
        QCOMPARE(p.preview.refused, 1);
        QCOMPARE(p.preview.refusals.size(), 1);
        QCOMPARE(QDir(m_root).relativeFilePath(p.preview.refusals[0].where), QStringLiteral("Blue/02.mp3"));
        QVERIFY(!p.preview.refusals[0].reason.isEmpty());
        QCOMPARE(p.preview.albumsNew, 1);
    }

    // The run reads a folder on its worker as it reads a file.
    void runPreviewsAndWritesAFolder()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)}});
        test::TempProgramFolder f;
        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QVERIFY(run.preview(m_root, {}));
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QVERIFY(run.plan()->preview.music);
        QCOMPARE(run.plan()->preview.albumsNew, 1);
        QVERIFY(run.write());
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Done);
        QCOMPARE(dumpFile(f), (QStringList{"Blue|∅|Beta|∅|∅|∅|CD|1|∅", "  01|One|"}));
    }
};

QTEST_GUILESS_MAIN(tst_music_import)
#include "tst_music_import.moc"
