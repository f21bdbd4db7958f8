// The import on its own, straight on a program folder's file: reading each
// kind of file, matching, the dates and totals written, and bad input.
#include "import/ImportFixture.h"
#include "support/ZipFixture.h"
#include "support/Hostile.h"
#include "support/Listening.h"

#include "report/TableExport.h"
#include "report/ReportFile.h"
#include "import/ImportRun.h"
#include "import/Links.h"
#include "import/Matching.h"
#include "db/DbError.h"
#include "db/KeptCopy.h"
#include "db/TOTAL_SET.h"
#include <QRegularExpression>
#include <QSignalSpy>
#include <QScopeGuard>
#include <sqlcipher/sqlite3.h>

#include <QStringEncoder>
#include <ctime>
#include <zip.h>

using namespace nupia;
using namespace nupia::test;

namespace {

// Days are local: the tests run in Japan's time, nine hours ahead of UTC.
const bool inTokyo = useTokyoTime();

// Turns an ISO 8601 text that carries its zone into seconds since 1970 UTC. For example,
// "2024-03-01T01:00:00Z" gives 1709254800, the number that damagedInput and
// listenTimesOutsideTheRange write out by hand.
qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

// One listen as the fixtures write it: artist, album and track as UTF-8 text, and the moment as
// seconds since 1970 UTC. An empty album stands for a listen that names no album.
struct Played {
    const char* artist;
    const char* album;
    const char* track;
    qint64 at;
};

// A small history. In Tokyo: "First Light" on 1 March (three tracks, one late
// in the evening) and 2 March (one track after midnight), "Second" just after
// midnight into 2024 (still 2023 in UTC), one album the file lacks and one
// listen without an album.
QList<Played> history()
{
    // Traced in Tokyo, UTC+9: 01:00Z and 01:05Z are 10:00 and 10:05 on 1 March, 14:30Z is 23:30
    // that same day, and 15:30Z is 00:30 on 2 March. 2023-12-31T15:10Z is 00:10 on 1 January 2024.
    // historyAs cuts this list by index, so the order of the entries matters.
    return {
        {"Alpha", "First Light", "One", utc("2024-03-01T01:00:00Z")},
        {"Alpha", "First Light", "Two", utc("2024-03-01T01:05:00Z")},
        {"Alpha", "First Light", "Three", utc("2024-03-01T14:30:00Z")},
        {"Alpha", "First Light", "One", utc("2024-03-01T15:30:00Z")},
        {"Beta", "Second", "Intro", utc("2023-12-31T15:10:00Z")},
        {"Gamma", "Nowhere", "Lost", utc("2024-02-02T02:00:00Z")},
        {"Delta", "", "Single", utc("2024-02-03T02:00:00Z")},
    };
}

// Builds one listen as a single line of JSON. The unused recording_msid and the tag array mixing
// an integer, a fraction and null make the reader pass over values it does not keep.
QByteArray jsonListen(const Played& p)
{
    // The first arg fills %1 with the seconds. The three-string arg then fills the lowest markers
    // left, %2 to %4, in one pass, so a percent sign inside a name is never taken for a marker.
    return QStringLiteral(R"({"listened_at": %1, "recording_msid": "x", "track_metadata": {"artist_name": "%2", )"
                          R"("release_name": "%3", "track_name": "%4", "additional_info": {"tags": [1, 2.5, null]}}})")
        .arg(p.at)
        .arg(QString::fromUtf8(p.artist), QString::fromUtf8(p.album), QString::fromUtf8(p.track))
        .toUtf8();
}

// JSON Lines: one listen per line, each ended by a line feed, the last one included.
QByteArray jsonLines(const QList<Played>& listens)
{
    QByteArray out;
    for (const Played& p : listens)
        out += jsonListen(p) + "\n";
    return out;
}

// Gives the same seven listens in each format that histories() reads. Any format name not matched
// below falls to the last branch, the scrobble CSV without a header whose times are text.
QByteArray historyAs(const QString& format)
{
    const QList<Played> h = history();
    // A JSON array with one listen per line and a comma after each but the last, so line numbers
    // keep following the listens.
    if (format == QLatin1String("JSON array")) {
        QByteArray out = "[\n";
        for (int i = 0; i < h.size(); ++i)
            out += "  " + jsonListen(h[i]) + (i + 1 < h.size() ? ",\n" : "\n");
        return out + "]\n";
    }
    if (format == QLatin1String("JSON Lines"))
        return jsonLines(h);
    // Splits the history into monthly files by UTC month. Index 4 goes to December 2023, indexes 5
    // and 6 to February 2024, and 0 to 3 to March 2024. user.json lies beside them and holds no
    // listen.
    if (format == QLatin1String("zip"))
        return zipOf({{"listens/2023/12.jsonl", jsonLines(h.mid(4, 1))},
                      {"listens/2024/2.jsonl", jsonLines(h.mid(5))},
                      {"listens/2024/3.jsonl", jsonLines(h.mid(0, 4))},
                      {"user.json", "{\"user_name\": \"x\"}"}});
    QByteArray out;
    // A header comes first, then each time in seconds as the first cell. The mbid columns stay
    // empty and lines end in CR LF.
    if (format == QLatin1String("scrobble CSV, seconds")) {
        out = "uts,utc_time,artist,artist_mbid,album,album_mbid,track,track_mbid\r\n";
        for (const Played& p : h)
            out += QByteArray::number(p.at) + ",x," + p.artist + ",," + p.album + ",," + p.track + ",\r\n";
    } else {
        // No header here. The time is written in UTC as text, such as "01 Mar 2024 01:00". The C
        // locale keeps the English month names. Dropping the seconds loses nothing, because every
        // time in history() falls on a whole minute.
        for (const Played& p : h)
            out += QByteArray(p.artist) + "," + p.album + "," + p.track + ","
                + QLocale::c().toString(QDateTime::fromSecsSinceEpoch(p.at, Qt::UTC), "dd MMM yyyy HH:mm").toUtf8() + "\n";
    }
    return out;
}

// Lists each listening date with its album's title, ordered by title and then date, so tests can
// compare whole lists. The third column is the period ID stored with the date; every expectation
// here has the date's year in it.
QList<QVariantList> datesOf(const TempProgramFolder& f)
{
    return f.query(QStringLiteral("SELECT c.タイトル, d.日付, d.日付ID FROM 視聴日 d JOIN 音楽コレクション c "
                                  "ON c.アルバムID = d.アルバムID ORDER BY 1, 2"));
}

// Collects every row of the four tables plus sqlite_sequence, which holds the counters that decide
// the next IDs. Equal results before and after show that nothing was written, not even a step in
// an ID counter.
QList<QVariantList> everything(const TempProgramFolder& f)
{
    // The tables are read one after another, each ordered by its first column, so a result
    // compares only with one taken in the same way.
    QList<QVariantList> rows;
    for (const char* t : {"音楽コレクション", "収録曲", "視聴日", "視聴合計", "sqlite_sequence"})
        rows += f.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QString::fromUtf8(t)));
    return rows;
}

// Encodes as Windows writes Shift_JIS, under the codec name windows-31j. The lists made this way
// must be recognised as Shift_JIS by the import.
QByteArray cp932(const QString& text)
{
    // The encoder is built for each call, so no state is carried from one text to the next.
    QStringEncoder e("windows-31j");
    return e.encode(text);
}

} // namespace

class Test_import : public QObject {
    Q_OBJECT

private slots:
    // Each row imports one listen against the collection that matching() builds. "found" names the
    // title the new date must land on, or the preview count the listen must fall into.
    void matching_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("found"); // a title, "ambiguous", "unmatched" or "no album"
        QTest::newRow("same text") << "Alpha" << "First Light" << "First Light";
        // Case alone does not keep a listen from its album: both artist and title are folded.
        QTest::newRow("case folded") << "ALPHA" << "first light" << "First Light";
        QTest::newRow("full width") << "Ａｌｐｈａ" << "Ｆｉｒｓｔ　Ｌｉｇｈｔ" << "First Light";
        // The stored artist is "AC DC" and the title "Back in Black". The slash, the doubled
        // spaces, the dashes and the "!" must all reduce to single spaces or nothing.
        QTest::newRow("punctuation and spaces collapse") << "AC/DC" << "Back  in -- Black!" << "Back in Black";
        // The stored reading of this album is the half-width katakana and the stored artist is a
        // different name, so only the reading can match. This row and the next show that
        // half-width and full-width forms give one key.
        QTest::newRow("half-width katakana is full width") << "ﾋﾞｰﾄﾙｽﾞ" << "赤盤" << "赤盤";
        QTest::newRow("the reading is a second key") << "ビートルズ" << "赤盤" << "赤盤";
        // "Reading" is the artist of one album titled "Shared" and the reading of another with the
        // same title. The label "Shared (by name)" is mapped back to "Shared" in matching(), and
        // the artist is then checked.
        QTest::newRow("reading only when the name finds nothing") << "Reading" << "Shared" << "Shared (by name)";
        QTest::newRow("two albums alike are ambiguous") << "Twins" << "Same" << "ambiguous";
        // One trailing letter more is not loosened away: the key does not match the title by its
        // start.
        QTest::newRow("letters that differ do not match") << "Alpha" << "First Lights" << "unmatched";
        // An empty album name is counted apart and never matched, even though the artist has
        // albums in the collection.
        QTest::newRow("no album name is never guessed") << "Alpha" << "" << "no album";
        QTest::newRow("blanks only are no album name") << "Alpha" << "   " << "no album";
    }
    void matching()
    {
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(QString, found);
        // A fresh program folder for each row, so no earlier row's dates or albums remain.
        TempProgramFolder f;
        {
            // The builder lives only inside these braces and is gone before the import reads the
            // file.
            Collection c(f);
            // Each list holds a title, an artist and a reading. A null QVariant leaves the reading
            // empty.
            auto add = [&](const QVariantList& a) { c.album(a[0]).artist(a[1]).kana(a[2]).add(); };
            add({"First Light", "Alpha", QVariant()});
            add({"Back in Black", "AC DC", QVariant()});
            add({"赤盤", "The Beatles", "ﾋﾞｰﾄﾙｽﾞ"});
            add({"Shared", "Reading", QVariant()});
            add({"Shared (by reading)", "Other", "Reading"});
            // The collection ends with two albums titled "Shared": one by "Reading" with no
            // reading, and one by "Someone" read "Reading", beside "Shared (by reading)". The
            // first is called "Shared (by name)" only while the third is added, and gets its title
            // back on the next line but one.
            c.database().exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = 'Shared (by name)' WHERE タイトル = 'Shared'"));
            add({"Shared", "Someone", "Reading"}); // found by reading, but the name comes first
            c.database().exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = 'Shared' WHERE タイトル = 'Shared (by name)'"));
            add({"Same", "Twins", QVariant()});
            add({"same", "TWINS", QVariant()});
        }
        // The listen is at 2024-05-05 03:00 UTC, noon in Tokyo, so its date is the same day in
        // either zone.
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonListen({artist.toUtf8().constData(), album.toUtf8().constData(), "t",
                                                      utc("2024-05-05T03:00:00Z")}) + "\n");
        const import::Plan plan = runImport(f, file);
        const import::Preview& p = plan.preview;
        const QList<QVariantList> dates = datesOf(f);
        // Only one of the preview counts is checked per row. Every row that finds no album must
        // leave the date table empty.
        if (found == QLatin1String("ambiguous")) {
            QCOMPARE(p.ambiguous, 1);
            QVERIFY(dates.isEmpty());
        } else if (found == QLatin1String("unmatched")) {
            QCOMPARE(p.unmatched, 1);
            QVERIFY(dates.isEmpty());
        } else if (found == QLatin1String("no album")) {
            QCOMPARE(p.withoutAlbum, 1);
            QVERIFY(dates.isEmpty());
        } else {
            QCOMPARE(p.matched, 1);
            // "Shared (by name)" is only a label. The stored title is "Shared", so the artist
            // query below tells which of the two albums of that title received the date.
            const QString title = found == QLatin1String("Shared (by name)") ? QStringLiteral("Shared") : found;
            QCOMPARE(dates, (QList<QVariantList>{{title, "2024-05-05", "2024"}}));
            if (found == QLatin1String("Shared (by name)"))
                QCOMPARE(f.scalar(QStringLiteral("SELECT c.アーティスト名 FROM 視聴日 d JOIN 音楽コレクション c "
                                                 "ON c.アルバムID = d.アルバムID")).toString(),
                         QStringLiteral("Reading"));
        }
        // The totals must agree with the dates in every row, including those where nothing was
        // added.
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // Full-width letters and the ideographic space become ASCII, case folds, "&" and "!!" are
    // dropped, runs of spaces shrink to one and the ends are trimmed. Half-width katakana with its
    // separate voicing marks becomes the full-width form.
    void matchKeyForms()
    {
        QCOMPARE(import::matchKey(u"  Ｓｉｍｏｎ　＆　Ｇａｒｆｕｎｋｅｌ!! "), QStringLiteral("simon garfunkel"));
        QCOMPARE(import::matchKey(u"ﾊﾟﾌｭｰﾑ"), QStringLiteral("パフューム"));
    }

    // kind is the text the preview shows for the format it detected. The scrobble CSV must be
    // recognised both with and without its header.
    void histories_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("kind");
        QTest::newRow("JSON array") << "JSON array" << "視聴履歴（ListenBrainz の JSON）";
        QTest::newRow("JSON Lines") << "JSON Lines" << "視聴履歴（ListenBrainz の JSON Lines）";
        QTest::newRow("zip of JSON Lines") << "zip" << "視聴履歴（ListenBrainz の zip）";
        QTest::newRow("scrobble CSV with header, seconds") << "scrobble CSV, seconds" << "視聴履歴（Last.fm のスクロブル CSV）";
        QTest::newRow("scrobble CSV without header, text times") << "scrobble CSV, text" << "視聴履歴（Last.fm のスクロブル CSV）";
    }
    // Every kind of history gives the same dates, on local days, one per
    // album and day; the second import of the same file adds nothing.
    void histories()
    {
        QFETCH(QString, format);
        QFETCH(QString, kind);
        TempProgramFolder f;
        // First Light takes ID 1 and Second ID 2, and both get totals through the import alone.
        const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const qint64 beta = addAlbum(f, QStringLiteral("Second"), QStringLiteral("Beta"));
        // 2 March for First Light is present before the import. Of the three local dates the
        // history yields, only two are new.
        addDate(f, alpha, QStringLiteral("2024-03-02")); // already there
        const QString file = writeFixture(f.path(), QStringLiteral("history"), historyAs(format));

        const import::Plan plan = runImport(f, file);
        const import::Preview& p = plan.preview;
        QCOMPARE(p.kindText, kind);
        // Days are cut in the zone that useTokyoTime sets at the top of the file, and the preview
        // reports that zone.
        QCOMPARE(p.timeZone, QStringLiteral("Asia/Tokyo"));
        // Seven records: five match (four for First Light, one for Second), Gamma's album is not
        // in the collection, and Delta's listen names no album.
        QCOMPARE(p.records, 7);
        QCOMPARE(p.refused, 0);
        QCOMPARE(p.matched, 5);
        QCOMPARE(p.unmatched, 1);
        QCOMPARE(p.withoutAlbum, 1);
        // Two dates are new: First Light on 1 March and Second on 1 January 2024. 2 March is
        // counted as present. First Light's four listens fall on two local days, so one date per
        // album and day gives these counts.
        QCOMPARE(p.datesToAdd, 2);
        QCOMPARE(p.datesPresent, 1);
        QCOMPARE(p.topUnmatched, (QList<QPair<QString, qint64>>{{QStringLiteral("Gamma / Nowhere"), 1}}));
        // Second's date is 2024-01-01 although its listen was on 31 December in UTC, because days
        // are local.
        QCOMPARE(datesOf(f), (QList<QVariantList>{{"First Light", "2024-03-01", "2024"},
                                                  {"First Light", "2024-03-02", "2024"},
                                                  {"Second", "2024-01-01", "2024"}}));
        // First Light's 2024 total is 2: the date added plus the one that was present before.
        QCOMPARE(totalsOf(f, alpha), (Totals{{"2024", 2}, {"総合", 2}}));
        QCOMPARE(totalsOf(f, beta), (Totals{{"2024", 1}, {"総合", 1}}));
        // Without options, the unmatched album is not added to the collection.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 2);

        // The second import of the same file must find all three dates present and leave every
        // table, sequence counters included, unchanged.
        const QList<QVariantList> before = everything(f);
        const import::Plan again = runImport(f, file);
        QCOMPARE(again.preview.datesToAdd, 0);
        QCOMPARE(again.preview.datesPresent, 3);
        QCOMPARE(everything(f), before);
    }

    // With minTracks 2, First Light on 1 March has three listens and gets a date, while its 2
    // March and Second's single listens get none. With minTracks 1 and addUnmatched, Second and
    // Nowhere become new albums with their dates. The listen without an album still adds nothing.
    void leastTracksAndUnmatchedAlbums_data()
    {
        QTest::addColumn<int>("minTracks");
        QTest::addColumn<bool>("addUnmatched");
        QTest::addColumn<QList<QVariantList>>("dates");
        QTest::newRow("two tracks make a listening") << 2 << false
                                                     << QList<QVariantList>{{"First Light", "2024-03-01", "2024"}};
        QTest::newRow("unmatched albums added") << 1 << true
                                                << QList<QVariantList>{{"First Light", "2024-03-01", "2024"},
                                                                       {"First Light", "2024-03-02", "2024"},
                                                                       {"Nowhere", "2024-02-02", "2024"},
                                                                       {"Second", "2024-01-01", "2024"}};
    }
    void leastTracksAndUnmatchedAlbums()
    {
        QFETCH(int, minTracks);
        QFETCH(bool, addUnmatched);
        QFETCH(QList<QVariantList>, dates);
        TempProgramFolder f;
        // First Light takes ID 1, so the query below with アルバムID > 1 sees only the albums the
        // import created.
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // Second is registered only in the row that does not add unmatched albums. In the other
        // row it must be created by the import.
        if (!addUnmatched)
            addAlbum(f, QStringLiteral("Second"), QStringLiteral("Beta"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), historyAs(QStringLiteral("JSON Lines")));
        import::Options options;
        // The options are set before the single runImport call, which both previews and writes
        // with them.
        options.minTracks = minTracks;
        options.addUnmatched = addUnmatched;
        runImport(f, file, options);
        QCOMPARE(datesOf(f), dates);
        if (addUnmatched)
            QCOMPARE(f.query(QStringLiteral("SELECT タイトル, アーティスト名 FROM 音楽コレクション WHERE アルバムID > 1 "
                                            "ORDER BY 1")),
                     (QList<QVariantList>{{"Nowhere", "Gamma"}, {"Second", "Beta"}}));
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // Editions of one album that the collection lacks become one new album,
    // named as written without its edition where a listen names it so.
    void newAlbumsKeyedAsAlbumsAreFound()
    {
        // "(Deluxe)", the plain name and "(Remastered)" share one key and become one album named
        // "Night", as the plain listen writes it, even though the Deluxe listen comes first.
        // "(Live)" is other music and stays an album of its own, so two albums are new.
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonLines({{"Alpha", "Night (Deluxe)", "a", utc("2024-03-01T03:00:00Z")},
                                                     {"Alpha", "Night", "b", utc("2024-03-02T03:00:00Z")},
                                                     {"Alpha", "Night (Remastered)", "c", utc("2024-03-03T03:00:00Z")},
                                                     {"Alpha", "Night (Live)", "d", utc("2024-03-04T03:00:00Z")}}));
        import::Options options;
        options.addUnmatched = true;
        const import::Plan plan = runImport(f, file, options);
        QCOMPARE(plan.preview.albumsNew, 2);
        QCOMPARE(datesOf(f), (QList<QVariantList>{{"Night", "2024-03-01", "2024"},
                                                  {"Night", "2024-03-02", "2024"},
                                                  {"Night", "2024-03-03", "2024"},
                                                  {"Night (Live)", "2024-03-04", "2024"}}));
    }

    // Titles that are signs only are compared as written: listens of one
    // album never become dates of another.
    void signTitlesStayApart()
    {
        // The owned title is a single sign. A listen naming another single sign must stay
        // unmatched, while "÷ (Deluxe)" must still find "÷" through its edition.
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("÷"), QStringLiteral("Ed Sheeran"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonLines({{"Ed Sheeran", "×", "a", utc("2024-03-01T03:00:00Z")},
                                                     {"Ed Sheeran", "÷ (Deluxe)", "b", utc("2024-03-02T03:00:00Z")}}));
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.unmatched, 1);
        QCOMPARE(plan.preview.matched, 1);
        QCOMPARE(datesOf(f), (QList<QVariantList>{{"÷", "2024-03-02", "2024"}}));
        // The same rule holds for a collection list: a title of another sign becomes a new album
        // beside "÷".
        const QString list = writeFixture(f.path(), QStringLiteral("c.csv"), QByteArray("Artist,Title\nEd Sheeran,×\n"));
        QCOMPARE(previewImport(f, list).preview.albumsNew, 1);
    }

    // Each row pairs the file's bytes with the kind and encoding the preview must report. The
    // Discogs rows share one text in two encodings, so only the encoding detection differs between
    // them.
    void collections_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("encoding");
        // Each list ends with the album the file already has.
        const QString discogs = QStringLiteral(
            "Catalog#,Artist,Title,Label,Format,Rating,Released,release_id,CollectionFolder,Date Added,"
            "Collection Media Condition,Collection Sleeve Condition,Collection Notes\r\n"
            "TOCP-1,テスト①,\"Title, with comma\",東芝EMI,\"CD, Album\",,1995,123,Uncategorized,2020-01-02 10:00:00,,,"
            "\"note \"\"quoted\"\"\"\r\n,Here,Already\r\n");
        // The three bytes are the UTF-8 byte order mark, and the encoding must be reported as
        // UTF-8 with a BOM.
        QTest::newRow("Discogs in UTF-8 with a BOM") << (QByteArray("\xEF\xBB\xBF") + discogs.toUtf8())
                                                     << "コレクション一覧（Discogs の CSV）" << "UTF-8（BOM付き）";
        QTest::newRow("Discogs in Shift_JIS") << cp932(discogs) << "コレクション一覧（Discogs の CSV）"
                                              << "Shift_JIS";
        // A list in the program's own column names with LF line ends. Its first row holds the same
        // values as the Discogs row, so both lead to the same stored album.
        const QString own = QStringLiteral("アーティスト,アルバム名,レーベル,形態,発売日,購入日,メモ,カタログ番号\n"
                                           "テスト①,\"Title, with comma\",東芝EMI,\"CD, Album\",1995,2020-01-02 10:00:00,"
                                           "\"note \"\"quoted\"\"\",TOCP-1\nHere,Already\n");
        QTest::newRow("a spreadsheet's list in Shift_JIS") << cp932(own) << "コレクション一覧（CSV）" << "Shift_JIS";
    }
    void collections()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, encoding);
        TempProgramFolder f;
        // Here/Already takes ID 1, so the album the file adds is ID 2, the one the query below
        // reads.
        addAlbum(f, QStringLiteral("Already"), QStringLiteral("Here"));
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), bytes);
        import::Options options;
        if (!kind.contains(QLatin1String("Discogs"))) {
            // The columns the window's drop-downs would be set to: 形態 is no
            // name the program knows.
            options.mapping = import::autoMapping(
                {"アーティスト", "アルバム名", "レーベル", "形態", "発売日", "購入日", "メモ", "カタログ番号"});
            // Checked against the stored row below, entry i gives the file column for the i-th
            // column of the SELECT, or -1 for none. Entry 0 (タイトル) takes column 1 (アルバム名), and
            // entry 2 (アーティスト名) takes column 0. Entry 6 (収録メディア) is left at -1.
            QCOMPARE(options.mapping, (QList<int>{1, -1, 0, -1, 2, 4, -1, -1, 5, -1, 6}));
            // Sets entry 6 to column 3, 形態, as the owner would in the window, which is why "CD,
            // Album" ends up in 収録メディア.
            options.mapping[6] = 3;
        }
        const import::Plan plan = runImport(f, file, options);
        QCOMPARE(plan.preview.kindText, kind);
        QCOMPARE(plan.preview.encoding, encoding);
        // One album is new and Already is counted as present, matched by artist and title across
        // the two files' column orders.
        QCOMPARE(plan.preview.albumsNew, 1);
        QCOMPARE(plan.preview.albumsPresent, 1);
        QCOMPARE(plan.preview.refused, 0);
        // Columns the file lacks stay NULL rather than empty text. The release year and the date
        // added are stored as the text written, and the note has its doubled quotes undone.
        QCOMPARE(f.query(QStringLiteral("SELECT タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, 収録メディア, "
                                        "収録曲数, 購入日, 購入価格, 備考 FROM 音楽コレクション WHERE アルバムID = 2")),
                 (QList<QVariantList>{{"Title, with comma", QVariant(), "テスト①", QVariant(), "東芝EMI", "1995",
                                       "CD, Album", QVariant(), "2020-01-02 10:00:00", QVariant(),
                                       "note \"quoted\""}}));
        // A second run finds both rows present and adds none.
        const import::Plan again = runImport(f, file, options);
        QCOMPARE(again.preview.albumsNew, 0);
        QCOMPARE(again.preview.albumsPresent, 2);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 2);
    }

    // A price is read as the report program reads a typed one: thousands
    // commas, a yen sign or 円 around the digits.
    void pricesAsTyped_data()
    {
        // Each cell goes into the Price column of a one-row list, and stored is what 購入価格 must
        // hold. An invalid QVariant means the row is refused.
        QTest::addColumn<QByteArray>("cell");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("digits") << QByteArray("1500") << QVariant(qint64(1500));
        QTest::newRow("thousands commas") << QByteArray("\"1,500\"") << QVariant(qint64(1500));
        QTest::newRow("yen sign and commas") << QByteArray("\"\xC2\xA5" "1,500\"") << QVariant(qint64(1500));
        QTest::newRow("yen written after") << QByteArray("1500\xE5\x86\x86") << QVariant(qint64(1500));
        QTest::newRow("full-width digits") << QByteArray("\xEF\xBC\x91\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90")
                                           << QVariant(qint64(1500));
        // Words where a price should be refuse the whole row; nothing of it is stored.
        QTest::newRow("words refuse the row") << QByteArray("\xE9\xAB\x98\xE3\x81\x84") << QVariant();
    }
    void pricesAsTyped()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QVariant, stored);
        TempProgramFolder f;
        // The cell is put in raw. Quoted rows carry their own quotes, so the comma inside "1,500"
        // does not split the cell.
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), "Artist,Title,Price\nAlpha,First," + cell + "\n");
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.refused, stored.isValid() ? 0 : 1);
        if (stored.isValid()) {
            // typeof must be integer: 1500 goes in as a number, not as the text "1,500" or "1500".
            QCOMPARE(f.query(QStringLiteral("SELECT 購入価格, typeof(購入価格) FROM 音楽コレクション")),
                     (QList<QVariantList>{{stored, "integer"}}));
        } else {
            // The reason names the field and quotes the cell as written. The collection stays
            // empty because the only row was refused.
            QCOMPARE(plan.preview.refusals.value(0).reason, QStringLiteral("購入価格「高い」が金額ではありません。"));
            QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 0);
        }
    }

    // Text goes in as it was written: quotes, formulas, SQL, control characters.
    void hostileTextStoredAsWritten()
    {
        TempProgramFolder f;
        // Two plain cases come first: inner quotes and a line break inside a quoted cell.
        QStringList titles = {QStringLiteral("He said \"hi\""), QStringLiteral("line1\nline2")};
        for (const HostileText& h : hostileTexts())
            titles << h.text;
        QByteArray csv = "Artist,Title\n";
        for (const QString& t : titles)
            csv += "A,\"" + QString(t).replace(QLatin1String("\""), QLatin1String("\"\"")).toUtf8() + "\"\n";
        runImport(f, writeFixture(f.path(), QStringLiteral("c.csv"), csv));
        QStringList stored;
        // IDs are handed out in file order, so ordering by ID gives the titles back in the order
        // they were written.
        for (const QVariantList& row : f.query(QStringLiteral("SELECT タイトル FROM 音楽コレクション ORDER BY アルバムID")))
            stored << row[0].toString();
        QCOMPARE(stored, titles);
        // Not one title may be stored as a number or blob, however much its text looks like one.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE typeof(タイトル) <> 'text'")).toInt(),
                 0);
    }

    // The report program's export read back: into an empty file every row
    // as it was; into a file with rows, the albums get new IDs and their
    // tracks, dates and totals follow them.
    void ownExportRoundTrip()
    {
        TempProgramFolder source;
        Collection c(source);
        // Album a holds texts that a spreadsheet would read as formulas, an artist with a comma
        // and quotes, a CR LF note, a negative price, one track and two dated listens, one of them
        // with a memo.
        const qint64 a = c.album(QStringLiteral("=formula"))
                             .kana(QStringLiteral("ｱﾙﾌｧ"))
                             .artist(QStringLiteral("Alpha, \"the\""))
                             .genre(QStringLiteral("-rock"))
                             .trackCount(12)
                             .price(-500)
                             .note(QStringLiteral("two\r\nlines"))
                             .track(QStringLiteral("1"), QStringLiteral("One"), QStringLiteral("---"))
                             .listened(QStringLiteral("1999-11-27"), QStringLiteral("memo, \"quoted\""))
                             .listened(QStringLiteral("2001-01-01"))
                             .add();
        // Album b has a null reading and a null track count, and its note "-5" must come back as
        // text.
        const qint64 b = c.album(QStringLiteral("+plus"))
                             .kana(QVariant())
                             .artist(QStringLiteral("Beta"))
                             .genre(QStringLiteral("@at"))
                             .trackCount(QVariant())
                             .price(3000)
                             .note(QStringLiteral("-5"))
                             .track(QStringLiteral("10"), QStringLiteral("Ten"), QStringLiteral("c"))
                             .add();
        // This album is deleted further down, so its ID has been used but is no longer in the
        // table. The IDs the second import hands out continue after it.
        const qint64 gone =
            c.album(QStringLiteral("deleted later")).track(QStringLiteral("1"), QStringLiteral("Orphan"), QStringLiteral("o")).add();
        c.listened(b, QStringLiteral("2001-05-05"));
        // TOTAL_SET writes a and b's totals from their dates, on its own connection for each
        // album.
        for (qint64 album : {a, b}) {
            auto d = source.open();
            listening::TOTAL_SET(*d, album);
        }
        source.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?"), {gone});
        const QString folder = QDir(source.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        // Writes the four tables as CSV files into the folder, read back below through different
        // ones of them.
        zurazado::TableExport::run(zurazado::ReportFile(source.dbPath(), QString()), folder);
        const QString chosen = QDir(folder).filePath(QStringLiteral("視聴日.csv")); // any of the four

        TempProgramFolder empty;
        // Into an empty file the plan keeps the IDs, and all tables, sqlite_sequence included,
        // must equal the source's.
        const import::Plan plan = runImport(empty, chosen);
        QCOMPARE(plan.preview.kindText, QStringLiteral("このプログラムの全データCSV出力（4つの表）"));
        QCOMPARE(plan.preview.refused, 0);
        QVERIFY(plan.keepIds);
        QCOMPARE(everything(empty), everything(source));

        // Reading the same export into the source itself: the two albums come in again under new
        // IDs, giving four in all.
        runImport(source, chosen);
        QCOMPARE(source.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 4);
        // IDs above gone are the copies, gone + 1 for =formula and gone + 2 for +plus. Their
        // tracks must follow them.
        QCOMPARE(source.query(QStringLiteral(
                     "SELECT c.タイトル, t.曲順, t.収録曲 FROM 収録曲 t JOIN 音楽コレクション c ON c.アルバムID = t.アルバムID "
                     "WHERE c.アルバムID > ? ORDER BY t.ID"), {gone}),
                 (QList<QVariantList>{{"=formula", "1", "One"}, {"+plus", "10", "Ten"}}));
        QCOMPARE(source.query(QStringLiteral(
                     "SELECT c.タイトル, d.日付, d.日付ID, d.メモ FROM 視聴日 d JOIN 音楽コレクション c "
                     "ON c.アルバムID = d.アルバムID WHERE c.アルバムID > ? ORDER BY d.ID"), {gone}),
                 (QList<QVariantList>{{"=formula", "1999-11-27", "1999", "memo, \"quoted\""},
                                      {"=formula", "2001-01-01", "2001", QVariant()},
                                      {"+plus", "2001-05-05", "2001", QVariant()}}));
        // gone + 1 is the copy of =formula, with one date in 1999 and one in 2001, so its totals
        // are 1, 1 and an overall 2.
        QCOMPARE(totalsOf(source, gone + 1), (Totals{{"1999", 1}, {"2001", 1}, {"総合", 2}}));
        QCOMPARE(totalsNotMatchingDates(source), QList<QVariantList>());
    }

    void keptCopyBeforeTheWrite()
    {
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // The hash is taken before any import, so it stands for the file as the owner last had it.
        const QByteArray before = fileHash(f.dbPath());
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), historyAs(QStringLiteral("JSON Lines")));
        // Only the preview runs here. writePlan then writes that plan and returns the path of the
        // copy it made first.
        const import::Plan plan = previewImport(f, file);
        auto d = f.open();
        const QString kept = import::writePlan(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // The copy is named with a fixed prefix, 8 and 6 digits and .mdb, and lies inside the
        // given "Back Up" folder.
        QVERIFY2(QRegularExpression(QStringLiteral("/Back Up/NUDATA_取り込み前_\\d{8}_\\d{6}\\.mdb$")).match(kept).hasMatch(),
                 qPrintable(kept));
        // The copy must hold the file as it was before the write, while the file itself has
        // changed.
        QCOMPARE(fileHash(kept), before);
        QVERIFY(fileHash(f.dbPath()) != before);
    }

    // Dropping the writer half-way, as 中止 does, leaves the file as it was
    // and no kept copy behind.
    void cancelWritesNothing()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        QByteArray lines;
        // 2000 listens, one a day from 2010-01-01 at noon in Tokyo. Each gives a date of its own,
        // so the write has far more than one step's work.
        for (int day = 0; day < 2000; ++day)
            lines += jsonListen({"Alpha", "First Light", "t", utc("2010-01-01T03:00:00Z") + day * 86400}) + "\n";
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), lines);
        const import::Plan plan = previewImport(f, file);
        QCOMPARE(plan.preview.datesToAdd, 2000);
        const QList<QVariantList> before = everything(f);
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        {
            auto d = f.open();
            import::ImportWriter writer(*d, plan, backups);
            // Two steps with an argument of 0 leave the write unfinished. done() shows that rows
            // are already written inside the transaction, and the kept copy exists.
            QVERIFY(!writer.step(0));
            QVERIFY(!writer.step(0));
            QVERIFY(writer.done() > 0);
            QVERIFY(QFileInfo::exists(writer.keptCopy()));
        }
        // Once the writer is destroyed in the braces above, every table equals its earlier state,
        // the kept copy is gone, and no totals were left behind.
        QCOMPARE(everything(f), before);
        QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());
        QCOMPARE(totalsOf(f, album), Totals());

        // With the flag set before reading starts, the reader must throw Cancelled rather than
        // return any input. The braces give a Progress with no report function and this flag.
        std::atomic_bool cancel = true;
        QVERIFY_THROWS_EXCEPTION(import::Cancelled, import::readImportFile(file, {{}, &cancel}));
    }

    // A reader holding the file as the write commits: the transaction stays
    // open and the commit is tried again, so the write goes in once the
    // reader lets go; 中止 (dropping the writer) still ends it with nothing
    // written, and a reader that never lets go ends it after a bounded wait.
    void commitWaitsForAReader_data()
    {
        // Each row decides what the holding reader does once the first commit has been refused.
        QTest::addColumn<QString>("then");
        QTest::newRow("the reader lets go") << "release";
        QTest::newRow("中止 while waiting") << "cancel";
        QTest::newRow("the reader never lets go") << "hold";
    }
    void commitWaitsForAReader()
    {
        QFETCH(QString, then);
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonListen({"Alpha", "First Light", "t", utc("2024-03-01T03:00:00Z")}) + "\n");
        const import::Plan plan = previewImport(f, file);
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        // The busy timeout is shortened to 20 ms so each refused commit returns quickly. The scope
        // guard restores it on every way out, the early return included.
        const auto wait = db::Database::busyTimeout();
        db::Database::setBusyTimeout(std::chrono::milliseconds(20));
        const auto restore = qScopeGuard([wait] { db::Database::setBusyTimeout(wait); });
        // A second connection opens a transaction and reads, so it holds the file while the writer
        // tries to commit. Its count of 0 shows that the read happened before the write.
        auto reader = f.open();
        reader->exec(QStringLiteral("BEGIN"));
        QCOMPARE(reader->scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 0);
        auto d = f.open();
        {
            import::ImportWriter writer(*d, plan, backups);
            // The one step writes everything, but the commit is refused while the reader holds the
            // file.
            QVERIFY(!writer.step(1000)); // written, the commit refused
            // sqlite3_get_autocommit returns zero while a transaction is open, so the writer kept
            // its transaction instead of rolling it back.
            QVERIFY(!sqlite3_get_autocommit(d->handle()));
            if (then == QLatin1String("release")) {
                reader->exec(QStringLiteral("COMMIT"));
                QVERIFY(writer.step(1000));
                QCOMPARE(f.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日")),
                         (QList<QVariantList>{{album, "2024-03-01"}}));
                // A finished write leaves exactly one kept copy behind.
                QCOMPARE(QDir(backups).entryList(QDir::Files).size(), 1);
                return;
            }
            if (then == QLatin1String("hold")) {
                // tries starts at 1 to count the refused commit of the step above.
                int tries = 1;
                try {
                    while (!writer.step(1000))
                        ++tries;
                    QFAIL("committed under a reader");
                } catch (const db::DbError& e) {
                    ++tries; // the last, refused
                    // Masking with 0xff takes the primary result code out of an extended one, so
                    // any busy variant passes.
                    QCOMPARE(e.code() & 0xff, SQLITE_BUSY);
                }
                // The count equals CommitTries, so the writer gives up after that many refused
                // commits rather than waiting without end.
                QCOMPARE(tries, import::ImportWriter::CommitTries);
            }
        }
        // The cancel and hold rows arrive here after the writer was destroyed. Once the reader
        // lets go, nothing may be in the date table and no kept copy may remain.
        reader->exec(QStringLiteral("COMMIT"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 0);
        QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());
    }

    // A write of the recount that fails for the last album, after the rows of
    // the albums before it (more than one piece of them) were written, leaves
    // the file as it was and no kept copy; the failure reaches the caller.
    void failedRecountWritesNothing_data()
    {
        // %1 becomes the last album's ID. The first trigger refuses inserting that album's 2024
        // row, the second refuses updating its overall row, and either stops the recount after the
        // earlier albums' rows are written.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("a period row cannot be added")
            << "BEFORE INSERT ON 視聴合計 WHEN NEW.アルバムID = %1 AND NEW.日付ID = '2024' BEGIN SELECT RAISE(ABORT, 'no'); END";
        QTest::newRow("the overall row cannot be updated")
            << "BEFORE UPDATE ON 視聴合計 WHEN NEW.アルバムID = %1 AND NEW.日付ID = '総合' BEGIN SELECT RAISE(ABORT, 'no'); END";
    }
    void failedRecountWritesNothing()
    {
        QFETCH(QString, trigger);
        TempProgramFolder f;
        // Piece + 100 albums, so the recount writes at least one whole piece before it reaches the
        // last album.
        const int albums = int(listening::TotalsRecount::Piece) + 100;
        QByteArray lines;
        qint64 last = 0;
        {
            // All albums go in under one transaction, each with a 2000 date and totals of 1 for
            // 2000 and overall. Each also gets one listen line dated 1 March 2024.
            auto d = f.open();
            db::Transaction unit(*d);
            Collection c(*d);
            for (int i = 1; i <= albums; ++i) {
                last = c.album(QStringLiteral("Album %1").arg(i))
                           .artist(QStringLiteral("Artist"))
                           .listened(QStringLiteral("2000-01-01"))
                           .total(QStringLiteral("2000"), 1)
                           .total(QStringLiteral("総合"), 1)
                           .add();
                const QByteArray title = QStringLiteral("Album %1").arg(i).toUtf8();
                lines += jsonListen({"Artist", title.constData(), "t", utc("2024-03-01T03:00:00Z")}) + "\n";
            }
            unit.commit();
        }
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), lines);
        const import::Plan plan = previewImport(f, file);
        // The plan adds one 2024 date per album.
        QCOMPARE(plan.preview.datesToAdd, albums);
        // The trigger is created after the preview, so only the write meets it.
        f.exec(QStringLiteral("CREATE TRIGGER refuse ") + trigger.arg(last));
        const QList<QVariantList> before = everything(f);
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        {
            auto d = f.open();
            QVERIFY_THROWS_EXCEPTION(db::DbError, import::writePlan(*d, plan, backups));
        }
        QCOMPARE(everything(f), before);
        QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());

        // With the trigger dropped, the same file goes in. The last album's overall total becomes
        // 2: its 2000 date plus the new 2024 one.
        f.exec(QStringLiteral("DROP TRIGGER refuse"));
        runImport(f, file);
        QCOMPARE(totalsOf(f, last), (Totals{{"2000", 1}, {"総合", 2}, {"2024", 1}}));
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // What changed between the preview and the write: a date the album got
    // meanwhile is not added twice, an album deleted meanwhile gets none.
    void fileChangedAfterThePreview()
    {
        TempProgramFolder f;
        const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const qint64 beta = addAlbum(f, QStringLiteral("Second"), QStringLiteral("Beta"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), historyAs(QStringLiteral("JSON Lines")));
        const import::Plan plan = previewImport(f, file);
        // The plan has three dates: First Light on 1 and 2 March and Second on 1 January 2024. The
        // two changes below come after it.
        QCOMPARE(plan.preview.datesToAdd, 3);
        addDate(f, alpha, QStringLiteral("2024-03-02"));
        f.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?"), {beta});
        auto d = f.open();
        import::writePlan(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QCOMPARE(f.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 ORDER BY 1, 2")),
                 (QList<QVariantList>{{alpha, "2024-03-01"}, {alpha, "2024-03-02"}}));
        QCOMPARE(totalsOf(f, alpha), (Totals{{"2024", 2}, {"総合", 2}}));
    }

    // Cells as written: a quote inside an unquoted cell is a character (inch
    // marks in record formats), and a refused line is the line at fault.
    void csvCellsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<qint64>("refusedLine");
        // The quote inside an unquoted cell is kept as a character, and the whole row is one
        // album.
        QTest::newRow("a quote inside a cell") << QByteArray("Artist,Title\nA,He said \"hi\" there\n")
                                               << QStringList{"He said \"hi\" there"} << qint64(0);
        // Two inch marks three rows apart. If the first opened a quoted cell, the rows in between
        // would be swallowed into one cell.
        QTest::newRow("inch marks three rows apart")
            << QByteArray("Artist,Title,Format\nNew Order,Blue Monday 12\",Single\nB,Two,LP\nC,Three,LP\nD,7\" Single,EP\n")
            << QStringList{"Blue Monday 12\"", "Two", "Three", "7\" Single"} << qint64(0);
        QTest::newRow("quoted cell after an inch mark")
            << QByteArray("Artist,Title,Tracks\nA,12\" Mix,x\nB,\"Quoted, with comma\",3\n")
            << QStringList{"Quoted, with comma"} << qint64(2);
        // A cell that opens with a quoted part keeps the text written after the closing quote.
        QTest::newRow("text after a closing quote stays") << QByteArray("Artist,Title\nA,\"Live\" at home\n")
                                                           << QStringList{"Live at home"} << qint64(0);
    }
    void csvCellsAsWritten()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, titles);
        QFETCH(qint64, refusedLine);
        TempProgramFolder f;
        const import::Plan plan = runImport(f, writeFixture(f.path(), QStringLiteral("c.csv"), bytes));
        QStringList stored;
        for (const QVariantList& row : f.query(QStringLiteral("SELECT タイトル FROM 音楽コレクション ORDER BY アルバムID")))
            stored << row[0].toString();
        QCOMPARE(stored, titles);
        // refusedLine 0 means that no line may be refused.
        QCOMPARE(plan.preview.refused, refusedLine ? 1 : 0);
        if (refusedLine)
            QCOMPARE(plan.preview.refusals.first().line, refusedLine);
    }

    // A listen outside 1990-01-01 … tomorrow (local days) is refused by its
    // line, naming the range; the other lines go in. Milliseconds are never
    // read into a date the seconds would not give.
    void listenTimesOutsideTheRange_data()
    {
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QString>("date"); // what goes in; empty: refused
        // 253402300799 seconds is 9999-12-31T23:59:59Z, far past tomorrow.
        QTest::newRow("9999-12-31 in seconds") << QByteArray("253402300799") << "";
        // 100000000001 read as milliseconds is 1973-03-03, before 1990, so it is refused either
        // way it could be read.
        QTest::newRow("1973 as milliseconds") << QByteArray("100000000001") << "";
        QTest::newRow("9999-12-31 in milliseconds") << QByteArray("253402300799000") << "";
        QTest::newRow("largest 64-bit number") << QByteArray("9223372036854775807") << "";
        QTest::newRow("beyond 64 bits") << QByteArray("92233720368547758070") << "";
        QTest::newRow("minus one") << QByteArray("-1") << "";
        QTest::newRow("zero") << QByteArray("0") << "";
        // A fractional time is refused rather than rounded into a date.
        QTest::newRow("a fraction") << QByteArray("1709254800.5") << "";
        // 14:59:59Z is 23:59:59 on 31 December 1989 in Tokyo, the last second before the range.
        // 15:00:00Z on the next row is midnight of 1 January 1990, the first second accepted.
        QTest::newRow("1989 local, last second") << QByteArray("\"1989-12-31T14:59:59Z\"") << "";
        QTest::newRow("1990 local, first second") << QByteArray("\"1989-12-31T15:00:00Z\"") << "1990-01-01";
        QTest::newRow("seconds") << QByteArray("1709254800") << "2024-03-01";
        // 1709254800123 milliseconds is the same second as the row above plus 123 ms, and must
        // give the same date.
        QTest::newRow("milliseconds") << QByteArray("1709254800123") << "2024-03-01";
        QTest::newRow("year 9999 as text") << QByteArray("\"9999-12-31T00:00:00Z\"") << "";
        // Noon local on the day after tomorrow is refused, while noon tomorrow is the last day
        // accepted.
        QTest::newRow("the day after tomorrow")
            << QByteArray::number(QDateTime(QDate::currentDate().addDays(2), QTime(12, 0)).toSecsSinceEpoch()) << "";
        QTest::newRow("tomorrow") << QByteArray::number(QDateTime(QDate::currentDate().addDays(1), QTime(12, 0)).toSecsSinceEpoch())
                                  << QDate::currentDate().addDays(1).toString(Qt::ISODate);
    }
    void listenTimesOutsideTheRange()
    {
        QFETCH(QByteArray, time);
        QFETCH(QString, date);
        TempProgramFolder f;
        const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // The good listen is on 2020-05-05 at noon in Tokyo and must go in whatever the odd line
        // does.
        const QByteArray good = jsonListen({"Alpha", "First Light", "t", utc("2020-05-05T03:00:00Z")});
        // The odd line copies the good one with its number replaced by the row's text. Rows quoted
        // in the data put a JSON string there.
        const QByteArray odd = QByteArray(good).replace(QByteArray::number(utc("2020-05-05T03:00:00Z")), time);
        const import::Plan plan = runImport(f, writeFixture(f.path(), QStringLiteral("h.jsonl"), good + "\n" + odd + "\n"));
        QStringList want{QStringLiteral("2020-05-05")};
        if (date.isEmpty()) {
            QCOMPARE(plan.preview.refused, 1);
            // The odd listen is the file's second line.
            QCOMPARE(plan.preview.refusals.first().line, 2);
            const QString reason = plan.preview.refusals.first().reason;
            // The reason is either the range message with tomorrow's date or one saying that the
            // listened_at value is no time; the row decides which.
            QVERIFY2(reason == QStringLiteral("聴いた日が 1990-01-01 から %1 までの間にありません。")
                                   .arg(QDate::currentDate().addDays(1).toString(Qt::ISODate))
                         || reason.startsWith(QStringLiteral("listened_at「")),
                     qPrintable(reason));
        } else {
            QCOMPARE(plan.preview.refused, 0);
            // The accepted date may fall before or after 2020-05-05, so the expected list is
            // sorted like the query.
            want << date;
            want.sort();
        }
        QStringList stored;
        for (const QVariantList& row : f.query(QStringLiteral("SELECT 日付 FROM 視聴日 WHERE アルバムID = ? ORDER BY 1"), {alpha}))
            stored << row[0].toString();
        QCOMPARE(stored, want);
    }

    // Every text through the report program's export and back through the
    // import is the text stored, byte for byte.
    void exportRoundTripByteExact_data()
    {
        // Rows are the hostile texts plus texts that begin with an apostrophe, a sign, a tab or a
        // space. A leading apostrophe must neither be added nor removed on the way through.
        QTest::addColumn<QString>("text");
        for (const HostileText& h : hostileTexts())
            QTest::newRow(h.name) << h.text;
        for (const char* t : {"'=x", "'+1", "'-1", "'@x", "'\tx", "'=", "''=x", "'", "'80s", "x'=", " =x"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void exportRoundTripByteExact()
    {
        QFETCH(QString, text);
        // The same text goes into every text field: title, reading, artist, note, track title and
        // comment, and the date's memo.
        TempProgramFolder source;
        Collection(source).album(text).kana(text).artist(text).note(text).track(QStringLiteral("1"), text, text)
            .listened(QStringLiteral("2001-01-01"), text).add();
        const QString folder = QDir(source.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        zurazado::TableExport::run(zurazado::ReportFile(source.dbPath(), QString()), folder);
        TempProgramFolder empty;
        // This time the import is given 収録曲.csv, another of the four files.
        runImport(empty, QDir(folder).filePath(QStringLiteral("収録曲.csv")));
        // hex(タイトル) compares the stored bytes, not only the text as Qt reads it.
        const QString sql = QStringLiteral("SELECT タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, 備考, (SELECT 収録曲 || '|' || コメント FROM 収録曲), "
                                           "(SELECT メモ FROM 視聴日), hex(タイトル) FROM 音楽コレクション");
        QCOMPARE(empty.query(sql), source.query(sql));
        // The result must also equal the row's own text, so a change made alike on both sides is
        // still caught.
        QCOMPARE(empty.query(sql).value(0).value(0).toString(), text);
    }

    // The owner's links travel with the export: read back, a link to an
    // album points at that album's new number.
    void linksSurviveTheOwnExport_data()
    {
        QTest::addColumn<bool>("intoEmpty");
        QTest::newRow("into an empty file") << true;
        QTest::newRow("into a file with albums") << false;
    }
    void linksSurviveTheOwnExport()
    {
        QFETCH(bool, intoEmpty);
        // Filler takes ID 1 and Blue ID 2. A target that already has an album shifts every
        // imported ID by one.
        TempProgramFolder source;
        addAlbum(source, QStringLiteral("Filler"), QStringLiteral("Someone"));
        const qint64 blue = addAlbum(source, QStringLiteral("Blue"), QStringLiteral("Beta"));
        const QDateTime made = QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00Z"), Qt::ISODate);
        {
            // Three links are saved, one for each choice, the third with a comma and quotes in its
            // album name, so its cell must survive CSV quoting.
            auto d = source.open();
            import::Links::save(*d, {QStringLiteral("ベータ"), QStringLiteral("ブルー"), import::Link::ToAlbum, blue, made});
            import::Links::save(*d, {QStringLiteral("Gamma"), QStringLiteral("Nowhere"), import::Link::NewAlbum, 0, made});
            import::Links::save(*d, {QStringLiteral("Podcast"), QStringLiteral("Talk, \"live\""), import::Link::LeftOut, 0, made});
        }
        const QString folder = QDir(source.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        zurazado::TableExport::run(zurazado::ReportFile(source.dbPath(), QString()), folder);

        TempProgramFolder target;
        if (!intoEmpty)
            addAlbum(target, QStringLiteral("Already"), QStringLiteral("Here"));
        // 音楽コレクション.csv is given this time, yet the links come along with the export.
        const import::Plan plan = runImport(target, QDir(folder).filePath(QStringLiteral("音楽コレクション.csv")));
        QCOMPARE(plan.preview.refused, 0);
        const qint64 blueNow = target.scalar(QStringLiteral("SELECT アルバムID FROM 音楽コレクション WHERE タイトル = 'Blue'")).toLongLong();
        // Into an empty file Blue keeps its ID; otherwise it comes after Already.
        QCOMPARE(blueNow, intoEmpty ? blue : blue + 1);
        auto d = target.open();
        QStringList links;
        // Each link is joined into one text field by field. The choice is printed as its number,
        // ToAlbum 0, NewAlbum 1 and LeftOut 2, as the expected list shows.
        for (const import::Link& l : import::Links::load(*d).list())
            links << QStringLiteral("%1|%2|%3|%4|%5").arg(l.artist, l.album).arg(int(l.choice)).arg(l.albumId).arg(l.made.toString(Qt::ISODate));
        // Only the ToAlbum link has an album ID, and it must name Blue's new ID. The others keep 0
        // and every link keeps its creation time.
        QCOMPARE(links, (QStringList{"Gamma|Nowhere|1|0|2024-05-01T10:00:00Z",
                                     "Podcast|Talk, \"live\"|2|0|2024-05-01T10:00:00Z",
                                     QStringLiteral("ベータ|ブルー|0|%1|2024-05-01T10:00:00Z").arg(blueNow)}));
    }

    // Album IDs past 32 bits are IDs like any other: a date of album
    // 2^32 + 1 is not a date of album 1.
    void albumIdsPast32Bits()
    {
        TempProgramFolder f;
        const qint64 low = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // With low at 1, high is 4294967297, which cut to 32 bits would also be 1.
        const qint64 high = (qint64(1) << 32) + low;
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) VALUES (?, 'High', 'Other')"), {high});
        // High already has 1 March. Low's listen on 1 March must still count as new.
        addDate(f, high, QStringLiteral("2024-03-01"));
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonListen({"Alpha", "First Light", "t", utc("2024-03-01T03:00:00Z")}) + "\n"
                                              + jsonListen({"Other", "High", "t", utc("2024-03-02T03:00:00Z")}) + "\n");
        const import::Plan plan = runImport(f, file);
        // Two dates are new: low on 1 March and high on 2 March. Mixing the two IDs up would count
        // low's 1 March as present.
        QCOMPARE(plan.preview.datesToAdd, 2);
        QCOMPARE(f.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 ORDER BY 1, 2")),
                 (QList<QVariantList>{{low, "2024-03-01"}, {high, "2024-03-01"}, {high, "2024-03-02"}}));
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // An album registered between the preview and the write is not added a
    // second time.
    void albumRegisteredAfterThePreview()
    {
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), QByteArray("Artist,Title\nAlpha,First Light\nBeta,Second\n"));
        const import::Plan plan = previewImport(f, file);
        QCOMPARE(plan.preview.albumsNew, 2);
        // Registered after the preview in other case. The write must match it as the preview would
        // and add only Second.
        addAlbum(f, QStringLiteral("FIRST LIGHT"), QStringLiteral("alpha"));
        auto d = f.open();
        import::writePlan(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QCOMPARE(f.query(QStringLiteral("SELECT タイトル FROM 音楽コレクション ORDER BY 1")),
                 (QList<QVariantList>{{"FIRST LIGHT"}, {"Second"}}));
    }

    // What changed between the preview and the write is matched as the
    // preview matched: an album registered since under an edition's name, or
    // one of the file's albums renamed since into a name the import adds.
    void changedSinceThePreview_data()
    {
        // after lists the collection's titles once the write has run.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<QVariantList>>("after");
        QTest::newRow("registered since under an edition's name")
            << "add" << QList<QVariantList>{{"First Light (Remastered)"}, {"Old"}, {"Second"}};
        QTest::newRow("renamed since into the name") << "rename" << QList<QVariantList>{{"First Light"}, {"Second"}};
    }
    void changedSinceThePreview()
    {
        QFETCH(QString, change);
        QFETCH(QList<QVariantList>, after);
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("Old"), QStringLiteral("Beta"));
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), QByteArray("Artist,Title\nAlpha,First Light\nBeta,Second\n"));
        const import::Plan plan = previewImport(f, file);
        QCOMPARE(plan.preview.albumsNew, 2);
        // "add" registers an edition of First Light, which the write finds in place of adding
        // First Light. "rename" renames Beta's Old to Second, which the write finds. Either way
        // one album of the plan meets an album made meanwhile.
        if (change == QLatin1String("add"))
            addAlbum(f, QStringLiteral("First Light (Remastered)"), QStringLiteral("Alpha"));
        else
            f.exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = 'Second' WHERE タイトル = 'Old'"));
        auto d = f.open();
        import::ImportWriter writer(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // Steps run until the write reports it has finished.
        while (!writer.step(100)) {
        }
        QCOMPARE(writer.written().albumsMeanwhile, 1);
        QCOMPARE(f.query(QStringLiteral("SELECT タイトル FROM 音楽コレクション ORDER BY 1")), after);
    }

    // The own export planned with its IDs into an empty file, a row added
    // before the write: the write stops and says why in words.
    void exportPlannedIntoEmptyFileNoLongerEmpty()
    {
        TempProgramFolder source;
        addAlbum(source, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString folder = QDir(source.path()).filePath(QStringLiteral("export"));
        QDir().mkpath(folder);
        zurazado::TableExport::run(zurazado::ReportFile(source.dbPath(), QString()), folder);
        TempProgramFolder f;
        // A preview into an empty file plans to keep the export's IDs.
        const import::Plan plan = previewImport(f, QDir(folder).filePath(QStringLiteral("視聴日.csv")));
        QVERIFY(plan.keepIds);
        // One album added after the preview means the kept IDs could collide with rows now
        // present.
        addAlbum(f, QStringLiteral("Meanwhile"), QStringLiteral("Someone"));
        const QList<QVariantList> before = everything(f);
        auto d = f.open();
        // The write must stop with an ImportError in words the owner can act on. A DbError from
        // the engine fails the test and shows its text, and either way the tables stay unchanged.
        try {
            import::writePlan(*d, plan, QDir(f.path()).filePath(QStringLiteral("Back Up")));
            QFAIL("wrote a plan made for an empty file");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, QStringLiteral("プレビューの後にファイルにアルバムなどが登録されたため、IDをそのままでは取り込めません。"
                                               "もう一度プレビューしてください。"));
        } catch (const db::DbError& e) {
            QFAIL(qPrintable(QStringLiteral("the engine's words: ") + e.message()));
        }
        QCOMPARE(everything(f), before);
    }

    // An encoding is taken only when the whole file is valid in it.
    void encodingOfTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("title");
        // The title is ASCII and only the artist holds the byte, so the encoding is judged on the
        // whole file, not on the stored cells.
        QTest::newRow("Windows-1252") << QByteArray("Artist,Title\nMot\xF6rhead,Ace of Spades\n") << "Windows-1252"
                                      << "Ace of Spades";
        QTest::newRow("Windows-1252 in a title") << QByteArray("Artist,Title\nSigur R\xF3s,\xC1g\xE6tis byrjun\n")
                                                 << "Windows-1252" << "Ágætis byrjun";
        // The same text as the Shift_JIS list elsewhere, made by cp932.
        QTest::newRow("Shift_JIS") << cp932(QStringLiteral("Artist,Title\n椎名林檎,無罪モラトリアム\n")) << "Shift_JIS"
                                   << "無罪モラトリアム";
    }
    void encodingOfTheWholeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, title);
        TempProgramFolder f;
        const import::Plan plan = runImport(f, writeFixture(f.path(), QStringLiteral("c.csv"), bytes));
        QCOMPARE(plan.preview.encoding, encoding);
        QCOMPARE(f.scalar(QStringLiteral("SELECT タイトル FROM 音楽コレクション")).toString(), title);
    }

    // The owner may read a text file in another encoding than the one taken;
    // one in which the whole file is not valid is refused, saying so.
    void encodingChosenByTheOwner_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding"); // import::Encoding
        QTest::addColumn<QString>("taken"); // empty: refused
        QTest::addColumn<QString>("shown"); // the sample, or the message
        // UTF-8 with one Latin-1 byte: valid throughout only as Shift_JIS, but
        // UTF-8's own characters outnumber the stray byte (its line is refused).
        const QByteArray mixed("Artist,Title\n\xE3\x81\xBF\xE3\x81\xB8,Pok\xE9mon\n");
        // Auto takes UTF-8, and the sample shows the stray byte as U+FFFD.
        QTest::newRow("auto takes UTF-8 but for a line") << mixed << int(import::Encoding::Auto) << "UTF-8"
                                                         << "Artist,Title\nみへ,Pok\uFFFDmon";
        QTest::newRow("UTF-8 chosen but for a line") << mixed << int(import::Encoding::Utf8) << "UTF-8"
                                                     << "Artist,Title\nみへ,Pok\uFFFDmon";
        // The owner may choose Shift_JIS, in which the bytes are valid throughout though they read
        // as other characters.
        QTest::newRow("Shift_JIS chosen, valid throughout") << mixed << int(import::Encoding::ShiftJis) << "Shift_JIS"
                                                            << "Artist,Title\n縺ｿ縺ｸ,Pok駑on";
        // Windows-1252 is refused: the byte 0x81 in the UTF-8 part is not valid in it.
        QTest::newRow("Windows-1252 lacks 0x81")
            << mixed << int(import::Encoding::Windows1252) << ""
            << "このファイルは Windows-1252 としては読めない文字を含んでいます。ほかの文字コードを選んでください。";
        const QByteArray latin("Artist,Title\nMot\xF6rhead,\xC1g\xE6tis\n");
        // In Shift_JIS these Latin-1 bytes would give vendor characters, so that choice is
        // refused.
        QTest::newRow("Shift_JIS would give vendor characters")
            << latin << int(import::Encoding::ShiftJis) << ""
            << "このファイルは Shift_JIS としては読めない文字を含んでいます。ほかの文字コードを選んでください。";
        QTest::newRow("Windows-1252 chosen") << latin << int(import::Encoding::Windows1252) << "Windows-1252"
                                             << "Artist,Title\nMotörhead,Ágætis";
    }
    void encodingChosenByTheOwner()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QString, taken);
        QFETCH(QString, shown);
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), bytes);
        // An empty taken means the chosen encoding must be refused with the message in shown.
        if (taken.isEmpty()) {
            try {
                import::readImportFile(file, {}, import::Encoding(encoding));
                QFAIL("read a file in an encoding it is not valid in");
            } catch (const import::ImportError& e) {
                QCOMPARE(e.message, shown);
            }
            return;
        }
        const import::ImportInput in = import::readImportFile(file, {}, import::Encoding(encoding));
        QCOMPARE(in.encoding, taken);
        // The sample is the file's text in the encoding taken, with line feeds for the line ends.
        QCOMPARE(in.sample, shown);
    }

    // A UTF-8 list with a stray byte of another encoding: the list is read
    // in UTF-8 and the line holding the byte refused by its number.
    void strayByteInUtf8RefusesItsLine()
    {
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"),
                                          "Artist,Title\n\xE3\x81\xBF\xE3\x81\xB8,Sora\nPok\xE9mon,Red\nAlpha,Beta\n");
        const import::ImportInput in = import::readImportFile(file, {}, import::Encoding::Auto);
        QCOMPARE(in.encoding, QStringLiteral("UTF-8"));
        QCOMPARE(in.records, 2);
        QCOMPARE(in.refused, 1);
        QCOMPARE(in.refusals.value(0).line, 3);
        QCOMPARE(in.refusals.value(0).reason, QStringLiteral("UTF-8 として読めない文字があります。"));
        QCOMPARE(QString(in.rows.cell(0, 0).toString()), QStringLiteral("みへ"));
    }

    // A CSV is read a piece at a time: a record, a quoted line break, a
    // doubled quote, a CR LF or a character split between two pieces comes
    // out whole, and the encoding is still judged on the whole file.
    void recordsSplitAcrossPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QString>("encoding");
        // A header, then a record of two lines with a quoted CR LF and a comma, a cell with
        // doubled quotes, and a last line with an inch mark, all ended by CR LF.
        const QString text = QStringLiteral("Title,Artist\r\n\"みへ\r\n行, 続\",\"He said \"\"hi\"\"\"\r\nPlain,12\" Single\r\n");
        QStringEncoder sjis("windows-31j");
        const QByteArray sjisBytes = sjis.encode(text);
        // Every character must exist in windows-31j, or the bytes would not hold the text the
        // checks below expect.
        QVERIFY(!sjis.hasError());
        // Pieces of 1, 2, 3 and 5 bytes cut through multi-byte characters, CR LF pairs and doubled
        // quotes at different places.
        for (int piece : {1, 2, 3, 5}) {
            QTest::addRow("UTF-8 in pieces of %d", piece) << text.toUtf8() << piece << "UTF-8";
            QTest::addRow("Shift_JIS in pieces of %d", piece) << sjisBytes << piece << "Shift_JIS";
        }
        // Pieces of 2 bytes cut the three-byte mark, yet it must still be seen as one.
        QTest::newRow("UTF-8 mark split") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << 2 << "UTF-8（BOM付き）";
    }
    void recordsSplitAcrossPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, piece);
        QFETCH(QString, encoding);
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), bytes);
        // The piece size is replaced and the kept text limit left as it is.
        const import::ImportInput in = import::readImportFile(file, {}, import::Encoding::Auto, {piece, import::LargestKeptText});
        QCOMPARE(in.encoding, encoding);
        QCOMPARE(in.header, (QStringList{"Title", "Artist"}));
        QCOMPARE(in.rows.size(), 2);
        QCOMPARE(in.rows.line(0), 2);
        QCOMPARE(in.rows.cell(0, 0), u"みへ\r\n行, 続");
        QCOMPARE(in.rows.cell(0, 1), u"He said \"hi\"");
        QCOMPARE(in.rows.line(1), 4);
        QCOMPARE(in.rows.cell(1, 0), u"Plain");
        QCOMPARE(in.rows.cell(1, 1), u"12\" Single");
        // The sample has line feeds in place of every CR LF, the quoted one included.
        QCOMPARE(in.sample, QStringLiteral("Title,Artist\n\"みへ\n行, 続\",\"He said \"\"hi\"\"\"\nPlain,12\" Single"));
    }

    // A quoted cell never closed is named by the line where it began, also
    // when the pieces end inside it.
    void unclosedQuoteAcrossPieces()
    {
        TempProgramFolder f;
        const QString file = writeFixture(f.path(), QStringLiteral("c.csv"), "Title,Artist\nA,B\n\"never closed,x\nC,D\n");
        try {
            import::readImportFile(file, {}, import::Encoding::Auto, {3, import::LargestKeptText});
            QFAIL("read a quoted cell that is never closed");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, QStringLiteral("3行目: 引用符（\"）で始まった値が閉じられていません。"));
        }
    }

    // A record is held only up to its longest: a line past it ends the
    // reading, naming the line where it began, before it takes the memory.
    void overlongCsvRecordRefused()
    {
        TempProgramFolder f;
        QByteArray bytes("Alpha,First Light,One,1709254800\nAlpha,First Light,\"");
        // 5 << 20 is 5242880 characters, past the 4194304 (4 << 20) that the message names.
        bytes += QByteArray(5 << 20, 'x') + "\",1709254860\n";
        try {
            import::readImportFile(writeFixture(f.path(), QStringLiteral("s.csv"), bytes), {});
            QFAIL("held a record past its longest");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, QStringLiteral("2行目から始まる行が長すぎます（4194304文字まで）。"));
        }
    }

    // A scrobble CSV keeps only its tally, so it is read whatever its size;
    // a collection list keeps its rows and stays within the size for that.
    void scrobbleCsvPastTheKeptSize()
    {
        TempProgramFolder f;
        // The pieces are 4096 bytes, and the kept text limit is 1 << 20, 1048576 bytes, the "1 MB"
        // in the message.
        const import::TextLimits limits{4096, qint64(1) << 20};
        const qint64 start = utc("2024-03-01T01:00:00Z");
        QByteArray scrobbles, list("Title,Artist\n");
        const QByteArray filler(80, 'x');
        // 20000 lines each. The scrobbles are a minute apart from 10:00 on 1 March in Tokyo; the
        // list titles are filler plus a number.
        for (int i = 0; i < 20000; ++i) {
            scrobbles += "Alpha,First Light," + filler + QByteArray::number(i) + ',' + QByteArray::number(start + i * 60) + '\n';
            list += filler + QByteArray::number(i) + ",Alpha\n";
        }
        // At about 115 and 92 bytes a line, both files are near 2.3 and 1.8 MB, over the limit.
        QVERIFY(scrobbles.size() > limits.largestKept && list.size() > limits.largestKept);
        const import::ImportInput in =
            import::readImportFile(writeFixture(f.path(), QStringLiteral("s.csv"), scrobbles), {}, import::Encoding::Auto, limits);
        // Without a header, the scrobble lines are still recognised as listens.
        QCOMPARE(in.kind, import::Kind::Listens);
        QCOMPARE(in.records, 20000);
        QCOMPARE(in.refused, 0);
        // All 20000 listens name one album and end in a single group of the tally.
        QCOMPARE(in.tally.groups.size(), size_t(1));
        QCOMPARE(in.tally.groups[0].listens, 20000);
        // The collection list keeps its rows, so it is refused whole once past the limit.
        try {
            import::readImportFile(writeFixture(f.path(), QStringLiteral("c.csv"), list), {}, import::Encoding::Auto, limits);
            QFAIL("kept the rows of a list past its size");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, QStringLiteral("CSV のファイルが大きすぎます（1 MB まで）。"));
        }
    }

    // A transaction ended under the write by someone else (the last guard
    // rolls back every transaction of a connection) ends the write: nothing
    // stays written, the owner is told, and the kept copy stays.
    void transactionLostUnderTheWrite()
    {
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        QByteArray lines;
        // 3000 daily listens from 1995, so the first step of 0 leaves the write unfinished.
        for (int day = 0; day < 3000; ++day)
            lines += jsonListen({"Alpha", "First Light", "t", utc("1995-01-01T03:00:00Z") + day * 86400}) + "\n";
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), lines);
        const import::Plan plan = previewImport(f, file);
        const QByteArray before = fileHash(f.dbPath());
        const QList<QVariantList> rows = everything(f);
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        QString kept;
        {
            auto d = f.open();
            import::ImportWriter writer(*d, plan, backups);
            QVERIFY(!writer.step(0));
            // The kept copy's path is taken before the rollback, to check the file afterwards.
            kept = writer.keptCopy();
            // ROLLBACK on the writer's own connection ends its transaction without the writer
            // doing it.
            d->exec(QStringLiteral("ROLLBACK"));
            try {
                // The next step must notice the lost transaction and throw, naming the kept copy's
                // file in the "Back Up" folder.
                while (!writer.step(0)) {
                }
                QFAIL("went on writing without its transaction");
            } catch (const import::ImportError& e) {
                QCOMPARE(e.message, QStringLiteral("取り込みの書き込み中にトランザクションが取り消されました。書き込みをやめました。"
                                                   "取り込む前のファイルは「Back Up」フォルダーの %1 です。")
                                        .arg(QFileInfo(kept).fileName()));
            }
        }
        // No row stays written, and the kept copy still holds the file as it was.
        QCOMPARE(everything(f), rows);
        QCOMPARE(fileHash(kept), before);
    }

    // Zip entries are read as they unpack: 中止 is seen inside an entry, not
    // only after it.
    void zipEntryReadAsAStream()
    {
        TempProgramFolder f;
        QByteArray lines;
        // 60000 lines a minute apart make one entry large enough to be read in many parts.
        for (int i = 0; i < 60000; ++i)
            lines += jsonListen({"Alpha", "First Light", "t", utc("2020-01-01T03:00:00Z") + i * 60}) + "\n";
        const QString file = writeFixture(f.path(), QStringLiteral("h.zip"), zipOf({{"listens/2020/1.jsonl", lines}}));
        std::atomic_bool cancel = false;
        QList<QPair<qint64, qint64>> reports;
        import::Progress progress;
        progress.cancel = &cancel;
        // Each report is recorded, and the first report past 0 sets the cancel flag.
        progress.report = [&](qint64 done, qint64 total) {
            reports.append({done, total});
            if (done > 0)
                cancel = true;
        };
        QVERIFY_THROWS_EXCEPTION(import::Cancelled, import::readImportFile(file, progress));
        QVERIFY(!reports.isEmpty());
        // The last report is below the entry's length, so the cancel was seen while the entry was
        // still being read.
        QVERIFY2(reports.last().first < lines.size(), qPrintable(QStringLiteral("%1 of %2").arg(reports.last().first).arg(lines.size())));
    }

    // A listen too long to be one is refused by its line, without being
    // kept; the rest of the history goes in.
    void overlongListensRefusedByLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("line");
        const QByteArray good = jsonListen({"Alpha", "First Light", "t", utc("2024-03-01T01:00:00Z")});
        // The album name becomes 3 << 20, 3145728 letters, past the 1 MB a listen may take.
        const QByteArray huge = QByteArray(good).replace("First Light", QByteArray(3 << 20, 'x'));
        QTest::newRow("JSON Lines") << good + "\n" + huge + "\n" + good + "\n" << qint64(2);
        QTest::newRow("JSON array") << "[\n" + good + ",\n" + huge + ",\n" + good + "\n]\n" << qint64(3);
        // 2 << 20 is 2097152 opening brackets on one line, refused by its length.
        QTest::newRow("deep nesting") << good + "\n" + QByteArray(2 << 20, '[') + "\n" + good + "\n" << qint64(2);
        QTest::newRow("letters without a line break") << good + "\n" + QByteArray(3 << 20, 'a') << qint64(2);
    }
    void overlongListensRefusedByLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, line);
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const import::Plan plan = previewImport(f, writeFixture(f.path(), QStringLiteral("h.json"), bytes));
        QCOMPARE(plan.preview.refused, 1);
        QCOMPARE(plan.preview.refusals.first().line, line);
        QCOMPARE(plan.preview.refusals.first().reason, QStringLiteral("1件の視聴が長すぎます（1 MB まで）。"));
        // The good listens are still counted.
        QVERIFY(plan.preview.listens >= 1);
    }

    // Kept copies cut short by a killed run are removed before an import
    // writes; finished copies and other files stay.
    void partialKeptCopiesRemoved()
    {
        TempProgramFolder f;
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        QDir().mkpath(backups);
        // A finished copy and an unrelated .tmp file must both stay.
        const QStringList stay = {QStringLiteral("NUDATA_取り込み前_20240101_000000.mdb"), QStringLiteral("notes.tmp")};
        // Three unfinished copies go: two of the import's, one with a _2 suffix, and one of a
        // password change.
        for (const QString& name : stay + QStringList{QStringLiteral("NUDATA_取り込み前_20240102_000000.mdb.tmp"),
                                                     QStringLiteral("NUDATA_取り込み前_20240102_000000_2.mdb.tmp"),
                                                     QStringLiteral("NUDATA_パスワード変更前_20240101_000000.mdb.tmp")})
            writeFixture(backups, name, "x");
        db::removeUnfinishedCopies(backups);
        QStringList left = QDir(backups).entryList(QDir::Files);
        left.sort();
        QStringList want = stay;
        want.sort();
        QCOMPARE(left, want);
    }

    // The run on its own, as the window drives it: preview, write, 中止 in
    // the write, a file refused. Its end arrives as a signal in each case.
    void runStates_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("end"); // ImportRun::State after the last step
        QTest::newRow("preview then write") << "write" << int(import::ImportRun::State::Done);
        QTest::newRow("中止 during the write") << "cancel" << int(import::ImportRun::State::Cancelled);
        // A dropped run keeps State Writing as its end. That branch checks only that nothing was
        // written.
        QTest::newRow("run dropped during the write") << "drop" << int(import::ImportRun::State::Writing);
        QTest::newRow("a file refused") << "refused" << int(import::ImportRun::State::Failed);
    }
    void runStates()
    {
        QFETCH(QString, how);
        QFETCH(int, end);
        TempProgramFolder f;
        const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        QByteArray lines;
        // 12000 daily listens at noon in Tokyo from 1 January 1991. The last falls in 2023, so 33
        // yearly totals plus the overall give the 34 checked below.
        for (int day = 0; day < 12000; ++day)
            lines += jsonListen({"Alpha", "First Light", "t", utc("1991-01-01T03:00:00Z") + day * 86400}) + "\n";
        // The refused row reads an empty file.
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), how == QLatin1String("refused") ? QByteArray() : lines);
        const QString backups = QDir(f.path()).filePath(QStringLiteral("Back Up"));
        const QByteArray before = fileHash(f.dbPath());
        const QList<QVariantList> rows = everything(f);
        auto run = std::make_unique<import::ImportRun>(f.dbPath(), QString(), backups);
        QSignalSpy ended(run.get(), &import::ImportRun::finished);
        // preview starts reading in the run, and write is refused until a plan exists.
        QVERIFY(run->preview(file, {}));
        QCOMPARE(run->state(), import::ImportRun::State::Reading);
        QVERIFY(!run->write());
        // finished also arrives at the end of the preview, whether it planned or failed.
        QVERIFY(ended.wait(60000));
        if (how == QLatin1String("refused")) {
            QCOMPARE(run->state(), import::ImportRun::State::Failed);
            QCOMPARE(run->failure(), QStringLiteral("ファイルが空です。"));
            QVERIFY(!run->plan());
            return;
        }
        QCOMPARE(run->state(), import::ImportRun::State::Planned);
        QCOMPARE(run->plan()->preview.datesToAdd, 12000);
        // With the plan made, write starts and the state becomes Writing.
        QVERIFY(run->write());
        QCOMPARE(run->state(), import::ImportRun::State::Writing);
        if (how == QLatin1String("write")) {
            QVERIFY(ended.wait(60000));
            // The finished signal carries the end state as its first argument.
            QCOMPARE(ended.last().first().value<import::ImportRun::State>(), import::ImportRun::State(end));
            QCOMPARE(run->written().dates, 12000);
            QCOMPARE(totalsOf(f, alpha).size(), 34);
            QCOMPARE(fileHash(run->keptCopy()), before);
            return;
        }
        if (how == QLatin1String("cancel")) {
            run->cancel();
            QVERIFY(ended.wait(60000));
            QCOMPARE(run->state(), import::ImportRun::State(end));
        } else {
            // Destroying the run during the write must leave the file unchanged and no kept copy
            // behind.
            run.reset(); // as when its window goes
        }
        QCOMPARE(everything(f), rows);
        QCOMPARE(QDir(backups).entryList(QDir::Files), QStringList());
    }

    void damagedInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusedWhole"); // the message of a file refused whole
        QTest::addColumn<QString>("refusedLine");  // or of the one line skipped
        QTest::addColumn<int>("line");
        // The good listen's time is 1709254800, so the replace calls below find "\"listened_at\":
        // 1709254800" in it.
        const QByteArray good = jsonListen({"Alpha", "First Light", "t", utc("2024-03-01T01:00:00Z")});
        QTest::newRow("empty file") << QByteArray() << "ファイルが空です。" << "" << 0;
        QTest::newRow("blanks only") << QByteArray(" \r\n\n") << "ファイルが空です。" << "" << 0;
        // good.left(60) ends inside a string, so the line is refused and the lines around it go
        // in.
        QTest::newRow("broken JSON line") << good + "\n" + good.left(60) + "\n" + good + "\n" << ""
                                          << "JSON の文字列が閉じられていません。" << 2;
        QTest::newRow("JSON line cut after a value")
            << good + "\n{\"listened_at\": 1709254800, \"track_metadata\": {\"artist_name\": \"A\"\n" << ""
            << "JSON のオブジェクトが閉じられていません。" << 2;
        QTest::newRow("a time that is no time")
            << good + "\n" + QByteArray(good).replace("\"listened_at\": 1709254800", "\"listened_at\": \"yesterday\"")
            << "" << "listened_at「yesterday」が日時ではありません。" << 2;
        QTest::newRow("a listen without a time")
            << QByteArray(good).replace("\"listened_at\": 1709254800, ", "") + "\n" + good << ""
            << "listened_at（聴いた日時）がありません。" << 1;
        // -1 marks a file refused whole whose message begins by naming a line; only its end is
        // compared.
        QTest::newRow("JSON array never closed") << "[\n" + good + ",\n" + good + "\n" << "" << "" << -1;
        QTest::newRow("scrobble with a bad time")
            << QByteArray("artist,album,track,uts\nAlpha,First Light,t,1709254800\nAlpha,First Light,t,soon\n") << ""
            << "日時「soon」が読めません。" << 3;
        QTest::newRow("scrobble line too short")
            << QByteArray("artist,album,track,uts\nAlpha,First Light\nAlpha,First Light,t,1709254800\n") << ""
            << "列が足りません（2列、4列必要）。" << 2;
        // An unclosed quote refuses the whole CSV, naming the line where the cell began, while a
        // broken JSON line is only skipped.
        QTest::newRow("quote never closed") << QByteArray("Artist,Title\nAlpha,First\n\"Beta,Second\nGamma,x\n")
                                            << "3行目: 引用符（\"）で始まった値が閉じられていません。" << "" << 0;
        QTest::newRow("UTF-8 mark with other bytes") << QByteArray("\xEF\xBB\xBF" "Artist,Title\n\xC3\x28,x\n")
                                                     << "UTF-8 の印があるのに UTF-8 として読めない文字があります。" << ""
                                                     << 0;
        QTest::newRow("neither UTF-8, Shift_JIS nor Windows-1252") << QByteArray("Artist,Title\n\x81,x\n")
                                                     << "文字コードが分かりません（UTF-8、Shift_JIS、Windows-1252 のどれとしても読めない文字があります）。"
                                                     << "" << 0;
        QTest::newRow("zip that is no zip") << QByteArray("PK\x03\x04 not really a zip") << "zip ファイルとして読めません。"
                                            << "" << 0;
        QTest::newRow("zip without JSON") << zipOf({{"readme.txt", "x"}})
                                          << "zip ファイルの中に JSON のファイルがありません。" << "" << 0;
        QTest::newRow("a count that is no number")
            << QByteArray("Artist,Title,Tracks\nAlpha,First,12\nBeta,Second,twelve\n") << ""
            << "収録曲数「twelve」が整数ではありません。" << 3;
        // 70000 letters are past the 65535 a title may hold, and the message gives both numbers.
        QTest::newRow("a value longer than a field holds")
            << QByteArray("Artist,Title\nAlpha,First\nBeta,") + QByteArray(70000, 'x') + "\n" << ""
            << "タイトルが長すぎます（70000文字、65535文字まで）。" << 3;
        QTest::newRow("a row without title or artist") << QByteArray("Artist,Title,Label\nAlpha,First,\n,,EMI\n") << ""
                                                       << "タイトルもアーティスト名も空です。" << 3;
        // The header of 収録曲 alone is taken as one file of the export, which needs the other three
        // beside it.
        QTest::newRow("one table of an export alone")
            << QByteArray("ID,アルバムID,曲順,収録曲,コメント\r\n1,1,1,x,\r\n")
            << "同じフォルダーに 音楽コレクション.csv がありません（全データCSV出力の4つのファイルが必要です）。" << "" << 0;
        QTest::newRow("one header line only") << QByteArray("just some text\n")
                                              << "1行目が見出しの行ではありません（コンマで区切られた列名が必要です）。" << ""
                                              << 0;
    }
    // Bad input is refused whole, or the line skipped with its reason; either
    // way nothing is half-written and the rest of the file goes in.
    void damagedInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusedWhole);
        QFETCH(QString, refusedLine);
        QFETCH(int, line);
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QList<QVariantList> before = everything(f);
        const QString file = writeFixture(f.path(), QStringLiteral("input"), bytes);
        if (line < 0) { // a file cut short: its whole is refused, its line named
            try {
                import::readImportFile(file, {});
                QFAIL("read a cut file");
            } catch (const import::ImportError& e) {
                QVERIFY2(e.message.endsWith(QStringLiteral("JSON の配列が「]」で閉じられていません。")), qPrintable(e.message));
            }
            return;
        }
        if (!refusedWhole.isEmpty()) {
            try {
                import::readImportFile(file, {});
                QFAIL("read a file it should refuse");
            } catch (const import::ImportError& e) {
                QCOMPARE(e.message, refusedWhole);
            }
            QCOMPARE(everything(f), before);
            return;
        }
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.refused, 1);
        QCOMPARE(plan.preview.refusals.first().line, line);
        QCOMPARE(plan.preview.refusals.first().reason, refusedLine);
        // The album present counts 1, so a sum above 1 shows that the good lines went in.
        QVERIFY(f.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt()
                    + f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt()
                > 1);
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // Album names as the services write them (editions, remasters, credits)
    // find the owner's albums; names of other music ("(Live)") do not.
    void namesAsServicesWriteThem()
    {
        TempProgramFolder f;
        const QList<QPair<const char*, const char*>> owned = {
            {"Abbey Road", "The Beatles"},         {"Kind of Blue", "Miles Davis"}, {"Rumours", "Fleetwood Mac"},
            {"ひこうき雲", "荒井由実"},            {"風街ろまん", "はっぴいえんど"}, {"SONGS", "シュガー・ベイブ"},
            {"Modal Soul", "Nujabes"},             {"Blue", "Joni Mitchell"},       {"Aja", "Steely Dan"},
            {"Pet Sounds", "The Beach Boys"},
        };
        for (const auto& [title, artist] : owned)
            addAlbum(f, QString::fromUtf8(title), QString::fromUtf8(artist));
        const qint64 at = utc("2024-05-05T03:00:00Z");
        // All thirteen listens are at noon on 5 May in Tokyo. Eleven are written as services write
        // them (an edition, a remaster, a mix, a credit, a missing "The") and find an owned album;
        // "(Live)" and "(Instrumental)" do not.
        const QList<Played> h = {
            {"The Beatles", "Abbey Road (Remastered)", "Come Together", at},
            {"Beatles", "Abbey Road - 2019 Mix", "Something", at},
            {"Miles Davis", "Kind Of Blue (Legacy Edition)", "So What", at},
            {"Fleetwood Mac", "Rumours (2004 Remaster)", "Dreams", at},
            {"荒井由実", "ひこうき雲（2019リマスター）", "ひこうき雲", at},
            {"はっぴいえんど", "風街ろまん（紙ジャケット仕様）", "夏なんです", at},
            {"シュガー・ベイブ", "SONGS -40th Anniversary Ultimate Edition-", "DOWN TOWN", at},
            {"Nujabes feat. Shing02", "Modal Soul", "Luv(sic) Part 3", at},
            {"Joni Mitchell", "Blue [Deluxe Edition]", "River", at},
            {"Steely Dan", "Aja (Expanded)", "Peg", at},
            {"Beach Boys", "Pet Sounds (Mono)", "God Only Knows", at},
            {"Fleetwood Mac", "Rumours (Live)", "Dreams", at},
            {"Nujabes", "Modal Soul (Instrumental)", "Feather", at},
        };
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"), jsonLines(h));
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.matched, 11);
        QCOMPARE(plan.preview.unmatched, 2);
        QCOMPARE(plan.preview.ambiguous, 0);
        // The first two listens find the same album, and dates are one per album and day, so 11
        // matches give 10 albums.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(DISTINCT アルバムID) FROM 視聴日 WHERE 日付 = '2024-05-05'")).toInt(), 10);
        QList<QPair<QString, qint64>> unmatched = plan.preview.topUnmatched;
        // Only the contents of topUnmatched are required, so it is sorted before the comparison.
        std::sort(unmatched.begin(), unmatched.end());
        QCOMPARE(unmatched, (QList<QPair<QString, qint64>>{{QStringLiteral("Fleetwood Mac / Rumours (Live)"), 1},
                                                            {QStringLiteral("Nujabes / Modal Soul (Instrumental)"), 1}}));
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // A name that loosened fits two albums is not guessed.
    void looseNameOfTwoAlbumsStaysAmbiguous()
    {
        TempProgramFolder f;
        // Two albums named Hits, whose artists differ only by a leading "The".
        addAlbum(f, QStringLiteral("Hits"), QStringLiteral("The Band"));
        addAlbum(f, QStringLiteral("Hits"), QStringLiteral("Band"));
        // The listen credits a second artist and names an edition. Loosened, it fits both albums,
        // so no date is added.
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonLines({{"Band feat. Someone", "Hits (Remastered)", "x",
                                                      utc("2024-05-05T03:00:00Z")}}));
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.ambiguous, 1);
        QCOMPARE(plan.preview.matched, 0);
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 0);
    }

    // The owner's links apply to the next import without asking: to an
    // album, as a new album, or left out.
    void linksApplyToTheNextImport()
    {
        TempProgramFolder f;
        const qint64 tatsuro = addAlbum(f, QStringLiteral("Ride on Time"), QStringLiteral("山下達郎"));
        {
            // Three links are saved, one for each choice, before the history is read.
            auto d = f.open();
            import::Link toAlbum;
            toAlbum.artist = QStringLiteral("Tatsuro Yamashita");
            toAlbum.album = QStringLiteral("RIDE ON TIME");
            toAlbum.choice = import::Link::ToAlbum;
            toAlbum.albumId = tatsuro;
            import::Links::save(*d, toAlbum);
            import::Link fresh;
            fresh.artist = QStringLiteral("Unknown");
            fresh.album = QStringLiteral("Bootleg");
            fresh.choice = import::Link::NewAlbum;
            import::Links::save(*d, fresh);
            import::Link out;
            out.artist = QStringLiteral("Noise");
            out.album = QStringLiteral("Rain Sounds");
            out.choice = import::Link::LeftOut;
            import::Links::save(*d, out);
        }
        const qint64 at = utc("2024-05-05T03:00:00Z");
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonLines({{"Tatsuro Yamashita", "Ride On Time", "a", at},
                                                     {"Unknown", "Bootleg", "b", at},
                                                     {"Noise", "Rain Sounds", "c", at},
                                                     {"Other", "Unlinked", "d", at}}));
        const import::Plan plan = runImport(f, file);
        // The listen follows its link despite the differing case. The link to a new album creates
        // Bootleg, the left-out listen is dropped, and the unlinked one stays unmatched and is not
        // added.
        QCOMPARE(plan.preview.matched, 1);
        QCOMPARE(plan.preview.linkedNew, 1);
        QCOMPARE(plan.preview.leftOut, 1);
        QCOMPARE(plan.preview.unmatched, 1);
        QCOMPARE(plan.preview.albumsNew, 1);
        QCOMPARE(datesOf(f), (QList<QVariantList>{{"Bootleg", "2024-05-05", "2024"},
                                                  {"Ride on Time", "2024-05-05", "2024"}}));
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // A listen without an album name finds it through the tracks when the
    // artist and track title name exactly one album.
    void listensWithoutAlbumFoundByTrack()
    {
        TempProgramFolder f;
        const qint64 one = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const qint64 two = addAlbum(f, QStringLiteral("Second"), QStringLiteral("Alpha"));
        // Dawn is a track only of the first album; Both is a track of each.
        for (const auto& [album, track] : QList<QPair<qint64, QString>>{
                 {one, QStringLiteral("Dawn")}, {one, QStringLiteral("Both")}, {two, QStringLiteral("Both")}})
            f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, ?)"), {album, track});
        const qint64 at = utc("2024-05-05T03:00:00Z");
        // Two Dawn listens in different case, one of Both, one of a track no album has, and one
        // without a track title.
        const QString file = writeFixture(f.path(), QStringLiteral("h.jsonl"),
                                          jsonLines({{"Alpha", "", "Dawn", at},
                                                     {"ALPHA", "", "dawn", at + 60},
                                                     {"Alpha", "", "Both", at},
                                                     {"Alpha", "", "Missing", at},
                                                     {"Alpha", "", "", at}}));
        const import::Plan plan = runImport(f, file);
        QCOMPARE(plan.preview.listens, 5);
        QCOMPARE(plan.preview.matched, 2);
        QCOMPARE(plan.preview.withoutAlbum, 3);
        // Only the two Dawn listens match, and they fall on one day, so First Light gets a single
        // date.
        QCOMPARE(datesOf(f), (QList<QVariantList>{{"First Light", "2024-05-05", "2024"}}));
    }
};

NUPIA_TEST_MAIN(Test_import)
#include "tst_import.moc"
