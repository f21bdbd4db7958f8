// The other services' exports read as listening histories, made here from
// the fields their documentation names: Apple Music's play activity and its
// daily tracks, Takeout's YouTube watch history, Deezer's workbook, Tidal's
// and Amazon Music's CSVs; as a file, a folder unpacked, a zip downloaded.
// Each tells one story of plays, days taken in Tokyo: Alpha's "First Light"
// (One, Two) on 1 and 2 March, Beta's "Second" (Three, Four) on 4 and 5
// March, a play too short on the 3rd, the one of the 5th without artist or
// album, found by its title.
#include "import/ImportFixture.h"
#include "support/Collection.h"
#include "support/Listening.h"
#include "support/ZipFixture.h"

#include "import/HistoryFiles.h"
#include "import/ImportInput.h"
#include "import/ImportPlan.h"
#include "import/ImportRun.h"

#include <QScopeGuard>
#include <ctime>

using namespace nupia;
using namespace nupia::test;

namespace {

// The initializer calls useTokyoTime() at static initialisation, before any test runs.
// daysWhereverTheComputerIs calls it again when it is done.
const bool inTokyo = useTokyoTime();

using Files = QList<QPair<QString, QByteArray>>;
using Row = QList<QPair<const char*, const char*>>;

// Quotes every cell and doubles its inner quotes, then ends the row with CRLF. For example, a"b
// becomes "a""b". The cell is taken by value, so replace() changes only the copy.
QByteArray csvLine(const QStringList& cells)
{
    QStringList quoted;
    for (QString c : cells)
        quoted << QLatin1Char('"') + c.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// A CSV of `columns` in that order, each row's cells by name.
QByteArray csvOf(const QStringList& columns, const QList<Row>& rows, const QByteArray& before = {})
{
    // before goes above the header, which lets a test put an export's own lines above the columns.
    QByteArray out = before + csvLine(columns);
    for (const Row& row : rows) {
        QStringList cells;
        // Cells are looked up by column name: a name the row lacks gives an empty cell, a name not
        // among the columns is dropped, and a name given twice keeps its last value.
        for (const QString& c : columns) {
            QString value;
            for (const auto& [name, v] : row)
                if (c == QLatin1String(name))
                    value = QString::fromUtf8(v);
            cells << value;
        }
        out += csvLine(cells);
    }
    return out;
}

// Apple's play activity: the columns named below among 145, in the order
// given or the other way round (the service reordered them once).
QByteArray appleActivity(bool reordered)
{
    QStringList columns = {"Apple Id Number", "Album Name", "Container Album Name", "Artist Name",
                           "Container Artist Name", "Song Name", "Event Start Timestamp", "Event End Timestamp",
                           "Play Duration Milliseconds", "Media Duration In Milliseconds", "End Reason Type",
                           "Event Type", "UTC Offset In Seconds", "Item Type"};
    // The 14 named columns are padded with "Column 14" to "Column 144", giving 145 in all.
    // Reversing them moves the named ones to the end.
    for (int i = columns.size(); i < 145; ++i)
        columns << QStringLiteral("Column %1").arg(i);
    if (reordered)
        std::reverse(columns.begin(), columns.end());
    // Each play carries the fields every row shares: PLAY_END, a natural end, an offset of 32400 s
    // (nine hours), and a media length of 240000 ms unless given.
    const auto play = [](const char* song, const char* album, const char* artist, const char* start, const char* ms,
                         const char* media = "240000") {
        return Row{{"Song Name", song},      {"Album Name", album},   {"Artist Name", artist},
                   {"Event Start Timestamp", start}, {"Play Duration Milliseconds", ms},
                   {"Media Duration In Milliseconds", media}, {"Event Type", "PLAY_END"},
                   {"End Reason Type", "NATURAL_END_OF_TRACK"}, {"UTC Offset In Seconds", "32400"},
                   {"Item Type", "ORIGINAL_CONTENT_SONGS"}};
    };
    // Album Name is empty here, so "First Light" can come only from Container Album Name.
    Row one = play("One", "", "Alpha", "2024-03-01T01:00:00.000Z", "200000");
    one << QPair<const char*, const char*>{"Container Album Name", "First Light"};
    // 15:30 UTC on 1 March is 00:30 on 2 March in Tokyo, which gives Alpha its second day.
    Row two = play("Two", "First Light", "", "2024-03-01T15:30:00Z", "200000");
    two << QPair<const char*, const char*>{"Container Artist Name", "Alpha"};
    // The timestamp carries no zone, and the offset becomes −18000 s. So 23:30 on 8 March plus
    // five hours is 04:30 UTC on 9 March, which is 13:30 on 9 March in Tokyo.
    Row wallClock = play("One", "First Light", "Alpha", "2024-03-08 23:30:00", "200000");
    wallClock.removeIf([](const auto& p) { return QByteArrayView(p.first) == "UTC Offset In Seconds"; });
    wallClock << QPair<const char*, const char*>{"UTC Offset In Seconds", "-18000"};
    // This row has no song, album or artist, and no time played.
    Row radio = play("", "", "", "2024-03-06T01:00:00Z", "0");
    Row lyrics = play("One", "First Light", "Alpha", "2024-03-08T01:00:00Z", "0");
    // The row stays a play of a known track, but its event becomes LYRIC_DISPLAY.
    lyrics.removeIf([](const auto& p) { return QByteArrayView(p.first) == "Event Type"; });
    lyrics << QPair<const char*, const char*>{"Event Type", "LYRIC_DISPLAY"};
    return csvOf(columns, {
                              one,
                              two,
                              play("Three", "Second", "Beta", "2024-03-03T02:00:00Z", "10000"),
                              play("Four", "Second", "Beta", "2024-03-04T03:00:00Z", "100000"),
                              play("Three", "", "", "2024-03-05T03:00:00Z", "200000"),
                              radio,
                              play("One", "First Light", "Alpha", "2024-03-07T01:00:00Z", "0"),
                              // half of a short track is enough
                              play("Four", "Second", "Beta", "2024-03-06T03:00:00Z", "25000", "40000"),
                              play("One", "First Light", "Alpha", "yesterday", "200000"),
                              lyrics,
                              // the wall clock of New York, its offset beside it: 9 March in Tokyo
                              wallClock,
                              // an album without its artist: found by the track
                              play("Four", "Second", "", "2024-03-10T03:00:00Z", "200000"),
                          });
}

QByteArray appleDaily(const QList<Row>& rows)
{
    // These are the columns of Apple's daily tracks. Rows fill them by name, like every csvOf row.
    return csvOf({"Country", "Track Identifier", "Media type", "Date Played", "Hours", "Play Duration Milliseconds",
                  "End Reason Type", "Source Type", "Play Count", "Skip Count", "Track Description"},
                 rows);
}

QByteArray appleDailyStory()
{
    // Each row is one day with no time of day. The track is given as "Artist - Title" in a single
    // Track Description.
    const auto day = [](const char* description, const char* date, const char* ms, const char* count = "1") {
        return Row{{"Track Description", description}, {"Date Played", date}, {"Play Duration Milliseconds", ms},
                   {"Play Count", count}, {"Media type", "AUDIO"}};
    };
    // Beta's Four counts 2 on the 4th, which fits the five listens expected (1 + 1 + 2 + 1). Three
    // has no artist and is found by its title on Beta's album. The description is empty on the
    // 6th, and the date "2024-13-01" is refused.
    return appleDaily({day("Alpha - One", "20240301", "200000"), day("Alpha - Two", "20240302", "200000"),
                       day("Beta - Three", "20240303", "10000"), day("Beta - Four", "20240304", "400000", "2"),
                       day("Three", "20240305", "200000"), day("", "20240306", "200000"),
                       day("Alpha - One", "2024-13-01", "200000")});
}

QByteArray youTubeItem(const char* header, const char* title, const char* channel, const char* time)
{
    QByteArray item = "{\"header\": \"" + QByteArray(header) + "\", \"title\": \"" + title
        + "\", \"titleUrl\": \"https://music.youtube.com/watch?v\\u003dx\"";
    // A null channel leaves out subtitles, so there is no artist. The first subtitle name has the
    // form "<artist> - Topic".
    if (channel)
        item += ", \"subtitles\": [{\"name\": \"" + QByteArray(channel)
            + "\", \"url\": \"https://www.youtube.com/channel/y\"}, {\"name\": \"Other - Topic\"}]";
    // A null time leaves out the field, which gives the refusal expected for this story.
    if (time)
        item += ", \"time\": \"" + QByteArray(time) + "\"";
    return item + ", \"products\": [\"YouTube\"], \"activityControls\": [\"YouTube watch history\"]}";
}

QByteArray youTubeStory()
{
    // Titles carry a "Watched " prefix. The plain YouTube entry on the Cats channel is the one
    // left out as not music. Three has no channel, and the last item, having no time, is refused.
    return "[" + youTubeItem("YouTube Music", "Watched One", "Alpha - Topic", "2024-03-01T01:00:00.123Z") + ",\n"
        + youTubeItem("YouTube Music", "Watched Two", "Alpha - Topic", "2024-03-01T15:30:00Z") + ",\n"
        + youTubeItem("YouTube", "Watched A cat", "Cats", "2024-03-02T01:00:00Z") + ",\n"
        + youTubeItem("YouTube Music", "Watched Four", "Beta - Topic", "2024-03-04T03:00:00Z") + ",\n"
        + youTubeItem("YouTube Music", "Watched Three", nullptr, "2024-03-05T03:00:00Z") + ",\n"
        + youTubeItem("YouTube Music", "Watched Two", "Alpha - Topic", nullptr) + "\n]";
}

// Deezer's workbook: an identity sheet first, then the history, its texts
// shared or inline, a phonetic reading that is no part of a text, dates as
// text and as serial numbers, a cell left out.
QByteArray deezerWorkbook()
{
    // Indices 0 to 14 follow this list. Index 15 is added below as rich text, so count and
    // uniqueCount are 16.
    const QStringList shared = {"Song Title", "Artist", "ISRC", "Album Title", "IP Address", "Listening Time",
                                "Platform Name", "Platform Model", "Date", "One", "Alpha", "First Light", "Beta",
                                "Four", "Three"};
    QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"16\" uniqueCount=\"16\">";
    for (const QString& s : shared)
        strings += "<si><t>" + s.toUtf8() + "</t></si>";
    // "Sec" and "ond" are two runs that must be joined. The rPh reading must not be added to the
    // text.
    strings += "<si><r><rPr><b/></rPr><t>Sec</t></r><r><t xml:space=\"preserve\">ond</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>セカンド</t></rPh></si></sst>"; // 15: "Second"
    // s makes a shared-string cell by index, t an inline-string cell, and n a numeric cell with no
    // type.
    const auto s = [](const char* ref, int i) { return "<c r=\"" + QByteArray(ref) + "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c>"; };
    const auto t = [](const char* ref, const char* text) {
        return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + QByteArray(text) + "</t></is></c>";
    };
    const auto n = [](const char* ref, const char* v) { return "<c r=\"" + QByteArray(ref) + "\"><v>" + QByteArray(v) + "</v></c>"; };
    QByteArray rows;
    rows += "<row r=\"1\">" + s("A1", 0) + s("B1", 1) + s("C1", 2) + s("D1", 3) + s("E1", 4) + s("F1", 5) + s("G1", 6)
        + s("H1", 7) + s("I1", 8) + "</row>";
    rows += "<row r=\"2\">" + s("A2", 9) + s("B2", 10) + t("C2", "GBAAA0000001") + s("D2", 11) + n("F2", "200")
        + t("G2", "web") + t("I2", "2024-03-01 01:00:00") + "</row>";
    // Serial 45352 is 1 March 2024, and .645833… is 15:30. That makes 00:30 on 2 March in Tokyo.
    rows += "<row r=\"3\">" + t("A3", "Two") + s("B3", 10) + s("D3", 11) + n("F3", "200") + n("I3", "45352.645833333336")
        + "</row>";
    // F is 10 here, the short play of the 3rd.
    rows += "<row r=\"4\">" + s("A4", 14) + s("B4", 12) + s("D4", 15) + n("F4", "10") + t("I4", "2024-03-03 02:00:00")
        + "</row>";
    // Serial 45355.125 is 4 March at 03:00.
    rows += "<row r=\"5\">" + s("A5", 13) + s("B5", 12) + s("D5", 15) + n("F5", "100") + n("I5", "45355.125") + "</row>";
    // This row has only the title and the time: no artist, no album.
    rows += "<row r=\"6\">" + s("A6", 14) + n("F6", "200") + t("I6", "2024-03-05 03:00:00") + "</row>";
    // The row number jumps from 6 to 8. The date "soon" is the refusal expected.
    rows += "<row r=\"8\">" + s("A8", 9) + s("B8", 10) + s("D8", 11) + n("F8", "200") + t("I8", "soon") + "</row>";
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet " + ns + "><sheetData>" + rows
        + "</sheetData></worksheet>";
    // The identity sheet comes first in the workbook and also starts with "Song Title". The
    // history must therefore be found by the sheet name 10_listeningHistory, not by position or
    // header.
    const QByteArray identity = "<?xml version=\"1.0\"?><worksheet " + ns
        + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Song Title</t></is></c></row></sheetData></worksheet>";
    // The workbook names the sheets, and the rels map each r:id to its part. The shared strings
    // are reached through their own relationship.
    return zipOf({{"[Content_Types].xml", "<Types/>"},
                  {"xl/workbook.xml",
                   "<?xml version=\"1.0\"?><workbook " + ns
                       + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                         "<sheet name=\"1_identity\" sheetId=\"1\" r:id=\"rId1\"/>"
                         "<sheet name=\"10_listeningHistory\" sheetId=\"10\" r:id=\"rId2\"/></sheets></workbook>"},
                  {"xl/_rels/workbook.xml.rels",
                   "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                   "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                   "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                   "</Relationships>"},
                  {"xl/sharedStrings.xml", strings},
                  {"xl/worksheets/sheet1.xml", identity},
                  {"xl/worksheets/sheet2.xml", sheet}});
}

// Tidal's streams: lines about the export above the header, the columns in
// an order of their own, each time the wall clock of the zone beside it.
QByteArray tidalStory()
{
    // Each entry_date is the wall clock of the zone beside it. 10:00 in Tokyo stays 1 March.
    // 15:30:00.250 UTC is 00:30 on 2 March in Tokyo. 12:00 on 3 March in New York is 17:00 UTC, or
    // 02:00 on 4 March in Tokyo. The row with the empty zone is already in UTC. "a while" is the
    // refusal.
    return csvOf({"stream_duration_ms", "track_title", "artist_name", "entry_date", "time_zone", "device"},
                 {{{"stream_duration_ms", "200000"}, {"track_title", "One"}, {"artist_name", "Alpha"},
                   {"entry_date", "2024-03-01 10:00:00"}, {"time_zone", "Asia/Tokyo"}},
                  {{"stream_duration_ms", "200000"}, {"track_title", "Two"}, {"artist_name", "Alpha"},
                   {"entry_date", "2024-03-01 15:30:00.250"}, {"time_zone", "UTC"}},
                  {{"stream_duration_ms", "10000"}, {"track_title", "Three"}, {"artist_name", "Beta"},
                   {"entry_date", "2024-03-03 02:00:00"}, {"time_zone", "UTC"}},
                  {{"stream_duration_ms", "100000"}, {"track_title", "Four"}, {"artist_name", "Beta"},
                   {"entry_date", "2024-03-03 12:00:00"}, {"time_zone", "America/New_York"}},
                  {{"stream_duration_ms", "200000"}, {"track_title", "Three"}, {"artist_name", ""},
                   {"entry_date", "2024-03-05T03:00:00Z"}, {"time_zone", ""}},
                  {{"stream_duration_ms", "a while"}, {"track_title", "One"}, {"artist_name", "Alpha"},
                   {"entry_date", "2024-03-06 03:00:00"}, {"time_zone", "UTC"}}},
                 "TIDAL streaming history\r\n\"Exported\",\"2024-05-01\"\r\n\r\n");
}

QByteArray amazonListening()
{
    // Rows give artists only as artistAsin, with no names, so days depend on library.csv.
    // Timestamps come in two formats. B000NONE is not in the library, so Three is found by its
    // title alone. Skipped and finished plays are both present.
    return csvOf({"timestamp", "deviceType", "title", "artistAsin", "albumAsin", "consumptionDurationMs", "terminationReason"},
                 {{{"timestamp", "2024-03-01 01:00:00 UTC"}, {"title", "One"}, {"artistAsin", "B000ALPHA"},
                   {"consumptionDurationMs", "200000"}, {"terminationReason", "trackFinished"}},
                  {{"timestamp", "2024-03-01T15:30:00.000Z"}, {"title", "Two"}, {"artistAsin", "B000ALPHA"},
                   {"consumptionDurationMs", "200000"}, {"terminationReason", "trackFinished"}},
                  {{"timestamp", "2024-03-03 02:00:00 UTC"}, {"title", "Three"}, {"artistAsin", "B000BETA"},
                   {"consumptionDurationMs", "10000"}, {"terminationReason", "userSkipped"}},
                  {{"timestamp", "2024-03-04 03:00:00 UTC"}, {"title", "Four"}, {"artistAsin", "B000BETA"},
                   {"consumptionDurationMs", "100000"}, {"terminationReason", "trackFinished"}},
                  {{"timestamp", "2024-03-05 03:00:00 UTC"}, {"title", "Three"}, {"artistAsin", "B000NONE"},
                   {"consumptionDurationMs", "200000"}, {"terminationReason", "trackFinished"}}});
}

QByteArray amazonLibrary()
{
    // Each row maps an artistAsin to an artistName. Only Alpha's and Beta's are listed.
    return csvOf({"artistAsin", "artistName", "albumAsin", "albumName", "title"},
                 {{{"artistAsin", "B000ALPHA"}, {"artistName", "Alpha"}, {"title", "One"}},
                  {{"artistAsin", "B000BETA"}, {"artistName", "Beta"}, {"title", "Four"}}});
}

// Alpha's and Beta's albums with their tracks; "Elsewhere" is another album.
std::pair<qint64, qint64> addStoryAlbums(const TempProgramFolder& f)
{
    // Elsewhere holds Five, so a play matched to the wrong album would show as a date on it.
    // exports() checks that no such date exists.
    const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
    const qint64 beta = addAlbum(f, QStringLiteral("Second"), QStringLiteral("Beta"));
    const qint64 other = addAlbum(f, QStringLiteral("Elsewhere"), QStringLiteral("Gamma"));
    // The five placeholders take their album ids in order: One and Two to Alpha, Three and Four to
    // Beta, and Five to the other album.
    f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, 'One'), (?, 'Two'), (?, 'Three'), "
                          "(?, 'Four'), (?, 'Five')"),
           {alpha, alpha, beta, beta, other});
    return {alpha, beta};
}

QStringList daysOf(const TempProgramFolder& f, qint64 album)
{
    QStringList days;
    // Only the first column of each row from datesOf is kept.
    for (const QStringList& row : datesOf(f, album))
        days << row[0];
    return days;
}

QStringList writeFiles(const QString& folder, const Files& files)
{
    QStringList paths;
    for (const auto& [name, bytes] : files) {
        // Parent folders are created first so that nested names, such as the Takeout path, can be
        // written.
        QDir().mkpath(QFileInfo(QDir(folder).filePath(name)).path());
        paths << writeFixture(folder, name, bytes);
    }
    return paths;
}

// These are the days every export story gives when read in Tokyo. Exports that add days extend
// them.
const QStringList storyAlpha{"2024-03-01", "2024-03-02"};
const QStringList storyBeta{"2024-03-04", "2024-03-05"};

} // namespace

class Test_services : public QObject {
    Q_OBJECT

private slots:
    // Each export read through the import run as the window runs it: the
    // kind told from the content, every album's days, the plays left out
    // counted, the faulty lines refused by number.
    void exports_data()
    {
        // Rows are added in exports_data and checked one at a time by exports().
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("chosen"); // in the folder written; empty: the folder itself
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("alpha");
        QTest::addColumn<QStringList>("beta");
        // Preview counts are compared in this order as a single list.
        QTest::addColumn<QList<qint64>>("counts"); // listens, short, not music, refused
        QTest::addColumn<QString>("refusal");       // the first

        // Beyond the story, the activity adds Alpha's 9 March (the wall-clock row) and Beta's 6
        // March (half of a short track) and 10 March (the album without its artist).
        const QStringList activityAlpha = storyAlpha + QStringList{"2024-03-09"};
        const QStringList activityBeta{"2024-03-04", "2024-03-05", "2024-03-06", "2024-03-10"};
        // Both column orders must read the same way, with the same counts and the same first
        // refusal.
        for (const bool reordered : {false, true})
            QTest::newRow(reordered ? "Apple play activity, columns reordered" : "Apple play activity, 145 columns")
                << Files{{"Apple Music Play Activity.csv", appleActivity(reordered)}} << "Apple Music Play Activity.csv"
                << "視聴履歴（Apple Music の再生アクティビティ）" << activityAlpha << activityBeta
                << QList<qint64>{7, 2, 2, 1} << "Event Start Timestamp「yesterday」が日時ではありません。";
        // Five listens, one short play on the 3rd, one not music and one refused date.
        QTest::newRow("Apple daily tracks, a day each")
            << Files{{"daily.csv", appleDailyStory()}} << "daily.csv" << "視聴履歴（Apple Music の日ごとの再生曲）"
            << storyAlpha << storyBeta << QList<qint64>{5, 1, 1, 1}
            << "Date Played「2024-13-01」が日付（YYYYMMDD）ではありません。";
        // The activity's play of One on 1 March is also in the daily tracks
        // and the track's history: only their 11 and 12 March are days the
        // activity lacks.
        const Files unpacked{
            {"Apple Music Activity/Apple Music Play Activity.csv", appleActivity(false)},
            {"Apple Music Activity/Apple Music - Play History Daily Tracks.csv",
             appleDaily({{{"Track Description", "Alpha - One"}, {"Date Played", "20240301"}, {"Play Count", "1"}},
                         {{"Track Description", "Alpha - One"}, {"Date Played", "20240311"}, {"Play Count", "1"}}})},
            // the last play of a track: a day of its own only where no play gives one
            {"Apple Music Activity/Apple Music - Track Play History.csv",
             csvOf({"Track Name", "Last Played Date", "Is User Initiated"},
                   {{{"Track Name", "One"}, {"Last Played Date", "1709254800000"}, {"Is User Initiated", "true"}},
                    {{"Track Name", "Two"}, {"Last Played Date", "1710208800000"}, {"Is User Initiated", "true"}}})},
            {"Apple Music Activity/Apple Music Library Tracks.json", "[{\"Title\": \"One\"}]"},
            {"Apple Music Activity/Apple Music - Favorites.csv", "Item Description,Favorite Type\nOne,SONG\n"}};
        // The three files read are the activity, the daily tracks and the track history; the
        // library and the favourites are not read. Nine listens are the activity's seven plus 11
        // March from the daily tracks and 12 March from the track history.
        QTest::newRow("Apple export unpacked, the summaries adding days")
            << unpacked << "" << "視聴履歴（3個のファイル）" << activityAlpha + QStringList{"2024-03-11", "2024-03-12"}
            << activityBeta << QList<qint64>{9, 2, 2, 1} << "Event Start Timestamp「yesterday」が日時ではありません。";
        // Only the inner zip is read: the activity and the daily tracks, without the track
        // history. Eight listens are seven plus 11 March.
        QTest::newRow("Apple zip as downloaded, the activity zipped inside")
            << Files{{"Apple_Media_Services.zip",
                      zipOf({{"Apple_Media_Services/Stores Activity/Store Transaction History.csv", "a,b\n1,2\n"},
                             {"Apple_Media_Services/Apple Music Activity/Apple Music Activity.zip",
                              zipOf({{"Apple Music Play Activity.csv", unpacked[0].second},
                                     {"Apple Music - Play History Daily Tracks.csv", unpacked[1].second}})}})}}
            << "Apple_Media_Services.zip" << "視聴履歴（Apple Music の zip）" << activityAlpha + QStringList{"2024-03-11"}
            << activityBeta << QList<qint64>{8, 2, 2, 1} << "Event Start Timestamp「yesterday」が日時ではありません。";
        QTest::newRow("YouTube Music watch history")
            << Files{{"watch-history.json", youTubeStory()}} << "watch-history.json"
            << "視聴履歴（YouTube Music の視聴履歴）" << storyAlpha << storyBeta << QList<qint64>{4, 0, 1, 1}
            << "time（聴いた日時）がありません。";
        // Only watch-history.json is read out of the folder, and the kind text names one other
        // file.
        QTest::newRow("Takeout unpacked, the history three folders down")
            << Files{{"Takeout/YouTube and YouTube Music/history/watch-history.json", youTubeStory()},
                     {"Takeout/YouTube and YouTube Music/playlists/Liked music.csv", "Video ID,Time Added\nx,2024\n"},
                     {"Takeout/archive_browser.html", "<html><body>YouTube</body></html>"}}
            << "Takeout" << "視聴履歴（YouTube Music の視聴履歴）、1個のファイル" << storyAlpha << storyBeta
            << QList<qint64>{4, 0, 1, 1} << "time（聴いた日時）がありません。";
        QTest::newRow("Deezer workbook, shared and inline strings")
            << Files{{"deezer-data_1234.xlsx", deezerWorkbook()}} << "deezer-data_1234.xlsx" << "視聴履歴（Deezer の xlsx）"
            << storyAlpha << storyBeta << QList<qint64>{4, 1, 0, 1} << "Date「soon」が日時ではありません。";
        QTest::newRow("Tidal streams, header below the export's lines")
            << Files{{"streaming.csv", tidalStory()}} << "streaming.csv" << "視聴履歴（Tidal のストリーミング履歴）"
            << storyAlpha << storyBeta << QList<qint64>{4, 1, 0, 1} << "stream_duration_ms「a while」が読めません。";
        // No row is refused, so the empty refusal skips the second read in exports().
        QTest::newRow("Amazon listening beside its library")
            << Files{{"listening.csv", amazonListening()}, {"library.csv", amazonLibrary()}} << "listening.csv"
            << "視聴履歴（Amazon Music の再生履歴）" << storyAlpha << storyBeta << QList<qint64>{4, 1, 0, 0} << "";
        QTest::newRow("Amazon zip as downloaded")
            << Files{{"Amazon-Music.zip", zipOf({{"Amazon-Music/Amazon-Music/library.csv", amazonLibrary()},
                                                 {"Amazon-Music/Amazon-Music/listening.csv", amazonListening()}})}}
            << "Amazon-Music.zip" << "視聴履歴（Amazon Music の zip）" << storyAlpha << storyBeta
            << QList<qint64>{4, 1, 0, 0} << "";
    }
    void exports()
    {
        QFETCH(Files, files);
        QFETCH(QString, chosen);
        QFETCH(QString, kind);
        QFETCH(QStringList, alpha);
        QFETCH(QStringList, beta);
        QFETCH(QList<qint64>, counts);
        QFETCH(QString, refusal);
        TempProgramFolder f;
        const auto [alphaId, betaId] = addStoryAlbums(f);
        const QString root = f.path() + QStringLiteral("/export");
        writeFiles(root, files);
        // An empty chosen entry makes the import read the whole export folder.
        const QString path = chosen.isEmpty() ? root : root + QLatin1Char('/') + chosen;

        import::ImportRun run(f.dbPath(), {}, QDir(f.path()).filePath(QStringLiteral("Back Up")));
        QVERIFY(run.preview(path, {}));
        run.wait();
        // A failed preview would show here as a message rather than as wrong counts.
        QCOMPARE(run.failure(), QString());
        const import::Preview& p = run.plan()->preview;
        QCOMPARE(p.kindText, kind);
        QCOMPARE((QList<qint64>{p.listens, p.shortPlays, p.notMusic, p.refused}), counts);
        // No listen is left without an album.
        QCOMPARE(p.unmatched, 0);
        QVERIFY(run.write());
        run.wait();
        QCOMPARE(run.state(), import::ImportRun::State::Done);
        QCOMPARE(daysOf(f, alphaId), alpha);
        QCOMPARE(daysOf(f, betaId), beta);
        // No date falls on Elsewhere or on any other album.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 WHERE アルバムID NOT IN (?, ?)"), {alphaId, betaId}), 0);
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
        if (!refusal.isEmpty()) {
            // The preview only counts refusals, so the files are read again to check the text of
            // the first one.
            const import::ImportInput in = import::readHistoryFiles({path}, {});
            QVERIFY(!in.refusals.isEmpty());
            QCOMPARE(in.refusals.first().reason, refusal);
        }
    }

    // A day written without a time is that day wherever the computer is;
    // a time is the local day of the computer's zone.
    void daysWhereverTheComputerIs_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("dailyAlpha");
        QTest::addColumn<QStringList>("tidalAlpha");
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << storyAlpha << storyAlpha;
        QTest::newRow("New York") << QByteArray("America/New_York") << storyAlpha
                                  << QStringList{"2024-02-29", "2024-03-01"};
    }
    void daysWhereverTheComputerIs()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, dailyAlpha);
        QFETCH(QStringList, tidalAlpha);
        // tzset makes the C library take up the new TZ inside this process.
        qputenv("TZ", zone);
        tzset();
        // The guard restores Tokyo on every way out, including a failed QCOMPARE.
        const auto back = qScopeGuard([] { useTokyoTime(); });
        for (const auto& [bytes, expected] : {std::pair{appleDailyStory(), dailyAlpha}, std::pair{tidalStory(), tidalAlpha}}) {
            // Each story gets a fresh folder, so the two stories' days do not mix.
            TempProgramFolder f;
            const auto [alphaId, betaId] = addStoryAlbums(f);
            runImport(f, writeFixture(f.path(), QStringLiteral("history.csv"), bytes));
            QCOMPARE(daysOf(f, alphaId), expected);
        }
    }

    // Amazon's library chosen with its listening is read beside it, not
    // refused as a list of another kind.
    void amazonLibraryChosenWithItsHistory()
    {
        TempProgramFolder f;
        const auto [alphaId, betaId] = addStoryAlbums(f);
        const QStringList paths =
            writeFiles(f.path() + QStringLiteral("/amazon"), {{"listening.csv", amazonListening()}, {"library.csv", amazonLibrary()}});
        // Both files are passed together. The library is read beside the listening rather than
        // refused.
        const import::ImportInput in = import::readHistoryFiles(paths, {});
        QCOMPARE(in.refused, 0);
        QCOMPARE(in.tally.listens, 4);
        // The first group takes its artist name from the library through the artistAsin.
        QCOMPARE(in.tally.groups.front().artist, QStringLiteral("Alpha"));
    }

    // What cannot be read is told: Takeout's HTML form with what to ask for
    // instead, a workbook without Deezer's history.
    void refusedWhole_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("message");
        const QString html = QStringLiteral("YouTube の視聴履歴が HTML 形式です。Google Takeout で YouTube の履歴の形式に "
                                            "JSON を選んで書き出し直してください。");
        QTest::newRow("Takeout's HTML form")
            << Files{{"watch-history.html", "<!DOCTYPE html><html><head><title>YouTube</title></head><body>"
                                            "<div>Watched <a href=\"https://www.youtube.com/watch?v=x\">One</a></div></body></html>"}}
            << html;
        QTest::newRow("Takeout's zip of the HTML form")
            << Files{{"takeout-20240501.zip",
                      zipOf({{"Takeout/YouTube and YouTube Music/history/watch-history.html", "<html><body>YouTube</body></html>"}})}}
            << html;
        QTest::newRow("a workbook of something else")
            << Files{{"list.xlsx", zipOf({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"Sheet1\" r:id=\"rId1\" "
                                                             "xmlns:r=\"r\"/></sheets></workbook>"}})}}
            << "xlsx のファイルにシート 10_listeningHistory がありません。";
    }
    // readImportFile must throw ImportError; returning normally fails the test.
    void refusedWhole()
    {
        QFETCH(Files, files);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QStringList paths = writeFiles(dir.path(), files);
        try {
            import::readImportFile(paths.first(), {});
            QFAIL("read");
        } catch (const import::ImportError& e) {
            QCOMPARE(e.message, message);
        }
    }

    // A workbook whose sheet is cut short, or is no XML, is refused whole and
    // named; a service's CSV and a collection list are still told apart.
    void notEveryCsvIsAnExport()
    {
        QTemporaryDir dir;
        // A CSV that has only Song Name and Artist Name is read as a collection list.
        const import::ImportInput list = import::readImportFile(
            writeFixture(dir.path(), QStringLiteral("songs.csv"), "Song Name,Artist Name\nOne,Alpha\n"), {});
        QCOMPARE(list.kind, import::Kind::Collection);
        QByteArray cut = deezerWorkbook();
        const QString broken = writeFixture(
            dir.path(), QStringLiteral("deezer-data_2.xlsx"),
            zipOf({{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"10_listeningHistory\" r:id=\"rId1\"/></sheets></workbook>"},
                   {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                   {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Song"}}));
        try {
            import::readImportFile(broken, {});
            QFAIL("read");
        } catch (const import::ImportError& e) {
            QVERIFY2(e.message.startsWith(QStringLiteral("xlsx のファイルの xl/worksheets/sheet1.xml が読めません（1行目: ")),
                     qPrintable(e.message));
        }
    }

    // 中止 inside one large export stops it.
    void cancelInsideAnExport()
    {
        QTemporaryDir dir;
        QByteArray rows;
        // 20000 rows give the reader enough input to pass progress reports while it reads.
        for (int i = 0; i < 20000; ++i)
            rows += "\"One\",\"First Light\",\"Alpha\",\"2024-03-01T01:00:00Z\",\"200000\"\n";
        const QString file = writeFixture(
            dir.path(), QStringLiteral("Apple Music Play Activity.csv"),
            "\"Song Name\",\"Album Name\",\"Artist Name\",\"Event Start Timestamp\",\"Play Duration Milliseconds\"\n" + rows);
        std::atomic_bool cancel{false};
        import::Progress progress;
        progress.cancel = &cancel;
        // Cancel is set from inside the first report that shows progress. The read must then stop
        // with Cancelled instead of finishing.
        progress.report = [&](qint64 done, qint64) { cancel = done > 0; };
        QVERIFY_THROWS_EXCEPTION(import::Cancelled, import::readImportFile(file, progress, import::Encoding::Auto, {4096}));
    }
};

NUPIA_TEST_MAIN(Test_services)
#include "tst_services.moc"
