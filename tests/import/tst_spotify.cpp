// Spotify's exports read as listening histories: the Extended Streaming
// History (the zip as downloaded, or one of its files) and the account
// data's short history, plays under 30 seconds and podcasts left out, days
// taken in Tokyo.
#include "import/ImportFixture.h"
#include "support/ZipFixture.h"
#include "support/Collection.h"
#include "support/Listening.h"

#include "import/HistoryFiles.h"
#include "import/ImportInput.h"
#include "import/ImportPlan.h"
#include "import/ImportRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <zip.h>

using namespace nupia;
using namespace nupia::test;

namespace {

// Calling this during static initialisation puts Tokyo days in place before any slot runs, and
// every expected day below assumes them; the value itself is not read again, and
// daysAcrossClockChanges calls the function once more to bring Tokyo back.
const bool inTokyo = useTokyoTime();

// Builds one object of the extended history with the full set of fields. The timestamp and names
// are pasted in without escaping, so a caller that wants quotes or backslashes in a name passes
// them already escaped, as the escaped-names row of plays_data does.
QByteArray extendedRow(const char* ts, int ms, const char* track, const char* artist, const char* album)
{
    // A null pointer becomes the JSON literal null, which is how a row gets a missing track,
    // artist or album; any other text is only wrapped in quotes, so text("A") gives "A" with its
    // quotes.
    auto text = [](const char* v) { return v ? "\"" + QByteArray(v) + "\"" : QByteArray("null"); };
    return "{\"ts\": \"" + QByteArray(ts) + "\", \"platform\": \"android\", \"ms_played\": " + QByteArray::number(ms)
        + ", \"conn_country\": \"JP\", \"master_metadata_track_name\": " + text(track)
        + ", \"master_metadata_album_artist_name\": " + text(artist)
        + ", \"master_metadata_album_album_name\": " + text(album)
        + ", \"spotify_track_uri\": \"spotify:track:x\", \"episode_name\": null, \"episode_show_name\": null, "
          "\"audiobook_title\": null, \"reason_start\": \"trackdone\", \"shuffle\": false, \"skipped\": null}";
}

// In Tokyo: "First Light" on 1 March and, after midnight, on 2 March; a
// play of 29.999 s, a podcast episode and an audiobook chapter that are
// no listens.
QByteArray extended()
{
    // Tokyo is UTC+9. 01:00Z is 10:00 on 1 March; 15:30Z is 00:30 on 2 March; 16:00Z is 01:00 on 2
    // March, but 29999 ms is one short of 30000, so it is a short play. histories expects a 2
    // March date for "First Light", so the "(Remastered)" album must land on that album. The last
    // two objects have no track fields at all and are the two not-music plays.
    const QList<QByteArray> rows = {
        extendedRow("2024-03-01T01:00:00Z", 30000, "One", "Alpha", "First Light"),
        extendedRow("2024-03-01T15:30:00Z", 215000, "Two", "Alpha", "First Light (Remastered)"),
        extendedRow("2024-03-01T16:00:00Z", 29999, "Three", "Alpha", "First Light"),
        R"({"ts": "2024-03-03T01:00:00Z", "ms_played": 1800000, "master_metadata_track_name": null, )"
        R"("master_metadata_album_artist_name": null, "master_metadata_album_album_name": null, )"
        R"("episode_name": "Episode 12", "episode_show_name": "A Show", "spotify_episode_uri": "spotify:episode:y"})",
        R"({"ts": "2024-03-04T01:00:00Z", "ms_played": 600000, "master_metadata_track_name": null, )"
        R"("master_metadata_album_artist_name": null, "master_metadata_album_album_name": null, )"
        R"("audiobook_title": "A Book", "audiobook_chapter_title": "Chapter 1"})",
    };
    // Joins the rows with commas into one JSON array, one object per line.
    return "[\n" + rows.join(",\n") + "\n]";
}

// The account data's history names no album: "Two" is on one album only.
QByteArray account()
{
    // endTime is read as a UTC minute (plays_data shows 23:59 becoming the next Tokyo day). Here
    // that gives 10:00 on 1 March and 00:30 on 2 March; the 1000 ms play is short, and "Nowhere"
    // on 6 March Tokyo is a listen that matches nothing, so histories expects 3 listens and 2
    // matched.
    return R"([
  {"endTime": "2024-03-01 01:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 30000},
  {"endTime": "2024-03-01 15:30", "artistName": "Alpha", "trackName": "Two", "msPlayed": 215000},
  {"endTime": "2024-03-01 16:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 1000},
  {"endTime": "2024-03-05 16:00", "artistName": "Alpha", "trackName": "Nowhere", "msPlayed": 100000}
])";
}

// Alpha's two albums: "Two" is a track of "First Light" only.
std::pair<qint64, qint64> addAlphaAlbums(const TempProgramFolder& f)
{
    // Both albums have the same artist, so an album-less listen cannot be placed by artist alone;
    // only the track rows added below decide between them.
    const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
    const qint64 other = addAlbum(f, QStringLiteral("Other"), QStringLiteral("Alpha"));
    // "Two" goes only to "First Light" and "Elsewhere" only to "Other", so an account-data play of
    // "Two" has exactly one album, and histories checks that "Other" gets no dates.
    f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, 'Two'), (?, 'Elsewhere')"), {alpha, other});
    return {alpha, other};
}

// A year of the extended history in three files, the same album in each.
QList<QByteArray> yearInFiles()
{
    // The first file holds a 200 s play and a 1 s short play; the third's 16:00Z on 31 December is
    // already 1 January 2024 in Tokyo. The third also repeats the second file's "Lost" play
    // exactly, so the pieces and the whole zip must agree on whatever is done with a play found in
    // two files.
    return {
        "[" + extendedRow("2023-01-10T10:00:00Z", 200000, "One", "Alpha", "First Light") + ","
            + extendedRow("2023-01-10T11:00:00Z", 1000, "Two", "Alpha", "First Light") + "]",
        "[" + extendedRow("2023-05-10T10:00:00Z", 200000, "Two", "Alpha", "First Light") + ","
            + extendedRow("2023-05-11T10:00:00Z", 200000, "Lost", "Beta", "Nowhere") + "]",
        "[" + extendedRow("2023-12-31T16:00:00Z", 200000, "One", "Alpha", "First Light") + ","
            + extendedRow("2023-05-11T10:00:00Z", 200000, "Lost", "Beta", "Nowhere") + "]",
    };
}

// What a plan is made from: each listen as artist, album or track, and day,
// sorted, with the counts beside them.
QStringList tallyOf(const import::ImportInput& in)
{
    // Each listen gives one line, because groupDays holds an entry per listen (two plays on the
    // same day give two equal lines). The album and track columns follow plays_data: a listen with
    // an album leaves the track empty, one without keeps the track name.
    QStringList lines;
    const import::ListenTally& t = in.tally;
    for (const import::ListenTally::GroupDay& d : t.groupDays) {
        // d.group is an index into t.groups, so group order matters only through that index, not
        // through the line text.
        const import::ListenTally::Group& g = t.groups[d.group];
        lines << QStringLiteral("%1|%2|%3|%4").arg(g.artist, g.album, g.track, import::dayDate(d.day).toString(Qt::ISODate));
    }
    // Sorting makes the comparison independent of the order in which files or rows were tallied;
    // the summary line is added after the sort, so it is always last.
    lines.sort();
    // Summing the groups' own counts beside t.listens makes a mismatch between per-group counts
    // and the total show up as a difference in the summary line.
    qint64 groupListens = 0;
    for (const import::ListenTally::Group& g : t.groups)
        groupListens += g.listens;
    lines << QStringLiteral("listens %1 (groups %2), without album %3, short %4, not music %5, records %6, refused %7")
                 .arg(t.listens).arg(groupListens).arg(t.withoutAlbum).arg(t.shortPlays).arg(t.notMusic)
                 .arg(in.records).arg(in.refused);
    return lines;
}

// The preview's figures and album tables, one line each.
QStringList previewOf(const import::Preview& p)
{
    // The first line carries the plan's figures; the album rows follow in the plan's own order,
    // unsorted, so comparing two previews also compares that order.
    QStringList lines{QStringLiteral("listens %1 matched %2 unmatched %3 ambiguous %4 short %5 not music %6 to add %7")
                          .arg(p.listens).arg(p.matched).arg(p.unmatched).arg(p.ambiguous).arg(p.shortPlays)
                          .arg(p.notMusic).arg(p.datesToAdd)};
    // Pointers to the two tables let one loop body serve both without copying either list into the
    // initializer list; matched albums come first, then the unfound ones.
    for (const auto* table : {&p.albumDates, &p.albumsUnfound})
        for (const import::AlbumListens& a : *table)
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                         .arg(a.status).arg(a.artist, a.album).arg(a.listens).arg(a.days).arg(a.firstDay).arg(a.lastDay);
    return lines;
}

// Writes each named file under the folder and returns the paths in the order given, which tests
// pass on unchanged as the chosen order.
QStringList writeFiles(const QString& folder, const QList<QPair<QString, QByteArray>>& files)
{
    QStringList paths;
    for (const auto& [name, bytes] : files) {
        // A name may hold subfolders (a zip-like layout), so the parent folder is created first,
        // before writeFixture writes into it.
        QDir().mkpath(QFileInfo(QDir(folder).filePath(name)).path());
        paths << writeFixture(folder, name, bytes);
    }
    return paths;
}

} // namespace

// Qt data-driven tests: each slot ending in _data fills a table of rows, and the slot of the same
// name without the suffix runs once per row, reading the row's columns with QFETCH.
class Test_spotify : public QObject {
    Q_OBJECT

private slots:
    void histories_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("listens");
        QTest::addColumn<qint64>("matched");
        QTest::addColumn<qint64>("shortPlays");
        QTest::addColumn<qint64>("notMusic");
        // The zip also holds a read-me and a video history whose "Clip" play falls on 9 March;
        // histories expects "First Light" dated only 1 and 2 March, so neither file is read. Not
        // music is 2: the podcast episode and the audiobook chapter.
        QTest::newRow("extended history zip as downloaded")
            << zipOf({{"Spotify Extended Streaming History/ReadMeFirst_ExtendedStreamingHistory.pdf", "%PDF"},
                      {"Spotify Extended Streaming History/Streaming_History_Audio_2024.json", extended()},
                      {"Spotify Extended Streaming History/Streaming_History_Video_2024.json",
                       "[" + extendedRow("2024-03-09T01:00:00Z", 90000, "Clip", "Alpha", "First Light") + "]"}})
            << "視聴履歴（Spotify の zip）" << qint64(2) << qint64(2) << qint64(1) << qint64(2);
        // An older layout, with the history in an endsong file under MyData, is expected to be the
        // same kind and give the same counts.
        QTest::newRow("older extended history zip") << zipOf({{"MyData/endsong_0.json", extended()}})
                                                    << "視聴履歴（Spotify の zip）" << qint64(2) << qint64(2)
                                                    << qint64(1) << qint64(2);
        QTest::newRow("one file of the extended history")
            << extended() << "視聴履歴（Spotify の拡張ストリーミング履歴）" << qint64(2) << qint64(2) << qint64(1)
            << qint64(2);
        // The account history has no podcast rows here, so not music is 0; its three listens are
        // the two plays of "Two" and "Nowhere".
        QTest::newRow("account data history, albums by track")
            << account() << "視聴履歴（Spotify のストリーミング履歴）" << qint64(3) << qint64(2) << qint64(1)
            << qint64(0);
    }
    // Runs the whole import on one file and checks both the preview's figures and the dates stored
    // afterwards. Every row must give "First Light" exactly 1 and 2 March.
    void histories()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(qint64, listens);
        QFETCH(qint64, matched);
        QFETCH(qint64, shortPlays);
        QFETCH(qint64, notMusic);
        TempProgramFolder f;
        // The albums exist before the import, so listens can be matched against them.
        const auto [alpha, other] = addAlphaAlbums(f);
        const QString file = writeFixture(f.path(), QStringLiteral("history"), bytes);

        const import::Plan plan = runImport(f, file);
        const import::Preview& p = plan.preview;
        QCOMPARE(p.kindText, kind);
        QCOMPARE(p.refused, 0);
        QCOMPARE(p.listens, listens);
        QCOMPARE(p.matched, matched);
        QCOMPARE(p.shortPlays, shortPlays);
        QCOMPARE(p.notMusic, notMusic);
        // Each date row is the day, its year and an empty third column. The second-of-March date
        // comes from the 00:30 Tokyo play, not from the short one an hour later.
        QCOMPARE(datesOf(f, alpha), (QList<QStringList>{{"2024-03-01", "2024", ""}, {"2024-03-02", "2024", ""}}));
        QCOMPARE(datesOf(f, other), QList<QStringList>());
        // An empty list here means the stored totals agree with the dates just written.
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // A ListenBrainz zip beside these is still read as one.
    void otherZipsStayListenBrainz()
    {
        TempProgramFolder f;
        const QString file = writeFixture(
            f.path(), QStringLiteral("lb.zip"),
            zipOf({{"listens/2024/3.jsonl", R"({"listened_at": 1709254800, "track_metadata": {"artist_name": "Alpha", )"
                                            R"("release_name": "First Light", "track_name": "One"}})"
                                            "\n"}}));
        // readImportFile is called with empty progress, so nothing reports or cancels.
        const import::ImportInput in = import::readImportFile(file, {});
        QCOMPARE(in.kindText, QStringLiteral("視聴履歴（ListenBrainz の zip）"));
        // A zip holding listens/…jsonl entries, and no Spotify names, keeps the ListenBrainz kind
        // and gives its one listen.
        QCOMPARE(in.tally.listens, 1);
    }

    // Each play's time, names and faults as written, days taken in Tokyo;
    // one play's names never carry over to the next.
    void plays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("tally");
        QTest::addColumn<QString>("refusal");
        // Each row becomes one record and one single-listen group, so listens, groups and records
        // all take the same number; short plays and not music stay 0 because every play here lasts
        // 40 s.
        const auto tail = [](int listens, int withoutAlbum, int refused) {
            return QStringLiteral("listens %1 (groups %2), without album %3, short 0, not music 0, records %1, refused %4")
                .arg(listens).arg(listens).arg(withoutAlbum).arg(refused);
        };
        // 23:59:59Z on 29 February is 08:59:59 on 1 March in Tokyo, so a valid leap day is both
        // read and moved to the next day.
        QTest::newRow("leap day, late in UTC")
            << "[" + extendedRow("2024-02-29T23:59:59Z", 40000, "One", "Alpha", "A") + "]"
            << QStringList{"Alpha|A||2024-03-01", tail(1, 0, 0)} << QString();
        // 29 February 2023 does not exist, so the row is refused with the timestamp quoted in the
        // reason, and nothing is counted.
        QTest::newRow("no leap day in 2023")
            << "[" + extendedRow("2023-02-29T10:00:00Z", 40000, "One", "Alpha", "A") + "]" << QStringList{tail(0, 0, 1)}
            << "ts「2023-02-29T10:00:00Z」が日時ではありません。";
        // A fraction of a second is accepted, and +09:00 is applied: 01:00+09:00 is 16:00Z on 29
        // February, which is still 01:00 on 1 March in Tokyo.
        QTest::newRow("milliseconds and an offset")
            << "[" + extendedRow("2024-03-01T01:00:00.250Z", 40000, "One", "Alpha", "A") + ",\n"
                   + extendedRow("2024-03-01T01:00:00+09:00", 40000, "One", "Alpha", "A") + "]"
            << QStringList{"Alpha|A||2024-03-01", "Alpha|A||2024-03-01", tail(2, 0, 0)} << QString();
        // Without an album the listen keeps its track name and counts as without album; 23:59 UTC
        // is 08:59 on 2 March in Tokyo.
        QTest::newRow("account data, late in UTC")
            << QByteArray(R"([{"endTime": "2024-03-01 23:59", "artistName": "Alpha", "trackName": "One", "msPlayed": 40000}])")
            << QStringList{"Alpha||One|2024-03-02", tail(1, 1, 0)} << QString();
        // JSON escapes in the names are undone: the artist keeps its quotes without backslashes,
        // and the album ends in a single backslash. The track's escape is read, but it does not
        // show in the line because the album is present.
        QTest::newRow("escaped and Japanese names")
            << "[" + extendedRow(R"(2024-03-01T01:00:00Z)", 40000, R"(\u4e00)", R"(\"Alpha\")", R"(ひこうき雲\\)") + "]"
            << QStringList{"\"Alpha\"|ひこうき雲\\||2024-03-01", tail(1, 0, 0)} << QString();
        // The middle row has a null album, so it falls back to its track "Two". The last row's
        // artist and album are shorter than the first row's, so any leftover characters from an
        // earlier name would show up in them.
        QTest::newRow("an album name does not carry over")
            << "[" + extendedRow("2024-03-01T01:00:00Z", 40000, "One", "Alpha", "Longer Album Name") + ","
                   + extendedRow("2024-03-01T02:00:00Z", 40000, "Two", "Alpha", nullptr) + ","
                   + extendedRow("2024-03-01T03:00:00Z", 40000, "Three", "Al", "Short") + "]"
            << QStringList{"Alpha|Longer Album Name||2024-03-01", "Alpha||Two|2024-03-01", "Al|Short||2024-03-01",
                           tail(3, 1, 0)}
            << QString();
        // The stray word after the first object is refused as one fault, yet both plays around it
        // are still read; refused does not add to records.
        QTest::newRow("a stray word between plays")
            << "[" + extendedRow("2024-03-01T01:00:00Z", 40000, "One", "Alpha", "A") + " x,\n"
                   + extendedRow("2024-03-02T01:00:00Z", 40000, "One", "Alpha", "A") + "]"
            << QStringList{"Alpha|A||2024-03-01", "Alpha|A||2024-03-02", tail(2, 0, 1)} << "JSON のオブジェクトではありません。";
    }
    // Reads the file without a collection, so only the tally is checked, not any matching.
    void plays()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, tally);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const import::ImportInput in = import::readImportFile(writeFixture(dir.path(), QStringLiteral("h.json"), bytes), {});
        QCOMPARE(tallyOf(in), tally);
        // value(0) gives an empty refusal when there is none, which is what rows that expect no
        // refusal carry.
        QCOMPARE(in.refusals.value(0).reason, refusal);
    }

    // Where the clocks change, a listen's day is still the local one: the
    // offset is looked up once per UTC day only when it is the same at both
    // ends of that day.
    void daysAcrossClockChanges()
    {
        // tzset makes the C library read the new TZ at once, so the days below are Berlin days.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The guard runs on every way out of the slot, including an early return from a failed
        // QCOMPARE, so later slots get Tokyo days back.
        const auto back = qScopeGuard([] { useTokyoTime(); });
        QByteArrayList rows;
        // Berlin springs forward at 01:00Z on 31 March: 22:30Z and 23:30Z on 30 March are 23:30
        // and 00:30 local, and 22:30Z on 31 March is 00:30 CEST on 1 April. In autumn the clocks
        // go back at 01:00Z on 27 October: 22:30Z on 26 October is already the 27th, and 23:30Z on
        // the 27th is already the 28th.
        for (const char* ts : {"2024-03-30T22:30:00Z", "2024-03-30T23:30:00Z", "2024-03-31T00:30:00Z",
                               "2024-03-31T21:30:00Z", "2024-03-31T22:30:00Z", "2024-10-26T21:30:00Z",
                               "2024-10-26T22:30:00Z", "2024-10-27T22:30:00Z", "2024-10-27T23:30:00Z"})
            rows << extendedRow(ts, 40000, "One", "Alpha", "A");
        QTemporaryDir dir;
        const import::ImportInput in =
            import::readImportFile(writeFixture(dir.path(), QStringLiteral("h.json"), "[" + rows.join(",") + "]"), {});
        QStringList days;
        for (const import::ListenTally::GroupDay& d : in.tally.groupDays)
            days << import::dayDate(d.day).toString(Qt::ISODate);
        // The days are compared in file order, unsorted, and all nine rows are the same group.
        QCOMPARE(days, (QStringList{"2024-03-30", "2024-03-31", "2024-03-31", "2024-03-31", "2024-04-01", "2024-10-26",
                                    "2024-10-27", "2024-10-27", "2024-10-28"}));
    }

    // Spotify's exports come in many files: read together, they give what
    // one file holding all of them gives.
    void severalFilesAsOne_data()
    {
        using Files = QList<QPair<QString, QByteArray>>;
        QTest::addColumn<Files>("pieces");
        QTest::addColumn<QByteArray>("whole");
        // Each row pairs separate files with one zip that holds the same contents.
        const QList<QByteArray> year = yearInFiles();
        QTest::newRow("a year in three files")
            << Files{{"Streaming_History_Audio_2023_0.json", year[0]},
                     {"Streaming_History_Audio_2023_1.json", year[1]},
                     {"Streaming_History_Audio_2023_2.json", year[2]}}
            << zipOf({{"a/Streaming_History_Audio_2023_0.json", year[0]},
                      {"a/Streaming_History_Audio_2023_1.json", year[1]},
                      {"a/Streaming_History_Audio_2023_2.json", year[2]}});
        // The zip lists the account data first and the extended history second, the reverse of the
        // pieces, so the order inside a zip must not matter either.
        QTest::newRow("extended history and account data")
            << Files{{"Streaming_History_Audio_2024.json", extended()}, {"StreamingHistory_music_0.json", account()}}
            << zipOf({{"MyData/StreamingHistory_music_0.json", account()},
                      {"MyData/Streaming_History_Audio_2024.json", extended()}});
        // One piece is itself a zip, so a zip chosen beside plain files must merge like the zip's
        // own entries.
        QTest::newRow("a zip beside a file of the same history")
            << Files{{"my_spotify_data.zip", zipOf({{"x/Streaming_History_Audio_2023_0.json", year[0]}})},
                     {"Streaming_History_Audio_2023_1.json", year[1]}}
            << zipOf({{"x/Streaming_History_Audio_2023_0.json", year[0]},
                      {"x/Streaming_History_Audio_2023_1.json", year[1]}});
    }
    // Compares reading the pieces together with reading one zip of them: both tallies, and both
    // plans' previews made against the same collection.
    void severalFilesAsOne()
    {
        using Files = QList<QPair<QString, QByteArray>>;
        QFETCH(Files, pieces);
        QFETCH(QByteArray, whole);
        TempProgramFolder f;
        addAlphaAlbums(f);
        // The pieces go into their own subfolder, apart from the whole zip.
        const QStringList paths = writeFiles(f.path() + QStringLiteral("/pieces"), pieces);
        const QString one = writeFixture(f.path(), QStringLiteral("whole.zip"), whole);

        // readHistoryFiles merges many chosen paths into one input, while readImportFile reads the
        // single zip; both are called with empty progress.
        const import::ImportInput merged = import::readHistoryFiles(paths, {});
        const import::ImportInput single = import::readImportFile(one, {});
        QCOMPARE(merged.kind, import::Kind::Listens);
        QCOMPARE(tallyOf(merged), tallyOf(single));
        QCOMPARE(merged.refusals.size(), 0);
        // One open handle serves both plans, so any difference can only come from the inputs.
        auto d = f.open();
        QCOMPARE(previewOf(import::makePlan(merged, *d, {}, {}).preview),
                 previewOf(import::makePlan(single, *d, {}, {}).preview));
    }

    // The same play in two chosen files is one play: with two tracks a day
    // making a listening day, a play the extended history and the account
    // data both hold (the one to the second, the other to the minute), a
    // zip beside its unpacked folder, two downloads that overlap give no
    // day a single play would not. A file's own repeats still count.
    void samePlayInTwoFilesCountsOnce_data()
    {
        using Files = QList<QPair<QString, QByteArray>>;
        QTest::addColumn<Files>("files");
        QTest::addColumn<QList<QStringList>>("dates");
        QTest::addColumn<qint64>("listens");
        // One play of "Two" on 1 March (Tokyo), and on 2 March two plays.
        const QByteArray extendedYear = "[" + extendedRow("2024-03-01T01:00:37Z", 200000, "Two", "Alpha", "First Light") + ","
            + extendedRow("2024-03-02T01:00:00Z", 200000, "One", "Alpha", "First Light") + ","
            + extendedRow("2024-03-02T02:00:00Z", 200000, "Two", "Alpha", "First Light") + "]";
        // The account's 01:00 play is the extended history's 01:00:37 play given to the minute,
        // and its 2 March 02:00 play is the extended history's second play of "Two"; across files,
        // each pair must count once.
        const QByteArray accountYear = R"([
  {"endTime": "2024-03-01 01:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 200000},
  {"endTime": "2024-03-02 02:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 200000}
])";
        // With the rule of two a day, 1 March holds one play once duplicates are merged and gets
        // no date; 2 March holds "One" and "Two" and gets one.
        const QList<QStringList> secondOnly{{"2024-03-02", "2024", ""}};
        QTest::newRow("extended history and account data of the same year")
            << Files{{"Streaming_History_Audio_2024.json", extendedYear}, {"StreamingHistory_music_0.json", accountYear}}
            << secondOnly << qint64(3);
        QTest::newRow("a zip beside its unpacked folder")
            << Files{{"my_spotify_data.zip", zipOf({{"Spotify Extended Streaming History/Streaming_History_Audio_2024.json",
                                                      extendedYear}})},
                     {"Spotify Extended Streaming History/Streaming_History_Audio_2024.json", extendedYear}}
            << secondOnly << qint64(3);
        // The old download's only play reappears in the new one, so the union still has 3 listens.
        QTest::newRow("two downloads that overlap")
            << Files{{"old/Streaming_History_Audio_2024.json",
                      "[" + extendedRow("2024-03-01T01:00:37Z", 200000, "Two", "Alpha", "First Light") + "]"},
                     {"new/Streaming_History_Audio_2024.json", extendedYear}}
            << secondOnly << qint64(3);
        // The same play twice within one file stays two plays. Together they make 1 March a
        // listening day, and the account's 1 March copy is merged away. Its 2 March play stands
        // alone, so that day gets no date, and the listens are 3.
        QTest::newRow("a file's own repeat still counts")
            << Files{{"Streaming_History_Audio_2024.json",
                      "[" + extendedRow("2024-03-01T01:00:37Z", 200000, "Two", "Alpha", "First Light") + ","
                          + extendedRow("2024-03-01T01:00:37Z", 200000, "Two", "Alpha", "First Light") + "]"},
                     {"StreamingHistory_music_0.json", accountYear}}
            << QList<QStringList>{{"2024-03-01", "2024", ""}} << qint64(3);
    }
    // Checks the tally and the plan in both chosen orders, then runs a real import and checks the
    // dates it writes.
    void samePlayInTwoFilesCountsOnce()
    {
        using Files = QList<QPair<QString, QByteArray>>;
        QFETCH(Files, files);
        QFETCH(QList<QStringList>, dates);
        QFETCH(qint64, listens);
        TempProgramFolder f;
        const auto [alpha, other] = addAlphaAlbums(f);
        // Adding "One" to "First Light" lets the 2 March play of "One" match, so that day can
        // reach two tracks.
        f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, 'One')"), {alpha});
        const QStringList paths = writeFiles(f.path() + QStringLiteral("/chosen"), files);
        import::Options rule;
        rule.minTracks = 2;
        // The second order is the chosen paths reversed, so which file is read first cannot decide
        // which copy of a play is kept.
        for (const QStringList& order : {paths, QStringList(paths.crbegin(), paths.crend())}) {
            const import::ImportInput in = import::readHistoryFiles(order, {});
            QCOMPARE(in.tally.listens, listens);
            auto d = f.open();
            const import::Plan plan = import::makePlan(in, *d, rule, {});
            // The database handle is released before the next pass, and before ImportRun opens the
            // same file.
            d.reset();
            QCOMPARE(plan.preview.listens, listens);
        }
        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // preview starts work that wait finishes; write may only follow a preview without failure,
        // and its own wait must end in Done before the dates are checked.
        QVERIFY(run.preview(paths, rule));
        run.wait();
        QCOMPARE(run.failure(), QString());
        QVERIFY(run.write());
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Done);
        QCOMPARE(datesOf(f, alpha), dates);
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // A folder stands for the plays in it and in its folders one level down;
    // the videos, the read-me and the account's other data stay out.
    void folderOfHistory_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<qint64>("listens");
        QTest::addColumn<QString>("kind");
        // The export folder holds two histories: the 2023 file gives one listen (its second play
        // is short) and the 2024 file gives two, so 3 listens from two files; the read-me and the
        // video file are not counted.
        QTest::newRow("the export's folder") << "Spotify Extended Streaming History" << qint64(3)
                                             << "視聴履歴（Spotify の拡張ストリーミング履歴）、2個のファイル";
        // Choosing the download root reaches the export folder one level down and gives the same
        // three listens from the same two files.
        QTest::newRow("the folder it was unpacked into")
            << "" << qint64(3) << "視聴履歴（Spotify の拡張ストリーミング履歴）、2個のファイル";
        // The account's three listens come from its music file alone; the podcast list and the
        // account's other data are not counted among the files.
        QTest::newRow("the account data's folder") << "MyData" << qint64(3)
                                                   << "視聴履歴（Spotify のストリーミング履歴）、1個のファイル";
    }
    void folderOfHistory()
    {
        QFETCH(QString, chosen);
        QFETCH(qint64, listens);
        QFETCH(QString, kind);
        TempProgramFolder f;
        addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString root = f.path() + QStringLiteral("/download");
        const QList<QByteArray> year = yearInFiles();
        writeFiles(root, {{"Spotify Extended Streaming History/ReadMeFirst_ExtendedStreamingHistory.pdf", "%PDF"},
                          {"Spotify Extended Streaming History/Streaming_History_Audio_2023.json", year[0] + ""},
                          {"Spotify Extended Streaming History/Streaming_History_Audio_2024.json", extended()},
                          {"Spotify Extended Streaming History/Streaming_History_Video_2024.json",
                           "[" + extendedRow("2024-03-09T01:00:00Z", 90000, "Clip", "Alpha", "First Light") + "]"}});
        // The account data is written only for its own row, so the other rows have no MyData
        // folder.
        if (chosen == QLatin1String("MyData"))
            writeFiles(root, {{"MyData/StreamingHistory_music_0.json", account()},
                              {"MyData/StreamingHistory_podcast_0.json", "[]"},
                              {"MyData/Userdata.json", R"({"username": "x"})"}});
        const QString folder = chosen.isEmpty() ? root : root + QLatin1Char('/') + chosen;
        // The folder must be recognised as a history before it is handed to preview.
        QVERIFY(import::isHistoryFolder(folder));

        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QVERIFY(run.preview(QStringList{folder}, {}));
        run.wait();
        QCOMPARE(run.failure(), QString());
        // Only preview has run, so the run stops at Planned with a plan to inspect.
        QCOMPARE(run.state(), import::ImportRun::State::Planned);
        const import::Preview& p = run.plan()->preview;
        QCOMPARE(p.kindText, kind);
        QCOMPARE(p.listens, listens);
        QCOMPARE(p.refused, 0);
    }

    // A music folder stays one, even with a JSON file beside its tracks.
    void musicFolderIsNoHistory()
    {
        QTemporaryDir dir;
        // A JSON file beside tracks in an artist folder must not make either the root or the
        // artist folder count as a history folder.
        writeFiles(dir.path(), {{"Alpha/First Light/01 One.flac", "fLaC"}, {"Alpha/info.json", "{}"}});
        QVERIFY(!import::isHistoryFolder(dir.path()));
        QVERIFY(!import::isHistoryFolder(dir.path() + QStringLiteral("/Alpha")));
    }

    // A file chosen among the histories that is none is refused by its
    // name; the others are read. With no history at all, the owner is told.
    void notAHistoryRefusedByName()
    {
        QTemporaryDir dir;
        const QStringList paths = writeFiles(
            dir.path(), {{"Streaming_History_Audio_2024.json", extended()},
                         {"list.csv", "タイトル,アーティスト名\nFirst Light,Alpha\n"},
                         {"empty.json", ""}});
        // The extended history still gives its 2 listens while the two other files are refused
        // whole.
        const import::ImportInput in = import::readHistoryFiles(paths, {});
        QCOMPARE(in.tally.listens, 2);
        QCOMPARE(in.refused, 2);
        QCOMPARE(in.refusals.size(), 2);
        QCOMPARE(in.refusals[0].where, QStringLiteral("empty.json"));
        QCOMPARE(in.refusals[0].line, 0);
        QCOMPARE(in.refusals[0].reason, QStringLiteral("ファイルが空です。"));
        QCOMPARE(in.refusals[1].where, QStringLiteral("list.csv"));
        // The CSV is named by what it was recognised as, inside the refusal's reason.
        QCOMPARE(in.refusals[1].reason, QStringLiteral("視聴履歴ではありません（コレクション一覧（CSV））。"));

        // With only files that are not histories, reading throws instead of returning an empty
        // input; the message carries the first refusal, empty.json's, and not list.csv's.
        try {
            import::readHistoryFiles({paths[1], paths[2]}, {});
            QFAIL("no history read");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, QStringLiteral("選んだファイルに視聴履歴がありません。empty.json: ファイルが空です。"));
        }
    }

    // Lines refused inside a file are named by the file (and the zip's entry).
    void refusedLinesNameTheirFile()
    {
        QTemporaryDir dir;
        const QStringList paths = writeFiles(
            dir.path(), {{"a.json", "[" + extendedRow("2024-03-01T01:00:00Z", 90000, "One", "Alpha", "X") + ", 7]"},
                         {"b.zip", zipOf({{"d/Streaming_History_Audio_1.json", "[{\"ts\": \"no\", \"ms_played\": 1}]"}})}});
        const import::ImportInput in = import::readHistoryFiles(paths, {});
        QCOMPARE(in.refused, 2);
        QCOMPARE(in.refusals[0].where, QStringLiteral("a.json"));
        QCOMPARE(in.refusals[1].where, QStringLiteral("b.zip/d/Streaming_History_Audio_1.json"));
        QCOMPARE(in.refusals[1].line, 1);
    }

    // The files are read on several threads; what they give does not depend
    // on which ends first, nor on the order they were chosen in.
    void orderOfFilesChangesNothing()
    {
        QTemporaryDir dir;
        QList<QPair<QString, QByteArray>> files;
        // File i holds 50 × (12 − i) rows, from 600 down to 50, so files of very different sizes
        // finish reading at different times.
        for (int i = 0; i < 12; ++i) {
            QByteArrayList rows;
            for (int r = 0; r < 50 * (12 - i); ++r)
                rows << extendedRow(QByteArray("2020-01-01T00:00:00Z").replace(9, 1, QByteArray::number(r % 9 + 1)).constData(),
                                    r % 7 == 0 ? 1000 : 100000, QByteArray::number(r % 13).constData(),
                                    QByteArray("Artist " + QByteArray::number((r + i) % 5)).constData(),
                                    QByteArray("Album " + QByteArray::number(r % 11)).constData());
            // One bad element in each file gives one refusal per file, 12 in all.
            rows << "nonsense";
            files.append({QStringLiteral("Streaming_History_Audio_%1.json").arg(i), "[" + rows.join(",\n") + "]"});
        }
        const QStringList paths = writeFiles(dir.path(), files);
        QStringList reversed = paths;
        std::reverse(reversed.begin(), reversed.end());
        const import::ImportInput first = import::readHistoryFiles(paths, {});
        QCOMPARE(first.refused, 12);
        // Runs alternate between the reversed and the chosen order, three times, to catch results
        // that depend on thread timing.
        for (int run = 0; run < 3; ++run) {
            const import::ImportInput again = import::readHistoryFiles(run % 2 ? paths : reversed, {});
            QCOMPARE(tallyOf(again), tallyOf(first));
            QCOMPARE(again.tally.groups.size(), first.tally.groups.size());
            // Groups must also carry the same index in every run, because groupDays refers to them
            // by position.
            for (size_t g = 0; g < first.tally.groups.size(); ++g)
                QCOMPARE(again.tally.groups[g].album, first.tally.groups[g].album);
            QCOMPARE(again.refusals.size(), first.refusals.size());
            // Refusals must come in the same order every run, whatever order the files were given
            // in.
            for (qsizetype r = 0; r < first.refusals.size(); ++r)
                QCOMPARE(again.refusals[r].where, first.refusals[r].where);
        }
    }

    // 中止 stops the reading of every file: nothing is planned.
    void cancelStopsEveryFile()
    {
        TempProgramFolder f;
        QStringList paths;
        // Eight copies of the same history give the reading enough work to be stopped partway.
        for (int i = 0; i < 8; ++i)
            paths += writeFiles(f.path(), {{QStringLiteral("Streaming_History_Audio_%1.json").arg(i), extended()}});
        std::atomic_bool cancel{false};
        import::Progress progress;
        progress.cancel = &cancel;
        // The first progress report sets the flag, so reading stops after its first report and
        // throws Cancelled instead of returning partial results.
        progress.report = [&](qint64, qint64) { cancel = true; };
        QVERIFY_THROWS_EXCEPTION(import::Cancelled, import::readHistoryFiles(paths, progress));

        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        // Cancelling right after preview starts must leave the run Cancelled, with no plan at all.
        QVERIFY(run.preview(paths, {}));
        run.cancel();
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Cancelled);
        QVERIFY(!run.plan());
    }
};

NUPIA_TEST_MAIN(Test_spotify)
#include "tst_spotify.moc"
