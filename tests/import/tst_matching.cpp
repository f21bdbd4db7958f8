// The one policy of which names are the same album: editions and credits as
// services write them join, and names of other music stay apart. A false
// join is worse than a miss (a miss is listed and linked once; a false join
// silently moves dates), so the table holds the joins that must not happen as
// firmly as those that must.
#include "support/TestSupport.h"

#include "import/Matching.h"
#include "import/TrackIndex.h"

using namespace nupia;
using namespace nupia::test;
using Found = import::AlbumIndex::Found;
using Step = import::AlbumIndex::Step;

// Tests how the import code decides that an incoming artist and album name are an album of a fixed
// collection, and how it finds an album from a track title. AlbumIndex::match is checked against a
// table of rows that must join or stay apart. Each join gives the album id and the step that made
// it (Exact, Edition, Credit or CreditEdition), and ambiguous cases are also covered.
// AlbumIndex::find, editionFreeKey and firstArtistKey are checked alone, with inputs from outside
// the collection. Each data slot fills QTest rows and its paired slot fetches one row, so every
// row runs against a freshly built index or database.
Q_DECLARE_METATYPE(Found::Kind)
Q_DECLARE_METATYPE(import::AlbumIndex::Step)

namespace {

// One album as handed both to AlbumIndex::add and to the album table. The reading is matched as
// another spelling of the artist, and many rows leave it empty.
struct Album {
    qint64 id;
    const char* title;
    const char* artist;
    const char* reading;
};

// Ten albums of a collection, as the owner typed them, and a few that differ
// from them only by a qualifier.
const QList<Album>& collection()
{
    // Built once on first call and shared by every slot. Ids 9 to 11 carry qualifiers so that a
    // qualified title can be reached exactly while editions of the plain title go elsewhere:
    // "Rumours (Deluxe)" lands on 3, not 10.
    static const QList<Album> albums = {
        {1, "Abbey Road", "The Beatles", "ﾋﾞｰﾄﾙｽﾞ"},
        {2, "Kind of Blue", "Miles Davis", ""},
        {3, "Rumours", "Fleetwood Mac", ""},
        {4, "ひこうき雲", "荒井由実", "ｱﾗｲﾕﾐ"},
        {5, "風街ろまん", "はっぴいえんど", ""},
        {6, "SONGS", "シュガー・ベイブ", ""},
        {7, "Modal Soul", "Nujabes", ""},
        {8, "Let It Be", "The Beatles", "ﾋﾞｰﾄﾙｽﾞ"},
        {9, "Let It Be (Super Deluxe)", "The Beatles", "ﾋﾞｰﾄﾙｽﾞ"},
        {10, "Rumours (Live)", "Fleetwood Mac", ""},
        {11, "Pet Sounds (Mono)", "The Beach Boys", ""},
        {12, "Season's Greetings", "山下達郎", "ﾔﾏｼﾀﾀﾂﾛｳ"},
        // One artist's albums named by a sign each, of which the file has one.
        {13, "÷", "Ed Sheeran", ""},
        {14, "☆", "Sign Band", ""},
        {15, "Fearless", "Taylor Swift", ""},
        {16, "A LONG VACATION", "大滝詠一", "ｵｵﾀｷｴｲｲﾁ"},
        {17, "Greatest Hits Vol. 1", "Queen", ""},
        {18, "Best 1", "B'z", ""},
        {19, "Bookends", "Simon & Garfunkel", ""},
    };
    return albums;
}

import::AlbumIndex indexOf(const QList<Album>& albums)
{
    import::AlbumIndex index;
    // Every call builds a new index from the whole list, so no row sees what another row matched.
    for (const Album& a : albums)
        index.add(a.id, QString::fromUtf8(a.title), QString::fromUtf8(a.artist), QString::fromUtf8(a.reading));
    return index;
}

} // namespace

class Test_matching : public QObject {
    Q_OBJECT

private slots:
    // Joining rows expect one id and the step that joined it. Apart rows expect None, id 0 and
    // NoStep, so a miss must not report a partial step.
    void sameAlbumOrNot_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<Found::Kind>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<Step>("step");
        auto row = [](const char* name, const char* artist, const char* album, Found::Kind kind, qint64 id, Step step) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(album) << kind << id << step;
        };
        auto apart = [](const char* name, const char* artist, const char* album) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(album) << Found::None << qint64(0)
                                << Step::NoStep;
        };
        row("exact", "The Beatles", "Abbey Road", Found::One, 1, Step::Exact);
        // Width and case are folded before the exact compare, so full-width letters and a
        // full-width space still count as Exact.
        row("full width and case", "ＴＨＥ ＢＥＡＴＬＥＳ", "ａｂｂｅｙ　ＲＯＡＤ", Found::One, 1, Step::Exact);
        // A reading stands in for the artist at the exact step, even when typed in another width
        // than the stored one.
        row("exact by the reading", "ビートルズ", "abbey road", Found::One, 1, Step::Exact);
        row("half-width reading typed", "ｵｵﾀｷｴｲｲﾁ", "A LONG VACATION", Found::One, 16, Step::Exact);
        // Exact is tried before any loose step: "Let It Be" also fits album 9 once "(Super
        // Deluxe)" is dropped, yet the result is 8 alone, not Ambiguous.
        row("exact wins over a loose fit", "The Beatles", "Let It Be", Found::One, 8, Step::Exact);
        // A stored qualifier counts when the import carries it in full, while "Kind of Blue
        // (Live)" below finds nothing because no stored title has that qualifier.
        row("a qualified album of the file, exactly", "Fleetwood Mac", "Rumours (Live)", Found::One, 10, Step::Exact);
        row("a sign as written", "Ed Sheeran", "÷", Found::One, 13, Step::Exact);

        // The same recording under an edition's name.
        row("remastered", "The Beatles", "Abbey Road (Remastered)", Found::One, 1, Step::Edition);
        // A year or the word Version around an edition word is dropped together with it.
        row("remastered with a year", "The Beatles", "Abbey Road (Remastered 2009)", Found::One, 1, Step::Edition);
        row("dashed remaster", "The Beatles", "Abbey Road - Remastered", Found::One, 1, Step::Edition);
        row("remastered version", "The Beatles", "Abbey Road (2009 Remastered Version)", Found::One, 1, Step::Edition);
        row("legacy edition", "Miles Davis", "Kind Of Blue (Legacy Edition)", Found::One, 2, Step::Edition);
        row("year and remaster", "Fleetwood Mac", "Rumours (2004 Remaster)", Found::One, 3, Step::Edition);
        row("deluxe", "Fleetwood Mac", "Rumours (Deluxe)", Found::One, 3, Step::Edition);
        row("deluxe version", "Fleetwood Mac", "Rumours (Deluxe Version)", Found::One, 3, Step::Edition);
        row("expanded edition in square brackets", "Fleetwood Mac", "Rumours [Expanded Edition]", Found::One, 3,
            Step::Edition);
        row("dashed super deluxe edition", "Fleetwood Mac", "Rumours - Super Deluxe Edition", Found::One, 3,
            Step::Edition);
        row("deluxe edition without brackets", "Fleetwood Mac", "Rumours Deluxe Edition", Found::One, 3, Step::Edition);
        row("special edition", "Miles Davis", "Kind of Blue (Special Edition)", Found::One, 2, Step::Edition);
        row("anniversary edition without brackets", "大滝詠一", "A LONG VACATION 40th Anniversary Edition", Found::One,
            16, Step::Edition);
        row("a box set's name", "大滝詠一", "A LONG VACATION (VOX)", Found::One, 16, Step::Edition);
        row("bonus tracks", "Fleetwood Mac", "Rumours (with Bonus Tracks)", Found::One, 3, Step::Edition);
        row("bonus track version", "Fleetwood Mac", "Rumours (Bonus Track Version)", Found::One, 3, Step::Edition);
        row("stereo mix", "The Beatles", "Abbey Road (Stereo Mix)", Found::One, 1, Step::Edition);
        row("mono", "Miles Davis", "Kind of Blue (Mono)", Found::One, 2, Step::Edition);
        row("SACD hybrid", "Miles Davis", "Kind of Blue (SACD Hybrid)", Found::One, 2, Step::Edition);
        row("SHM-CD", "Miles Davis", "Kind of Blue [SHM-CD]", Found::One, 2, Step::Edition);
        row("UHQCD", "大滝詠一", "A LONG VACATION (UHQCD)", Found::One, 16, Step::Edition);
        // Full-width brackets and Japanese edition words are treated like the Latin ones.
        row("full-width brackets, リマスター", "荒井由実", "ひこうき雲（2019リマスター）", Found::One, 4, Step::Edition);
        row("紙ジャケット仕様", "はっぴいえんど", "風街ろまん（紙ジャケット仕様）", Found::One, 5, Step::Edition);
        row("【初回限定盤】", "はっぴいえんど", "風街ろまん【初回限定盤】", Found::One, 5, Step::Edition);
        row("dash-enclosed anniversary edition", "シュガー・ベイブ", "SONGS -40th Anniversary Ultimate Edition-",
            Found::One, 6, Step::Edition);
        // A reading combined with an edition stays at the Edition step, not CreditEdition, because
        // the reading counts as the exact artist.
        row("dashed remaster by the reading", "ｱﾗｲﾕﾐ", "ひこうき雲 - Remastered 2019", Found::One, 4, Step::Edition);
        // Editions are stripped from stored titles too: stored "Pet Sounds (Mono)" and the plain
        // imported title reduce to one key.
        row("edition on the file's side only", "The Beach Boys", "Pet Sounds", Found::One, 11, Step::Edition);
        row("editions on both sides", "The Beach Boys", "Pet Sounds [Stereo Remaster]", Found::One, 11, Step::Edition);
        row("an edition of a sign", "Ed Sheeran", "÷ (Deluxe)", Found::One, 13, Step::Edition);
        // "Vol. 1" survives the reduction, so the remaster finds 17 while the "Vol. 2" rows below
        // stay apart.
        row("an edition of a volume", "Queen", "Greatest Hits Vol. 1 (Remastered)", Found::One, 17, Step::Edition);

        // The same album under another credit, where the file has the first
        // artist alone.
        row("feat.", "Nujabes feat. Shing02", "Modal Soul", Found::One, 7, Step::Credit);
        row("ft.", "Nujabes ft. Shing02", "Modal Soul", Found::One, 7, Step::Credit);
        row("with", "Nujabes with Shing02", "Modal Soul", Found::One, 7, Step::Credit);
        row("&", "Miles Davis & John Coltrane", "Kind of Blue", Found::One, 2, Step::Credit);
        row("x between two names", "Nujabes x Shing02", "Modal Soul", Found::One, 7, Step::Credit);
        row("vs.", "Nujabes vs. Shing02", "Modal Soul", Found::One, 7, Step::Credit);
        row("two credited, 、", "山下達郎、竹内まりや", "Season's Greetings", Found::One, 12, Step::Credit);
        // Both loosenings are needed here. firstArtistKey drops the leading The, so "Beatles"
        // reaches "The Beatles", and "- 2019 Mix" counts as an edition because it has a year,
        // unlike "Club Mix" in editionFreeKeys.
        row("without The, dashed mix", "Beatles", "Abbey Road - 2019 Mix", Found::One, 1, Step::CreditEdition);
        row("feat. and deluxe", "Fleetwood Mac feat. Someone", "Rumours (Deluxe Edition)", Found::One, 3,
            Step::CreditEdition);

        // Other music, or another album: never joined.
        apart("× is not ÷", "Ed Sheeran", "×");
        apart("+ is not ÷", "Ed Sheeran", "+");
        apart("= is not ÷", "Ed Sheeran", "=");
        apart("- is not ÷", "Ed Sheeran", "-");
        apart("an edition of × is not ÷", "Ed Sheeran", "× (Deluxe)");
        apart("… is not ☆", "Sign Band", "…");
        // Qualifiers that name another recording are not edition words. The title keeps them, and
        // no stored title has the same key.
        apart("a re-recording is not the original", "Taylor Swift", "Fearless (Taylor's Version)");
        apart("an orchestral version", "Fleetwood Mac", "Rumours (Orchestral Version)");
        apart("an English version", "荒井由実", "ひこうき雲 (English Version)");
        apart("オーケストラ・バージョン", "はっぴいえんど", "風街ろまん（オーケストラ・バージョン）");
        apart("live is another album", "Miles Davis", "Kind of Blue (Live)");
        apart("demo is another album", "Fleetwood Mac", "Rumours (Demo)");
        apart("remixed is another album", "The Beatles", "Abbey Road (Remixed)");
        apart("acoustic is another album", "Fleetwood Mac", "Rumours (Acoustic)");
        apart("instrumental is another album", "Nujabes", "Modal Soul (Instrumental)");
        apart("karaoke is another album", "Nujabes", "Modal Soul (Karaoke Version)");
        apart("ライブ is another album", "荒井由実", "ひこうき雲（ライブ）");
        // One non-edition word in a qualifier keeps the whole qualifier, even beside Remastered.
        apart("live beside remastered", "Miles Davis", "Kind of Blue (Live / Remastered)");
        // Loosening the credit does not also drop a qualifier that is not an edition.
        apart("remixes with a credit", "Nujabes feat. Shing02", "Modal Soul - Remixes");
        apart("another volume", "Queen", "Greatest Hits Vol. 2");
        apart("another volume, remastered", "Queen", "Greatest Hits Vol. 2 (Remastered)");
        apart("another volume as a dashed part", "Queen", "Greatest Hits - Vol. 2 Deluxe");
        apart("another number", "B'z", "Best 2");
        apart("a single of the title", "Fleetwood Mac", "Rumours (CD Single)");
        apart("an EP of the title", "Fleetwood Mac", "Rumours - EP");
        apart("a special mix", "Fleetwood Mac", "Rumours (Special Mix)");
        apart("a DJ set", "Nujabes", "Modal Soul (DJ Set)");
        // Only the incoming credit is cut. "Simon" does not reach the stored "Simon & Garfunkel",
        // though firstArtistKey of that stored name is "simon".
        apart("the first of a duo alone is not the duo", "Simon", "Bookends");
        // A bare trailing Edition is stripped only after an edition word, as in "Rumours Deluxe
        // Edition". Here it stays part of the title.
        apart("edition words that are a title's own", "Taylor Swift", "Fearless Edition");
        // Dropping an edition never loosens the artist: a title fit under another artist is None.
        apart("another artist", "Nujabes", "Abbey Road (Remastered)");
        // "Let It Be (Remastered)" reduces to "let it be", as do albums 8 and 9, so the result is
        // Ambiguous with id 0 but keeps the Edition step where the tie arose.
        row("fits two albums", "The Beatles", "Let It Be (Remastered)", Found::Ambiguous, 0, Step::Edition);
    }

    void sameAlbumOrNot()
    {
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(Found::Kind, kind);
        QFETCH(qint64, id);
        QFETCH(Step, step);
        const import::AlbumIndex index = indexOf(collection());
        const Found found = index.match(artist, album);
        QCOMPARE(found.kind, kind);
        QCOMPARE(found.id, id);
        QCOMPARE(found.step, step);
    }

    // The exact keys alone stay as they were: a collection list that holds
    // "Abbey Road (Remastered)" beside "Abbey Road" adds it as its own album.
    void findStaysExact()
    {
        const import::AlbumIndex index = indexOf(collection());
        // find applies only the width and case folding. The remastered title that match joins to
        // album 1 is None here, while a full-width artist with an ideographic space still finds 1.
        QCOMPARE(index.find(QStringLiteral("The Beatles"), QStringLiteral("Abbey Road (Remastered)")).kind, Found::None);
        QCOMPARE(index.find(QStringLiteral("ＴＨＥ　ＢＥＡＴＬＥＳ"), QStringLiteral("abbey road")).id, qint64(1));
    }

    void editionFreeKeys_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        auto row = [](const char* name, const char* title, const char* key) {
            QTest::newRow(name) << QString::fromUtf8(title) << QString::fromUtf8(key);
        };
        // Keys are lowercased, and trailing edition qualifiers go with their brackets, dashes and
        // years.
        row("dashed remaster with a year", "Come Together - Remastered 2009", "come together");
        row("two editions in a row", "Blue (Deluxe Edition) [2019 Remaster]", "blue");
        row("bonus tracks", "Tapestry (with Bonus Tracks)", "tapestry");
        row("mono version", "Pet Sounds (Mono Version)", "pet sounds");
        row("SHM-CD", "Kind of Blue (SHM-CD)", "kind of blue");
        row("high-fidelity CD edition in full-width brackets", "Aja［Blu-\x73pec CD2］", "aja");
        row("wave-enclosed", "For You 〜デラックス・エディション〜", "for you");
        row("生産限定", "ACT（完全生産限定盤）", "act");
        row("40周年記念盤", "SONGS【40周年記念盤】", "songs");
        // A non-edition qualifier keeps its words but loses its brackets: "Blue (Club Mix)"
        // becomes "blue club mix".
        row("a mix without a year is another album", "Blue (Club Mix)", "blue club mix");
        row("karaoke", "Single (Karaoke Version)", "single karaoke version");
        row("acoustic", "Unplugged Hits (Acoustic Edition)", "unplugged hits acoustic edition");
        // Stripping works from the end and stops at the first qualifier that is not an edition.
        // "(Live)" stays, so the "(Deluxe)" before it stays too.
        row("a qualifier before another one stays", "Hits (Deluxe) (Live)", "hits deluxe live");
        // A hyphen with letters on both sides becomes a blank, not a dash qualifier.
        row("a hyphen inside a word is no dash", "Blu-Ray Hits", "blu ray hits");
        // A title that is nothing but a qualifier keeps its words rather than reducing to nothing.
        row("nothing but a qualifier", "(Remastered)", "remastered");
        row("a title of signs is kept as written", "÷", "÷");
        row("an edition of a title of signs", "- (Deluxe)", "-");
        row("small-form brackets", "Songs﹙Remastered﹚", "songs");
        row("no qualifier", "Abbey Road", "abbey road");
        // A closing bracket with no opening one marks no qualifier; only the sign is removed.
        row("unbalanced bracket", "Edition)", "edition");
    }

    void editionFreeKeys()
    {
        QFETCH(QString, title);
        QFETCH(QString, key);
        QCOMPARE(import::editionFreeKey(title), key);
    }

    void firstArtistKeys_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("key");
        auto row = [](const char* name, const char* artist, const char* key) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(key);
        };
        // The key is what comes before the first credit separator, lowercased, with or without a
        // blank after the separator word.
        row("feat.", "Nujabes feat. Shing02", "nujabes");
        row("feat. without a blank after", "Nujabes feat.Shing02", "nujabes");
        row("bracketed ft.", "Artist (ft. Guest)", "artist");
        row("featuring", "Santana featuring Rob Thomas", "santana");
        row("with", "Bob Dylan with The Band", "bob dylan");
        row("ampersand", "Simon & Garfunkel", "simon");
        row("full-width ampersand", "Ｓｉｍｏｎ ＆ Ｇａｒｆｕｎｋｅｌ", "simon");
        row("small ampersand", "Simon ﹠ Garfunkel", "simon");
        row("comma", "Tyler, The Creator", "tyler");
        row("、", "山下達郎、竹内まりや", "山下達郎");
        row("×", "DJ Krush × 今井寿", "dj krush");
        // x is a separator only as a word of its own, so "Xzibit" stays whole.
        row("x as a word", "DJ Krush x 今井寿", "dj krush");
        row("x inside a name", "Xzibit", "xzibit");
        // A leading The is dropped only when a name follows it. Inside a word, or alone, it stays.
        row("leading The", "The Beatles", "beatles");
        row("The inside a word", "Theatre of Tragedy", "theatre of tragedy");
        row("only The", "The", "the");
        row("with inside a word", "Withered Hand", "withered hand");
        // A credit word at the start of a name is not a separator.
        row("a name beginning with a credit word", "With Confidence", "with confidence");
        // With nothing before the separator, the key is what follows it.
        row("nothing before the credit", "& Friends", "friends");
    }

    void firstArtistKeys()
    {
        QFETCH(QString, artist);
        QFETCH(QString, key);
        QCOMPARE(import::firstArtistKey(artist), key);
    }

    // Listens that name no album find it by artist and track title, when the
    // title is on exactly one album of the artist.
    void tracksFindTheirAlbum_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("track");
        QTest::addColumn<Found::Kind>("kind");
        QTest::addColumn<qint64>("album");
        auto row = [](const char* name, const char* artist, const char* track, Found::Kind kind, qint64 album) {
            QTest::newRow(name) << QString::fromUtf8(artist) << QString::fromUtf8(track) << kind << album;
        };
        row("exact", "The Beatles", "Come Together", Found::One, 1);
        row("by the reading", "ビートルズ", "Come Together", Found::One, 1);
        row("loose title and artist", "Beatles", "Come Together - Remastered 2009", Found::One, 1);
        // Two rows of one title on the same album still give One, not Ambiguous.
        row("twice on one album", "荒井由実", "ひこうき雲", Found::One, 4);
        // "Get Back" is stored on both 8 and 9, so the result is Ambiguous with id 0.
        row("on two albums", "The Beatles", "Get Back", Found::Ambiguous, 0);
        row("another artist's track", "Nujabes", "Come Together", Found::None, 0);
        row("a live take is another track", "The Beatles", "Come Together (Live)", Found::None, 0);
        // An empty track title finds nothing, even though album 1 holds an untitled row.
        row("no title", "The Beatles", "", Found::None, 0);
        row("a title of signs only", "The Beatles", "?!", Found::None, 0);
        // A track title of signs is matched as written: "!" is stored on album 1, while "?!" fits
        // no stored title.
        row("a title of signs as written", "The Beatles", "!", Found::One, 1);
    }

    void tracksFindTheirAlbum()
    {
        QFETCH(QString, artist);
        QFETCH(QString, track);
        QFETCH(Found::Kind, kind);
        QFETCH(qint64, album);
        TempProgramFolder f;
        // The album table gets the same albums as the AlbumIndex tests, through bound parameters.
        for (const Album& a : collection())
            f.exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ) "
                                  "VALUES (?, ?, ?, ?)"),
                   {a.id, QString::fromUtf8(a.title), QString::fromUtf8(a.artist), QString::fromUtf8(a.reading)});
        // There are nine track rows: a title repeated on album 4, one title on two albums, a row
        // whose album 99 is not in the collection, and a row with no title.
        const QList<QPair<qint64, QString>> tracks = {
            {1, QStringLiteral("Come Together")}, {1, QStringLiteral("Something")},
            {8, QStringLiteral("Get Back")},      {9, QStringLiteral("Get Back")},
            {4, QStringLiteral("ひこうき雲")},     {4, QStringLiteral("ひこうき雲")},
            {99, QStringLiteral("Orphan")},       {1, QString()},
            {1, QStringLiteral("!")},
        };
        for (const auto& [id, title] : tracks)
            f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, ?)"),
                   {id, title.isNull() ? QVariant() : QVariant(title)});
        auto d = f.open();
        const import::TrackIndex index = import::TrackIndex::load(*d);
        // Nine rows minus the orphan and the untitled one leaves 7, so both repeated rows of album
        // 4 are counted.
        QCOMPARE(index.size(), qsizetype(7)); // the orphan and the untitled track are not read
        // find takes the artist and track title and reports the album id through Found, like
        // AlbumIndex.
        const Found found = index.find(artist, track);
        QCOMPARE(found.kind, kind);
        QCOMPARE(found.id, album);
    }
};

NUPIA_TEST_MAIN(Test_matching)
#include "tst_matching.moc"
