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
    // Column 0, アルバムID, serves only to fetch the tracks, so each line's cells start at column 1.
    const auto albums = f.query(QStringLiteral("SELECT アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, "
                                               "リリース日, 収録メディア, 収録曲数, 備考 FROM 音楽コレクション ORDER BY アルバムID"));
    for (const QVariantList& a : albums) {
        QStringList cells;
        for (int c = 1; c < a.size(); ++c)
            cells << (a[c].isNull() ? QStringLiteral("∅") : a[c].toString());
        lines << cells.join(u'|');
        // Tracks follow their album in ID order, indented two spaces, as 曲順|収録曲|コメント. A NULL
        // comment becomes an empty string, so imported tracks end in "|".
        const auto tracks = f.query(
            QStringLiteral("SELECT 曲順, 収録曲, coalesce(コメント, '') FROM 収録曲 WHERE アルバムID = ? ORDER BY ID"), {a[0]});
        for (const QVariantList& t : tracks)
            lines << QStringLiteral("  ") + QStringList{t[0].toString(), t[1].toString(), t[2].toString()}.join(u'|');
    }
    return lines;
}

// Each row of a music preview as the owner reads it.
QStringList rowsOf(const import::Preview& p)
{
    // r.status indexes this array directly, so the row statuses are taken as 0 to 3 in this order.
    static const char* const status[] = {"new", "filled", "present", "ambiguous"};
    QStringList lines;
    for (const import::MusicRow& r : p.musicAlbums)
        lines << QStringList{QString::number(r.index), QString::fromLatin1(status[r.status]),
                             r.ticked ? QStringLiteral("ticked") : QStringLiteral("-"), r.title, r.artist,
                             QString::number(r.tracks),
                             import::music::encodingName(import::music::TagEncoding(r.encoding))
                                 + (r.encodingChosen ? QStringLiteral(" (either)") : QString())}
                     .join(u'|');
    return lines;
}

} // namespace

class tst_music_import : public QObject, public MusicTree {
    Q_OBJECT

    import::Plan plan(const test::TempProgramFolder& f)
    {
        auto d = f.open();
        // Plans with empty options, so every album starts ticked and keeps the encoding it was
        // read in.
        return import::makeMusicPlan(read(), *d, {}, {});
    }
    void write(const test::TempProgramFolder& f, const import::Plan& p)
    {
        // writePlan writes the whole plan in one call, unlike the step loop of ImportWriter.
        auto d = f.open();
        import::writePlan(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
    }

    // The files the recorded plays find their album by, below the folder read.
    QStringList keptFiles(const test::TempProgramFolder& f) const
    {
        QStringList lines;
        // The paths are made relative to m_root and paired with their album's title. For example,
        // "Blue/01.flac|Blue" means that file points at the album titled Blue.
        for (const QVariantList& r : f.query(QStringLiteral("SELECT k.パス, a.タイトル FROM 音楽ファイルの取り込み k "
                                                            "JOIN 音楽コレクション a USING (アルバムID) ORDER BY k.パス")))
            lines << QDir(m_root).relativeFilePath(r[0].toString()) + u'|' + r[1].toString();
        return lines;
    }

private slots:
    void import_data()
    {
        QTest::addColumn<QString>("stored"); // what the file holds first: none, empty, filled, edition, twice
        QTest::addColumn<QStringList>("counts"); // to add, get tracks, left alone, tracks
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("files"); // each file kept for the recorded plays, with its album

        // The folder: one album of two tracks, and one the file never holds.
        QTest::newRow("album not found is added with its tracks")
            << "none" << QStringList{"2", "0", "0", "3"}
            << QStringList{"Blue|ﾌﾞﾙｰ|Beta|Jazz|Blue Note|1999年11月27日|CD|2|∅", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"}
            << QStringList{"Blue/01.flac|Blue", "Blue/02.mp3|Blue", "Other/01.ogg|Other"};
        // Blue is stored without tracks: it counts as filled (1 new, 1 filled). Its genre Rock,
        // media LP and note "mine" stay, and 収録曲数 stays ∅.
        QTest::newRow("album found without tracks gets them, its fields kept")
            << "empty" << QStringList{"1", "1", "0", "3"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"}
            << QStringList{"Blue/01.flac|Blue", "Blue/02.mp3|Blue", "Other/01.ogg|Other"};
        // The stored "Blue (Remastered)" is matched to the folder's "Blue", gets its two tracks,
        // and keeps its own title, which the kept files then point to.
        QTest::newRow("album found by the edition-free key gets tracks")
            << "edition" << QStringList{"1", "1", "0", "3"}
            << QStringList{"Blue (Remastered)|∅|Beta|Rock|∅|∅|LP|∅|mine", "  01|One|", "  02|Two|",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"}
            << QStringList{"Blue/01.flac|Blue (Remastered)", "Blue/02.mp3|Blue (Remastered)", "Other/01.ogg|Other"};
        // Blue already has track A1, so it counts as present. The track count 1 is only Other's
        // "Solo", and Blue's rows stay as typed.
        QTest::newRow("album found with tracks is left as it is")
            << "filled" << QStringList{"1", "0", "1", "1"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "  A1|Old Title|typed", "Other|∅|Gamma|∅|∅|∅|CD|1|∅",
                           "  01|Solo|"}
            << QStringList{"Blue/01.flac|Blue", "Blue/02.mp3|Blue", "Other/01.ogg|Other"};
        // With two stored Blues the match is not unique. Both counts leave Blue out, and only
        // Other's file is kept for recorded plays.
        QTest::newRow("two albums found alike are left alone")
            << "twice" << QStringList{"1", "0", "1", "1"}
            << QStringList{"Blue|∅|Beta|Rock|∅|∅|LP|∅|mine", "Blue|∅|Beta|Rock|∅|∅|LP|∅|mine",
                           "Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"}
            << QStringList{"Other/01.ogg|Other"};
    }

    void import()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, after);
        QFETCH(QStringList, files);
        // This class has no init(), so each data row makes its own root.
        makeRoot();
        Tags one = tags("Blue", "Beta", "Beta", "One", 1);
        one.genre = QStringLiteral("Jazz");
        one.label = QStringLiteral("Blue Note");
        one.date = QStringLiteral("1999-11-27");
        one.albumArtistSort = QStringLiteral("ブルー");
        // two is a copy of one with its own title and track, so both Blue files share the album
        // fields.
        Tags two = one;
        two.title = QStringLiteral("Two");
        two.track = 2;
        MusicTree::write({{"Blue/01.flac", "flac", one}, {"Blue/02.mp3", "mp3", two},
                          {"Other/01.ogg", "ogg", tags("Other", "Gamma", "Gamma", "Solo", 1)}});

        test::TempProgramFolder f;
        {
            // The block ends before plan(f), so the Collection is gone before the plan opens the
            // file.
            test::Collection c(f);
            // Each stored album gets Beta, Rock, LP and the note "mine". This marks the owner's
            // rows in the expected dumps, where the import would write ∅ or its own values.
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
        // There are three records, one per music file, whatever the stored state.
        QCOMPARE(p.preview.records, 3);
        QCOMPARE((QStringList{QString::number(p.preview.albumsNew), QString::number(p.preview.albumsFilled),
                              QString::number(p.preview.albumsPresent), QString::number(p.preview.tracks)}),
                 counts);
        write(f, p);
        QCOMPARE(dumpFile(f), after);
        QCOMPARE(keptFiles(f), files);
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
        QCOMPARE(keptFiles(f), files);
    }

    // The owner's ticks and encodings: an album unticked is neither added nor
    // filled but keeps its row; an album read another way is matched and
    // written in that reading; the same choices again change nothing.
    void ticksAndEncodings_data()
    {
        QTest::addColumn<bool>("blueStored");           // Blue is in the file without tracks
        QTest::addColumn<QList<qsizetype>>("leftOut");  // by index in the folder
        QTest::addColumn<QList<int>>("shiftJis");       // read as Shift_JIS
        QTest::addColumn<QList<int>>("latin1");         // read as Latin-1
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("after");

        const QString blue = "0|new|ticked|Blue|Beta|2|Unicode";
        // By default the Gar album reads as Latin-1, giving "garçons", and is marked " (either)".
        const QString gar = "1|new|ticked|garçons|Les Filles|1|Latin-1 (either)";
        const QString other = "2|new|ticked|Other|Gamma|1|Unicode";
        const QStringList blueAlbum{"Blue|∅|Beta|∅|∅|∅|CD|2|∅", "  01|One|", "  02|Two|"};
        const QStringList garAlbum{"garçons|∅|Les Filles|∅|∅|∅|CD|1|∅", "  01|Amie|"};
        const QStringList otherAlbum{"Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"};

        QTest::newRow("every album as read")
            << false << QList<qsizetype>{} << QList<int>{} << QList<int>{} << QStringList{blue, gar, other}
            << blueAlbum + garAlbum + otherAlbum;
        // Index 2 (Other) left out still appears as a row with "-", but its album is not written.
        QTest::newRow("an unticked album is not added and keeps its row")
            << false << QList<qsizetype>{2} << QList<int>{} << QList<int>{}
            << QStringList{blue, gar, "2|new|-|Other|Gamma|1|Unicode"} << blueAlbum + garAlbum;
        // Blue as stored by Collection has ∅ for media and count. Unticked, it stays like that
        // with no tracks, while its row still says filled.
        QTest::newRow("an unticked album found without tracks is not filled")
            << true << QList<qsizetype>{0} << QList<int>{} << QList<int>{}
            << QStringList{"0|filled|-|Blue|Beta|2|Unicode", gar, other}
            << QStringList{"Blue|∅|Beta|∅|∅|∅|∅|∅|∅"} + garAlbum + otherAlbum;
        QTest::newRow("an album found without tracks, ticked, is filled")
            << true << QList<qsizetype>{} << QList<int>{} << QList<int>{}
            << QStringList{"0|filled|ticked|Blue|Beta|2|Unicode", gar, other}
            << QStringList{"Blue|∅|Beta|∅|∅|∅|∅|∅|∅", "  01|One|", "  02|Two|"} + garAlbum + otherAlbum;
        // Shift_JIS for index 1 changes the title in both the preview row and the written album to
        // "gar輟ns".
        QTest::newRow("an album switched to Shift_JIS is written so")
            << false << QList<qsizetype>{} << QList<int>{1} << QList<int>{}
            << QStringList{blue, "1|new|ticked|gar輟ns|Les Filles|1|Shift_JIS (either)", other}
            << blueAlbum + QStringList{"gar輟ns|∅|Les Filles|∅|∅|∅|CD|1|∅", "  01|Amie|"} + otherAlbum;
        // Latin-1 is already the reading taken by default, so choosing it gives the same rows and
        // dump as the first case.
        QTest::newRow("Latin-1 chosen where it was read changes nothing")
            << false << QList<qsizetype>{} << QList<int>{} << QList<int>{1} << QStringList{blue, gar, other}
            << blueAlbum + garAlbum + otherAlbum;
        QTest::newRow("an album switched and unticked is not added")
            << false << QList<qsizetype>{1} << QList<int>{1} << QList<int>{}
            << QStringList{blue, "1|new|-|gar輟ns|Les Filles|1|Shift_JIS (either)", other} << blueAlbum + otherAlbum;
        // With all three unticked, only the Blue row stored before the import is left.
        QTest::newRow("everything unticked adds nothing")
            << true << QList<qsizetype>{0, 1, 2} << QList<int>{} << QList<int>{}
            << QStringList{"0|filled|-|Blue|Beta|2|Unicode", "1|new|-|garçons|Les Filles|1|Latin-1 (either)",
                           "2|new|-|Other|Gamma|1|Unicode"}
            << QStringList{"Blue|∅|Beta|∅|∅|∅|∅|∅|∅"};
    }

    void ticksAndEncodings()
    {
        QFETCH(bool, blueStored);
        QFETCH(QList<qsizetype>, leftOut);
        QFETCH(QList<int>, shiftJis);
        QFETCH(QList<int>, latin1);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, after);
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)},
                          {"Blue/02.flac", "flac", tags("Blue", "Beta", "Beta", "Two", 2)},
                          {"Other/01.ogg", "ogg", tags("Other", "Gamma", "Gamma", "Solo", 1)}});
        QVERIFY(writeRawId3(m_root + QStringLiteral("/Gar/1.mp3"), {"gar\xe7ons", "Les Filles", "Amie", 1}, false));
        test::TempProgramFolder f;
        if (blueStored)
            test::Collection(f).album(QStringLiteral("Blue")).artist(QStringLiteral("Beta")).add();

        import::Options o;
        // Options take the left-out indices as a set and the chosen encodings as index → encoding
        // (stored as int).
        o.musicLeftOut = QSet<qsizetype>(leftOut.begin(), leftOut.end());
        for (int i : shiftJis)
            o.musicEncoding.insert(i, int(import::music::TagEncoding::ShiftJis));
        for (int i : latin1)
            o.musicEncoding.insert(i, int(import::music::TagEncoding::Latin1));
        const import::music::MusicFolder folder = read();
        auto d = f.open();
        const import::Plan p = import::makeMusicPlan(folder, *d, o, {});
        QCOMPARE(rowsOf(p.preview), rows);
        // What the preview counts follows the ticks.
        qint64 added = 0, filled = 0, tracks = 0;
        for (const import::MusicRow& r : p.preview.musicAlbums) {
            added += r.status == import::MusicRow::New && r.ticked;
            filled += r.status == import::MusicRow::Filled && r.ticked;
            tracks += r.ticked ? r.tracks : 0;
        }
        QCOMPARE(p.preview.albumsNew, added);
        QCOMPARE(p.preview.albumsFilled, filled);
        QCOMPARE(p.preview.tracks, tracks);
        // Both readings of the album that has two, whichever is taken.
        const import::MusicRow& g = p.preview.musicAlbums.at(1);
        QCOMPARE(g.folder, m_root + QStringLiteral("/Gar"));
        QCOMPARE(g.sampleLatin1, QStringLiteral("garçons"));
        QCOMPARE(g.sampleShiftJis, QStringLiteral("gar輟ns"));
        QVERIFY(p.preview.musicAlbums.at(0).sampleLatin1.isEmpty());
        // The folder read stays as read: planned without choices, it is as at first.
        QCOMPARE(folder.albums.at(1).title, QStringLiteral("garçons"));

        import::writePlan(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QCOMPARE(dumpFile(f), after);
        // The second plan uses the same options on the same handle. Ticked albums now exist and
        // unticked ones stay out, so there is no work.
        const import::Plan again = import::makeMusicPlan(folder, *d, o, {});
        QCOMPARE(again.work(), 0);
    }

    // The run plans a folder again from what it read: the disk is not read
    // a second time.
    void runReplansAFolderWithoutReadingIt()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)},
                          {"Other/01.flac", "flac", tags("Other", "Gamma", "Gamma", "Solo", 1)}});
        test::TempProgramFolder f;
        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QVERIFY(run.preview(m_root, {}));
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QVERIFY(!run.input());
        QCOMPARE(run.plan()->preview.albumsNew, 2);
        // Removing the music folder from disk means the replan can only use what the preview
        // already read.
        QVERIFY(QDir(m_root).removeRecursively());
        import::Options o;
        // Unticking index 0 (Blue) leaves one new album, but both rows stay in the preview.
        o.musicLeftOut = {0};
        QVERIFY(run.replan(o));
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QCOMPARE(run.plan()->preview.albumsNew, 1);
        QCOMPARE(run.plan()->preview.musicAlbums.size(), size_t(2));
        QVERIFY(!run.plan()->preview.musicAlbums[0].ticked);
        QVERIFY(run.write());
        run.wait();
        // Only Other is written, since Blue was left out by the replan.
        QCOMPARE(dumpFile(f), (QStringList{"Other|∅|Gamma|∅|∅|∅|CD|1|∅", "  01|Solo|"}));
    }

    // An album that got tracks between the preview and the write keeps only
    // its own.
    void albumFilledSincePreviewIsLeftAlone()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)}});
        test::TempProgramFolder f;
        const qint64 id = test::Collection(f).album(QStringLiteral("Blue")).artist(QStringLiteral("Beta")).add();
        // The plan sees Blue without tracks and counts it as filled.
        const import::Plan p = plan(f);
        QCOMPARE(p.preview.albumsFilled, 1);
        // A track is typed into Blue after the plan, so the writer finds it filled at write time.
        test::Collection(f).track(id, QStringLiteral("1"), QStringLiteral("Typed"));
        auto d = f.open();
        import::ImportWriter writer(*d, p, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        while (!writer.step(100)) {
        }
        // The writer adds none of the folder's tracks to Blue and reports it in filledMeanwhile
        // instead.
        QCOMPARE(writer.written().tracks, 0);
        QCOMPARE(writer.written().filledMeanwhile, 1);
        QCOMPARE(dumpFile(f), (QStringList{"Blue|∅|Beta|∅|∅|∅|∅|∅|∅", "  1|Typed|"}));
    }

    // Two albums of the folder that are one album by the matcher's policy
    // (an edition beside the original) add it once; the owner may untick the
    // first to take the second instead.
    void folderAlbumsComparedWithEachOther()
    {
        makeRoot();
        MusicTree::write({{"1 Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)},
                          {"2 Blue Remaster/01.flac", "flac", tags("Blue (Remastered)", "Beta", "Beta", "One", 1)},
                          {"3 Blue Live/01.flac", "flac", tags("Blue (Live)", "Beta", "Beta", "One", 1)}});
        test::TempProgramFolder f;
        const import::Plan p = plan(f);
        // "Blue (Remastered)" is taken as the same album as "Blue" and shows present and unticked,
        // while "Blue (Live)" stays a separate new album. That makes 2 new.
        QCOMPARE(rowsOf(p.preview), (QStringList{"0|new|ticked|Blue|Beta|1|Unicode", "1|present|-|Blue (Remastered)|Beta|1|Unicode",
                                                 "2|new|ticked|Blue (Live)|Beta|1|Unicode"}));
        QCOMPARE(p.preview.albumsNew, 2);
        import::Options untick;
        untick.musicLeftOut = {0};
        auto d = f.open();
        // Unticking Blue lets the Remastered album take its place as new and ticked.
        const import::Plan other = import::makeMusicPlan(read(), *d, untick, {});
        QCOMPARE(rowsOf(other.preview), (QStringList{"0|new|-|Blue|Beta|1|Unicode", "1|new|ticked|Blue (Remastered)|Beta|1|Unicode",
                                                     "2|new|ticked|Blue (Live)|Beta|1|Unicode"}));
    }

    // Refused files reach the preview by their path, with the reader's reason.
    void refusedFilesInPreview()
    {
        makeRoot();
        MusicTree::write({{"Blue/01.flac", "flac", tags("Blue", "Beta", "Beta", "One", 1)}});
        // Creates a zero-byte 02.mp3 for the reader to refuse.
        QFile empty(m_root + QStringLiteral("/Blue/02.mp3"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        test::TempProgramFolder f;
        const import::Plan p = plan(f);
        QCOMPARE(p.preview.refused, 1);
        QCOMPARE(p.preview.refusals.size(), 1);
        // The refusal keeps the file's path and a non-empty reason, while Blue's readable 01.flac
        // still makes one new album.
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
        // Previewing a folder path through the run reaches Planned, with a music preview just as
        // for a file.
        QVERIFY(run.preview(m_root, {}));
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QVERIFY(run.plan()->preview.music);
        QCOMPARE(run.plan()->preview.albumsNew, 1);
        QVERIFY(run.write());
        run.wait();
        // After write() and wait() the run is Done, and the dump holds the album with its one
        // track.
        QCOMPARE(run.state(), import::ImportRun::State::Done);
        QCOMPARE(dumpFile(f), (QStringList{"Blue|∅|Beta|∅|∅|∅|CD|1|∅", "  01|One|"}));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(tst_music_import)
#include "tst_music_import.moc"
