// The links the owner makes once between names a history writes and the
// collection: kept in the file, found again, replaced, taken back, and
// applied before any name matching.
#include "import/ImportFixture.h"
#include "support/Hostile.h"
#include "support/Listening.h"

#include "db/Database.h"
#include "import/ImportRun.h"
#include "import/LinkSearch.h"
#include "import/Links.h"

#include <QSignalSpy>

using namespace nupia;
using namespace nupia::test;
using Link = import::Link;
using Match = import::Matcher::Match;

// Registers Match::Kind so linksComeBeforeNames can carry it as a data column.
Q_DECLARE_METATYPE(Match::Kind)

namespace {

// Builds a Link with no made time; albumId keeps its default 0 for NewAlbum and LeftOut links,
// which point at no album. savedLinksComeBack expects such a link to come back from the file with
// a valid made time all the same.
Link link(const QString& artist, const QString& album, Link::Choice choice, qint64 albumId = 0)
{
    Link l;
    l.artist = artist;
    l.album = album;
    l.choice = choice;
    l.albumId = albumId;
    return l;
}

// True when sqlite_master lists the 取り込みリンク table; the tests use it to show that reading links, a
// rolled-back save or a failed save leaves the file without one.
bool hasLinkTable(const TempProgramFolder& f)
{
    return f.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '取り込みリンク'")).toInt() == 1;
}

// Inserts a collection row with only its id, title and artist; other columns keep whatever
// defaults the schema gives them.
void addAlbum(const TempProgramFolder& f, qint64 id, const QString& title, const QString& artist)
{
    f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) VALUES (?, ?, ?)"),
           {id, title, artist});
}

// Days are local: the tests run in Japan's time, nine hours ahead of UTC.
const bool inTokyo = useTokyoTime();

// One JSON Lines record for one listen. The ISO time becomes whole Unix seconds, so
// "2024-03-01T01:00:00Z" gives listened_at 1709254800; the first arg fills %1, the second call
// fills %2 and %3 with artist and album. The trailing newline lets records be appended one after
// another.
QByteArray listen(const char* artist, const char* album, const char* isoUtc)
{
    const qint64 at = QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toSecsSinceEpoch();
    return QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "%2", "release_name": "%3", "track_name": "t"}})")
               .arg(at)
               .arg(QString::fromUtf8(artist), QString::fromUtf8(album))
               .toUtf8()
        + "\n";
}

// A row of the preview's tables as the tests spell it: status, the album
// (0: none; -1: the first the import adds), artist, album, listens, days,
// first and last day.
QVariantList rowOf(const import::AlbumListens& a)
{
    // Indexed by a.status, so this list must keep the order of the status values: found, new, not
    // found, ambiguous.
    static const char* const status[] = {"found", "new", "not found", "ambiguous"};
    // Dates become ISO day strings and the album ref stays the number the preview gave, so a whole
    // row compares against the plain lists the data functions spell out.
    return {QString::fromLatin1(status[a.status]), a.ref, a.artist, a.album, a.listens, a.days,
            import::dayDate(a.firstDay).toString(Qt::ISODate), import::dayDate(a.lastDay).toString(Qt::ISODate)};
}

// Keeps the preview's order, so each comparison also checks how the rows are sorted.
QList<QVariantList> rowsOf(const std::vector<import::AlbumListens>& rows)
{
    QList<QVariantList> out;
    for (const import::AlbumListens& a : rows)
        out << rowOf(a);
    return out;
}

// The collection and history of the tables' cases: an album found through
// its edition, one found through the owner's link, one the owner's link
// adds, one left out by a link, one with nothing to add (its day is in the
// file), one name fitting two albums, and one found nowhere, written two ways.
QString tablesFixture(const TempProgramFolder& f)
{
    // Ids 3 and 4 share title and artist, which is what makes Queen's Greatest Hits ambiguous; id
    // 5 carries the Japanese artist name, reached from the romanised history through the saved
    // link.
    addAlbum(f, 1, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
    addAlbum(f, 2, QStringLiteral("Kind of Blue"), QStringLiteral("Miles Davis"));
    addAlbum(f, 3, QStringLiteral("Greatest Hits"), QStringLiteral("Queen"));
    addAlbum(f, 4, QStringLiteral("Greatest Hits"), QStringLiteral("Queen"));
    addAlbum(f, 5, QStringLiteral("BIG WAVE"), QStringLiteral("山下達郎"));
    // Kind of Blue already has 2024-03-02, the Tokyo day of its one listen, so the preview finds
    // nothing to add and leaves it out of the dates table.
    addDate(f, 2, QStringLiteral("2024-03-02"));
    {
        // The links are saved through a handle scoped to this block, so it is closed before the
        // preview opens the file.
        auto d = f.open();
        import::Links::save(*d, link(QStringLiteral("Tatsuro Yamashita"), QStringLiteral("Big Wave"), Link::ToAlbum, 5));
        import::Links::save(*d, link(QStringLiteral("Gamma"), QStringLiteral("Nowhere"), Link::NewAlbum));
        import::Links::save(*d, link(QStringLiteral("Delta"), QStringLiteral("Noise"), Link::LeftOut));
    }
    // Artist, album and the listens' times in UTC (Tokyo's days begin at 15:00 UTC).
    const QList<std::tuple<const char*, const char*, QList<const char*>>> history = {
        {"The Beatles", "Abbey Road (Remastered)", {"2024-03-01T01:00:00Z", "2024-03-01T02:00:00Z", "2024-03-03T01:00:00Z"}},
        {"Miles Davis", "Kind of Blue", {"2024-03-02T01:00:00Z"}},
        {"Tatsuro Yamashita", "Big Wave", {"2024-03-05T01:00:00Z"}},
        {"Gamma", "Nowhere", {"2024-02-01T01:00:00Z", "2024-02-02T01:00:00Z"}},
        {"Delta", "Noise", {"2024-02-03T01:00:00Z", "2024-02-04T01:00:00Z", "2024-02-05T01:00:00Z"}},
        {"Queen", "Greatest Hits", {"2024-01-10T01:00:00Z", "2024-01-10T02:00:00Z"}},
        {"Epsilon", "Unknown", {"2024-01-01T01:00:00Z", "2024-01-02T01:00:00Z"}},
        {"EPSILON", "unknown", {"2024-01-01T16:00:00Z"}}, // 2 January in Tokyo
    };
    // Every listen of every entry becomes one line, in the table's order, in a single file named
    // h.jsonl whose path is returned for the preview.
    QByteArray lines;
    for (const auto& [artist, album, times] : history)
        for (const char* at : times)
            lines += listen(artist, album, at);
    return writeFixture(f.path(), QStringLiteral("h.jsonl"), lines);
}

} // namespace

class Test_links : public QObject {
    Q_OBJECT

private slots:
    // Three links with the three choices, saved and then read back through a fresh handle.
    void savedLinksComeBack()
    {
        TempProgramFolder f;
        addAlbum(f, 7, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
        // A UTC time with whole seconds, so the round trip through the file can be compared
        // exactly.
        const QDateTime made(QDate(2026, 12, 1), QTime(9, 30, 15), Qt::UTC);
        {
            auto d = f.open();
            Link toAlbum = link(QStringLiteral("Beatles"), QStringLiteral("Abbey Road (Remastered)"), Link::ToAlbum, 7);
            toAlbum.made = made;
            import::Links::save(*d, toAlbum);
            import::Links::save(*d, link(QStringLiteral("山下達郎"), QStringLiteral("未発表"), Link::NewAlbum));
            import::Links::save(*d, link(QStringLiteral("Alpha"), QStringLiteral("Noise"), Link::LeftOut));
        }
        auto d = f.open();
        const import::Links links = import::Links::load(*d);
        const QList<Link> list = links.list();
        // The expected order, Alpha, Beatles, then 山下達郎, is not the order of saving, so list()
        // does not hand links back as they were saved.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].artist, QStringLiteral("Alpha"));
        QCOMPARE(list[0].choice, Link::LeftOut);
        QCOMPARE(list[1].artist, QStringLiteral("Beatles"));
        QCOMPARE(list[1].album, QStringLiteral("Abbey Road (Remastered)"));
        QCOMPARE(list[1].choice, Link::ToAlbum);
        QCOMPARE(list[1].albumId, qint64(7));
        QCOMPARE(list[1].made, made);
        QCOMPARE(list[1].albumGone, false);
        QCOMPARE(list[2].album, QStringLiteral("未発表"));
        QCOMPARE(list[2].choice, Link::NewAlbum);
        QVERIFY(list[2].made.isValid());
        // Found by the match keys: another spelling of the same names.
        const Link* found = links.find(QStringLiteral("ＢＥＡＴＬＥＳ"), QStringLiteral("abbey road　［REMASTERED］"));
        QVERIFY(found);
        QCOMPARE(found->albumId, qint64(7));
        // The bracketed edition word is part of a link's key: the bare title finds nothing, though
        // full-width letters, the ideographic space, full-width brackets and case did not matter
        // above.
        QVERIFY(!links.find(QStringLiteral("Beatles"), QStringLiteral("Abbey Road")));
    }

    void aLinkIsReplacedThenUndone()
    {
        TempProgramFolder f;
        addAlbum(f, 3, QStringLiteral("Rumours"), QStringLiteral("Fleetwood Mac"));
        auto d = f.open();
        import::Links::save(*d, link(QStringLiteral("Fleetwood Mac"), QStringLiteral("Rumours Live"), Link::LeftOut));
        import::Links::save(*d, link(QStringLiteral("FLEETWOOD MAC"), QStringLiteral("Rumours (Live)"), Link::ToAlbum, 3));
        import::Links links = import::Links::load(*d);
        // The second save's names differ only in case and brackets, so they give the first link's
        // key: the link is replaced, not added, and keeps the newer text and choice.
        QCOMPARE(links.size(), qsizetype(1));
        QCOMPARE(links.list().first().album, QStringLiteral("Rumours (Live)"));
        QCOMPARE(links.list().first().choice, Link::ToAlbum);

        // Undo finds the link by key too, here lower case with a dash where the saved text had
        // brackets, and reports that it removed one.
        QVERIFY(import::Links::undo(*d, QStringLiteral("fleetwood mac"), QStringLiteral("rumours - live")));
        QCOMPARE(import::Links::load(*d).size(), qsizetype(0));
        // With the link gone a second undo has nothing to remove and returns false.
        QVERIFY(!import::Links::undo(*d, QStringLiteral("Fleetwood Mac"), QStringLiteral("Rumours (Live)")));
        // Undoing a link touches only the link: the linked album stays in the collection.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
    }

    // The search the owner types into when linking a name: every word over
    // title, artist and reading as match keys; the title that is what was
    // typed first, then titles beginning with it, however many others hold it.
    void albumSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<qint64>>("ids");
        // Against the collection albumSearch builds: "for you" with limit 3 gives the exact title
        // 1, then 2 and 5 whose titles begin with it, and the three titles holding it elsewhere
        // fall past the limit; limit 1 still keeps the exact title; "you 山下" needs both words,
        // which only 1 and 2 hold across title and artist; full-width ヤマシタ meets the half-width
        // reading; spaces alone give no words and no result.
        QTest::newRow("the title typed first, then its beginnings") << "for you" << 3 << QList<qint64>{1, 2, 5};
        QTest::newRow("the title typed, past the limit of others") << "FOR YOU" << 1 << QList<qint64>{1};
        QTest::newRow("words over title and artist") << "you 山下" << 10 << QList<qint64>{1, 2};
        QTest::newRow("the half-width reading, typed in full width") << "ヤマシタ" << 10 << QList<qint64>{1, 2};
        QTest::newRow("nothing holds it") << "abbey" << 10 << QList<qint64>{};
        QTest::newRow("only spaces") << "　 " << 10 << QList<qint64>{};
    }

    void albumSearch()
    {
        QFETCH(QString, typed);
        QFETCH(int, limit);
        QFETCH(QList<qint64>, ids);
        TempProgramFolder f;
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ) VALUES (?, ?, ?, ?)"),
               {1, QStringLiteral("For You"), QStringLiteral("山下達郎"), QStringLiteral("ﾔﾏｼﾀ ﾀﾂﾛｳ")});
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ) VALUES (?, ?, ?, ?)"),
               {2, QStringLiteral("For You (Live)"), QStringLiteral("山下達郎"), QStringLiteral("ﾔﾏｼﾀ ﾀﾂﾛｳ")});
        // These three sort before "For You" by title and contain "for you", so a search ordered
        // only by title would return them first; the expected ids put the exact and beginning
        // matches ahead.
        for (int i = 0; i < 3; ++i) // before "For You" in title order
            addAlbum(f, 10 + i, QStringLiteral("A Song For You %1").arg(i), QStringLiteral("Other"));
        addAlbum(f, 5, QStringLiteral("For Your Love"), QStringLiteral("Another"));
        auto d = f.open();
        // LinkTargets is read from the file once; find then runs on that object with the typed
        // text and the limit.
        const import::LinkTargets targets = import::LinkTargets::read(*d);
        QList<qint64> got;
        for (const import::LinkTargets::Album& a : targets.find(typed, limit))
            got << a.id;
        QCOMPARE(got, ids);
    }

    // Reading links makes nothing: the preview reads on a read-only handle,
    // and a file nobody linked in stays as it was.
    void aFileWithoutLinksStaysUntouched()
    {
        TempProgramFolder f;
        {
            db::Database readOnly(f.dbPath(), QString(), {false, true});
            // On this handle load finds no link table and returns an empty set, undo returns
            // false, and neither creates the table.
            QCOMPARE(import::Links::load(readOnly).size(), qsizetype(0));
            QVERIFY(!import::Links::undo(readOnly, QStringLiteral("a"), QStringLiteral("b")));
        }
        QVERIFY(!hasLinkTable(f));
    }

    void theTableIsMadeInTheCallersTransaction_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back: no table") << false;
        QTest::newRow("committed: the table and the link") << true;
    }

    void theTableIsMadeInTheCallersTransaction()
    {
        QFETCH(bool, commit);
        TempProgramFolder f;
        {
            auto d = f.open();
            // Saving inside an open Transaction: when tx leaves its scope uncommitted the test
            // expects neither the table nor the link to remain, so the table is created within
            // that same transaction.
            db::Transaction tx(*d);
            import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("B"), Link::LeftOut));
            if (commit)
                tx.commit();
        }
        QCOMPARE(hasLinkTable(f), commit);
        if (commit)
            QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 取り込みリンク")).toInt(), 1);
    }

    // The preview's tables: every album that gets dates with what it gets,
    // and every name not found or ambiguous with all its listens.
    void previewTables_data()
    {
        QTest::addColumn<int>("minTracks");
        QTest::addColumn<bool>("addUnmatched");
        QTest::addColumn<QList<QVariantList>>("dates");
        using R = QVariantList;
        // Abbey Road's three listens fall on two Tokyo days: 01:00 and 02:00 UTC on 1 March are
        // 10:00 and 11:00 there, and 3 March is the second day; ref -1 marks Nowhere as the first
        // album the import adds.
        const R abbey{"found", 1, "The Beatles", "Abbey Road", 3, 2, "2024-03-01", "2024-03-03"};
        const R bigWave{"found", 5, "山下達郎", "BIG WAVE", 1, 1, "2024-03-05", "2024-03-05"};
        const R nowhere{"new", -1, "Gamma", "Nowhere", 2, 2, "2024-02-01", "2024-02-02"};
        QTest::newRow("found by edition and by link, new by link; left out and present not listed")
            << 1 << false << QList<R>{abbey, bigWave, nowhere};
        // With minTracks 2 only days holding at least two listens count: Abbey Road's 1 March has
        // two, giving 2 listens over 1 day, while every other album's days hold one listen each
        // and drop out.
        QTest::newRow("two tracks a day: only the days that make a date")
            << 2 << false << QList<R>{{"found", 1, "The Beatles", "Abbey Road", 2, 1, "2024-03-01", "2024-03-01"}};
        // addUnmatched turns Epsilon into the second new album, ref -2; its two spellings merge,
        // and the 16:00 UTC listen on 1 January is 2 January in Tokyo, so 3 listens over 2 days.
        QTest::newRow("names not found added as new albums")
            << 1 << true
            << QList<R>{abbey, bigWave, nowhere, {"new", -2, "Epsilon", "Unknown", 3, 2, "2024-01-01", "2024-01-02"}};
    }
    void previewTables()
    {
        QFETCH(int, minTracks);
        QFETCH(bool, addUnmatched);
        QFETCH(QList<QVariantList>, dates);
        TempProgramFolder f;
        const QString file = tablesFixture(f);
        import::Options options;
        options.minTracks = minTracks;
        options.addUnmatched = addUnmatched;
        const import::Plan plan = previewImport(f, file, options);
        QCOMPARE(rowsOf(plan.preview.albumDates), dates);
        // datesToAdd must equal the days summed over the listed rows, for the first data row 2 + 1
        // + 2 = 5.
        qint64 days = 0;
        for (const import::AlbumListens& a : plan.preview.albumDates)
            days += a.days;
        QCOMPARE(days, plan.preview.datesToAdd);
        // Not found: by listens, whatever the options; the days any listen fell on.
        QCOMPARE(rowsOf(plan.preview.albumsUnfound),
                 (QList<QVariantList>{{"not found", 0, "Epsilon", "Unknown", 3, 2, "2024-01-01", "2024-01-02"},
                                      {"ambiguous", 0, "Queen", "Greatest Hits", 2, 1, "2024-01-10", "2024-01-10"}}));
        // All three saved links come back with the plan; the ToAlbum link carries the album's
        // current title and artist from the collection, while the LeftOut link, first here, has no
        // album title.
        QCOMPARE(plan.links.size(), 3);
        QCOMPARE(plan.links[2].artist, QStringLiteral("Tatsuro Yamashita"));
        QCOMPARE(plan.links[2].albumTitle, QStringLiteral("BIG WAVE"));
        QCOMPARE(plan.links[2].albumArtist, QStringLiteral("山下達郎"));
        QCOMPARE(plan.links[0].albumTitle, QString()); // Delta: left out
    }

    // Titles that agree in their first words still order as texts do,
    // then by artist; an album the import adds sorts among them.
    void albumDatesInTheOrderOfTitles()
    {
        TempProgramFolder f;
        const char* const albums[][2] = {{"Greatest Hits Vol.2", "A"}, {"Greatest Hits Vol.1", "B"},
                                         {"Greatest Hits Vol.1", "A"}, {"Greatest", "C"},
                                         {"Greatest Hits Vol.10", "A"}};
        QByteArray lines;
        qint64 id = 0;
        // Ids run 1 to 5 in array order; each album gets one listen on the same day, so every one
        // of them lands in the dates table.
        for (const auto& [title, artist] : albums) {
            addAlbum(f, ++id, QString::fromUtf8(title), QString::fromUtf8(artist));
            lines += listen(artist, title, "2024-03-01T01:00:00Z");
        }
        // A listen for a title absent from the collection; the NewAlbum link saved below makes it
        // an album the import adds, sorted among the rest as Vol.0.
        lines += listen("Z", "Greatest Hits Vol.0", "2024-03-01T01:00:00Z");
        {
            auto d = f.open();
            import::Links::save(*d, link(QStringLiteral("Z"), QStringLiteral("Greatest Hits Vol.0"), Link::NewAlbum));
        }
        const import::Plan plan = previewImport(f, writeFixture(f.path(), QStringLiteral("h.jsonl"), lines));
        QStringList order;
        for (const import::AlbumListens& a : plan.preview.albumDates)
            order << a.album + QLatin1Char('/') + a.artist;
        // Plain text order, not numeric: Vol.10 comes before Vol.2, the shorter Greatest before
        // its longer neighbours, and the two Vol.1 albums split by artist, A before B.
        QCOMPARE(order, (QStringList{"Greatest/C", "Greatest Hits Vol.0/Z", "Greatest Hits Vol.1/A",
                                     "Greatest Hits Vol.1/B", "Greatest Hits Vol.10/A", "Greatest Hits Vol.2/A"}));
    }

    // Links changed through the run: saved in one transaction, then the
    // history planned again, so the name moves from one table to the other;
    // and taken back the same way.
    void linksChangedThroughTheRun()
    {
        TempProgramFolder f;
        addAlbum(f, 5, QStringLiteral("BIG WAVE"), QStringLiteral("山下達郎"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          listen("Tatsuro Yamashita", "Big Wave", "2024-03-05T01:00:00Z")
                                              + listen("Delta", "Noise", "2024-03-05T01:00:00Z"));
        import::ImportRun run(f.dbPath(), QString(), QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // changeLinks takes links to save, names to undo as artist and album pairs, and a third
        // list; before any preview it refuses with false.
        QVERIFY(!run.changeLinks({}, {}, {})); // nothing read yet
        QSignalSpy ended(&run, &import::ImportRun::finished);
        QVERIFY(run.preview(file, {}));
        // While the preview reads, changeLinks is refused as well.
        QVERIFY(!run.changeLinks({}, {}, {})); // busy
        QVERIFY(ended.wait(30000));
        // Before any link, both names, the romanised one and Delta, are unfound.
        QCOMPARE(run.plan()->preview.albumsUnfound.size(), size_t(2));

        QVERIFY(run.changeLinks({link(QStringLiteral("Tatsuro Yamashita"), QStringLiteral("Big Wave"), Link::ToAlbum, 5),
                                 link(QStringLiteral("Delta"), QStringLiteral("Noise"), Link::LeftOut)},
                                {}, {}));
        // An accepted change drops the old plan at once and reads again, reaching Planned when
        // finished fires.
        QCOMPARE(run.state(), import::ImportRun::State::Reading);
        QVERIFY(!run.plan());
        QVERIFY(ended.wait(30000));
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QCOMPARE(rowsOf(run.plan()->preview.albumDates),
                 (QList<QVariantList>{{"found", 5, "山下達郎", "BIG WAVE", 1, 1, "2024-03-05", "2024-03-05"}}));
        QCOMPARE(run.plan()->preview.albumsUnfound.size(), size_t(0));
        // The LeftOut link moves Delta out of both tables into the leftOut count, and both links
        // are now rows of the file.
        QCOMPARE(run.plan()->preview.leftOut, 1);
        QCOMPARE(run.plan()->links.size(), 2);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 取り込みリンク")).toInt(), 2);

        // Undo by key with names in other cases puts Tatsuro Yamashita back among the unfound
        // after the replan; only Delta's row stays, its choice stored as the text 除外.
        QVERIFY(run.changeLinks({}, {{QStringLiteral("TATSURO YAMASHITA"), QStringLiteral("big wave")}}, {}));
        QVERIFY(ended.wait(30000));
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QCOMPARE(run.plan()->preview.albumDates.size(), size_t(0));
        QCOMPARE(rowsOf(run.plan()->preview.albumsUnfound),
                 (QList<QVariantList>{{"not found", 0, "Tatsuro Yamashita", "Big Wave", 1, 1, "2024-03-05", "2024-03-05"}}));
        QCOMPARE(f.query(QStringLiteral("SELECT アーティスト名, 選択 FROM 取り込みリンク")),
                 (QList<QVariantList>{{"Delta", "除外"}}));
    }

    // A name the owner made a new album of: the first import adds it, every
    // later one finds it there instead of adding it again.
    void aLinksNewAlbumIsAddedOnce()
    {
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          listen("Zeta", "Sleepless", "2024-03-05T01:00:00Z")
                                              + listen("Zeta", "Sleepless", "2024-03-07T01:00:00Z"));
        {
            auto d = f.open();
            import::Links::save(*d, link(QStringLiteral("Zeta"), QStringLiteral("Sleepless"), Link::NewAlbum));
        }
        import::ImportRun run(f.dbPath(), QString(), QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QSignalSpy ended(&run, &import::ImportRun::finished);
        // Round 0 plans one new album with two days, 5 and 7 March, and writes it; round 1
        // previews the same file again and finds both days already present.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(run.preview(file, {}));
            QVERIFY(ended.wait(30000));
            QCOMPARE(run.state(), import::ImportRun::State::Planned);
            QCOMPARE(run.plan()->preview.albumsNew, round == 0 ? 1 : 0);
            QCOMPARE(run.plan()->preview.datesToAdd, round == 0 ? 2 : 0);
            QCOMPARE(run.plan()->preview.datesPresent, round == 0 ? 0 : 2);
            if (round == 0) {
                QVERIFY(run.write());
                QVERIFY(ended.wait(30000));
                QCOMPARE(run.state(), import::ImportRun::State::Done);
            }
        }
        // Two rounds, yet one album and two listen days in the file.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 2);
    }

    // The album a 「新しいアルバム」 link made is that link's album from the
    // write on: renamed or translated by the owner, it is still found.
    void aLinksNewAlbumBecomesALinkToIt()
    {
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          listen("Zeta", "Sleepless", "2024-03-05T01:00:00Z")
                                              + listen("Zeta", "Sleepless", "2024-03-07T01:00:00Z"));
        {
            auto d = f.open();
            import::Links::save(*d, link(QStringLiteral("Zeta"), QStringLiteral("Sleepless"), Link::NewAlbum));
        }
        runImport(f, file);
        // After the write the NewAlbum link is stored with choice アルバム and the new album's id, so
        // later matching goes by that id.
        const qint64 id = f.scalar(QStringLiteral("SELECT アルバムID FROM 音楽コレクション")).toLongLong();
        QCOMPARE(f.query(QStringLiteral("SELECT 選択, アルバムID, アーティスト名, アルバム名 FROM 取り込みリンク")),
                 (QList<QVariantList>{{"アルバム", id, "Zeta", "Sleepless"}}));
        // Retitling the album and renaming its artist leaves no name in common with the history;
        // the preview still finds it through the link's id.
        f.exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = '眠れない夜', アーティスト名 = 'ゼータ'"));
        const import::Plan again = previewImport(f, file);
        QCOMPARE(again.preview.albumsNew, 0);
        QCOMPARE(again.preview.datesPresent, 2);
    }

    // A file another program holds: nothing saved, the failure said, and the
    // history still there to go on with once the file is free.
    void linksOnAFileInUse()
    {
        TempProgramFolder f;
        addAlbum(f, 5, QStringLiteral("BIG WAVE"), QStringLiteral("山下達郎"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          listen("Tatsuro Yamashita", "Big Wave", "2024-03-05T01:00:00Z"));
        import::ImportRun run(f.dbPath(), QString(), QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QSignalSpy ended(&run, &import::ImportRun::finished);
        QVERIFY(run.preview(file, {}));
        QVERIFY(ended.wait(30000));
        // The busy timeout is shortened to 100 ms so the save waiting on the lock gives up
        // quickly; the old value is put back before the checks.
        const auto wait = db::Database::busyTimeout();
        db::Database::setBusyTimeout(std::chrono::milliseconds(100));
        const Link toBigWave = link(QStringLiteral("Tatsuro Yamashita"), QStringLiteral("Big Wave"), Link::ToAlbum, 5);
        {
            auto holder = f.open();
            // An exclusive transaction on another handle locks the file for the duration of the
            // changeLinks call.
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            // The request is accepted; the save then fails inside the run, which ends in Failed
            // with a message beginning with the fixed Japanese prefix.
            QVERIFY(run.changeLinks({toBigWave}, {}, {}));
            QVERIFY(ended.wait(30000));
            holder->exec(QStringLiteral("ROLLBACK"));
        }
        db::Database::setBusyTimeout(wait);
        QCOMPARE(run.state(), import::ImportRun::State::Failed);
        QVERIFY2(run.failure().startsWith(QStringLiteral("リンクを保存できませんでした: ")), qPrintable(run.failure()));
        // The read history is kept and no link table was left behind, so the same change can be
        // retried without reading the file again.
        QVERIFY(run.input());
        QVERIFY(!hasLinkTable(f));

        // Once the lock is released, the identical call saves the link and the replan matches the
        // one listen's album.
        QVERIFY(run.changeLinks({toBigWave}, {}, {}));
        QVERIFY(ended.wait(30000));
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        QCOMPARE(run.plan()->preview.matched, 1);
    }

    void linksComeBeforeNames_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<Match::Kind>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("linkIgnored");
        auto row = [](const char* name, const char* artist, const char* album, Match::Kind kind, qint64 id,
                      bool linked, bool ignored) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(album) << kind << id << linked
                                << ignored;
        };
        // Rows: a link settles names that fit both Abbey Road editions; links reach a romanised
        // artist and a variant character; a NewAlbum link whose album the index already holds
        // answers One with that id; without a link the names decide; a link to a deleted album is
        // passed over, flagged linkIgnored, and the names find id 6.
        row("a link settles what the names leave ambiguous", "The Beatles", "Abbey Road (Remastered)", Match::One, 2,
            true, false);
        row("a romanised name", "Tatsuro Yamashita", "Big Wave", Match::One, 3, true, false);
        row("a variant character", "大瀧詠一", "A Long Vacation", Match::One, 4, true, false);
        row("new album", "Gamma", "Nowhere", Match::NewAlbum, 0, true, false);
        row("new album, once the collection has it", "ZETA", "Sleepless", Match::One, 7, true, false);
        row("left out", "Delta", "Noise", Match::LeftOut, 0, true, false);
        row("no link: the names", "The Beatles", "Let It Be (2009 Remaster)", Match::One, 6, false, false);
        row("a link to a deleted album is passed over", "Beatles", "Let It Be (Remastered)", Match::One, 6, false,
            true);
        row("no link and no name", "Epsilon", "Unknown", Match::None, 0, false, false);
    }

    void linksComeBeforeNames()
    {
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(Match::Kind, kind);
        QFETCH(qint64, id);
        QFETCH(bool, linked);
        QFETCH(bool, linkIgnored);
        TempProgramFolder f;
        const QList<std::tuple<qint64, QString, QString>> albums = {
            {1, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles")},
            {2, QStringLiteral("Abbey Road (Super Deluxe Edition)"), QStringLiteral("The Beatles")},
            {3, QStringLiteral("BIG WAVE"), QStringLiteral("山下達郎")},
            {4, QStringLiteral("A LONG VACATION"), QStringLiteral("大滝詠一")},
            {5, QStringLiteral("Gone"), QStringLiteral("The Beatles")},
            {7, QStringLiteral("Sleepless"), QStringLiteral("Zeta")}, // a link's new album, added by an import
        };
        import::AlbumIndex index;
        // The index is built by hand alongside the table, and id 5 is kept out of it, so the index
        // already reflects the deletion done below.
        for (const auto& [albumId, title, by] : albums) {
            addAlbum(f, albumId, title, by);
            if (albumId != 5)
                index.add(albumId, title, by, QString());
        }
        {
            auto d = f.open();
            using L = Link;
            for (const Link& l : {link(QStringLiteral("The Beatles"), QStringLiteral("Abbey Road (Remastered)"), L::ToAlbum, 2),
                                  link(QStringLiteral("Tatsuro Yamashita"), QStringLiteral("Big Wave"), L::ToAlbum, 3),
                                  link(QStringLiteral("大瀧詠一"), QStringLiteral("A Long Vacation"), L::ToAlbum, 4),
                                  link(QStringLiteral("Gamma"), QStringLiteral("Nowhere"), L::NewAlbum),
                                  link(QStringLiteral("Zeta"), QStringLiteral("Sleepless"), L::NewAlbum),
                                  link(QStringLiteral("Delta"), QStringLiteral("Noise"), L::LeftOut),
                                  link(QStringLiteral("Beatles"), QStringLiteral("Let It Be (Remastered)"), L::ToAlbum, 5)})
                import::Links::save(*d, l);
        }
        // Id 6 is added after the links are saved and id 5 is deleted, so the loaded links include
        // one whose album no longer exists.
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) VALUES (6, ?, ?)"),
               {QStringLiteral("Let It Be"), QStringLiteral("The Beatles")});
        index.add(6, QStringLiteral("Let It Be"), QStringLiteral("The Beatles"), QString());
        f.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = 5"));

        auto d = f.open();
        const import::Links links = import::Links::load(*d);
        import::Matcher matcher(index, links);
        // Each field must match on both passes, so a remembered answer keeps linked and
        // linkIgnored as well as kind and id.
        for (int twice = 0; twice < 2; ++twice) { // the second answer is the remembered one
            const Match m = matcher.match(artist, album);
            QCOMPARE(m.kind, kind);
            QCOMPARE(m.id, id);
            QCOMPARE(m.linked, linked);
            QCOMPARE(m.linkIgnored, linkIgnored);
        }
    }

    void aLinkToADeletedAlbumIsListedAsSuch()
    {
        TempProgramFolder f;
        addAlbum(f, 1, QStringLiteral("Kept"), QStringLiteral("A"));
        addAlbum(f, 2, QStringLiteral("Deleted"), QStringLiteral("A"));
        auto d = f.open();
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Kept (Remastered)"), Link::ToAlbum, 1));
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Deleted (Remastered)"), Link::ToAlbum, 2));
        import::Links::save(*d, link(QStringLiteral("A"), QStringLiteral("Out"), Link::LeftOut));
        d->exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = 2"));
        // The list comes back with Deleted (Remastered) first; only the link whose album row was
        // deleted is marked albumGone, and the LeftOut link, which names no album, is not.
        const QList<Link> list = import::Links::load(*d).list();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].album, QStringLiteral("Deleted (Remastered)"));
        QCOMPARE(list[0].albumGone, true);
        QCOMPARE(list[1].albumGone, false);
        QCOMPARE(list[2].albumGone, false);
    }

    void namesAreStoredAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        addOneLineHostileRows();
    }

    void namesAreStoredAsWritten()
    {
        QFETCH(QString, text);
        TempProgramFolder f;
        auto d = f.open();
        import::Links::save(*d, link(text, text + QStringLiteral(" (Deluxe)"), Link::LeftOut));
        const import::Links links = import::Links::load(*d);
        QCOMPARE(links.size(), qsizetype(1));
        QCOMPARE(links.list().first().artist, text);
        QCOMPARE(links.list().first().album, text + QStringLiteral(" (Deluxe)"));
        QVERIFY(links.find(text, text + QStringLiteral(" (Deluxe)")));
        QVERIFY(import::Links::undo(*d, text, text + QStringLiteral(" (Deluxe)")));
        // After the save, load, find and undo, the collection table must still exist, so none of
        // the names changed the schema.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '音楽コレクション'")).toInt(), 1);
    }
};

NUPIA_TEST_MAIN(Test_links)
#include "tst_links.moc"
