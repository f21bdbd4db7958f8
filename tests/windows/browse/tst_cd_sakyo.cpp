// The song-title search window, driven as the owner does.
#include "support/Hostile.h"
#include "support/BrowseSupport.h"
#include "support/Session.h"

#include "state/AppState.h"
#include "windows/browse/CD_PRINT.h"
#include "windows/browse/CD_SAKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/browse/LookupList.h"

#include <QCompleter>
#include <QLineEdit>

using namespace nupia;
using namespace nupia::test;

namespace {

// Album 2 holds "Sweet Child" twice; albums 1 and 3 still hold the
// placeholder row "---"; a track of a deleted album (9) is left behind.
struct TrackSession : Session {
    // Builds five albums with IDs 0 to 4 and eight tracks. Album 0 and album 2 both hold "Sweet
    // Child", album 2 twice, so a search for that title is expected to give "0", "2", "2". No
    // album 9 is added, so the "Orphan" track points at nothing.
    TrackSession()
    {
        Collection c(*this);
        // Each row is {album ID, title, genre}; the sort test later overwrites the genres of
        // albums 3 and 4.
        const QVariantList albums[] = {{0, "Zero", "Rock"}, {1, "Appetite", "Rock"}, {2, "Lies", "Rock"},
                                       {3, "Pure", "Pop"},  {4, "Best", "Pop"}};
        for (const QVariantList& a : albums)
            c.album(a[1]).id(a[0].toLongLong()).genre(a[2]).add();
        // Each row is {album ID, track title}; every track here passes "1" as the second argument
        // to track().
        const QVariantList tracks[] = {{1, "---"}, {1, "Don't Cry"},   {2, "Sweet Child"}, {2, "Sweet Child"},
                                       {3, "---"}, {4, "100% \\ Pure"}, {9, "Orphan"},      {0, "Sweet Child"}};
        for (const QVariantList& t : tracks)
            c.track(t[0].toLongLong(), QStringLiteral("1"), t[1]);
    }
};

// Returns null when activation fails, so each caller's QVERIFY(w) stops the test instead of
// driving a window that never became active.
CD_SAKYO* openSearch()
{
    auto* w = Form::show<CD_SAKYO>();
    return activate(w) ? w : nullptr;
}

// Album IDs as shown strings in display order, so a comparison checks both which albums are listed
// and their order.
QStringList ids(CD_SAKYO* w)
{
    return shownColumn(w->DBGrid1, 0);
}

} // namespace

// Every slot builds its own TrackSession, so each data row starts from the same tables.
class Test_cd_sakyo : public QObject {
    Q_OBJECT
private slots:
    void listOffersEveryTitleOnce();
    void search_data();
    void search();
    void hostileTitleFindsItsAlbumOnly_data();
    void hostileTitleFindsItsAlbumOnly();
    void sort_data();
    void sort();
    void typedTextStaysAsTyped();
    void completionOffersEveryTitleStartingSo_data();
    void completionOffersEveryTitleStartingSo();
    void titleStoredLaterNotOffered();
    void displayAndClosing();
};

// The title list is expected sorted with duplicates dropped: "Sweet Child" is stored three times
// but offered once. "Orphan" is offered although its album is gone, and the grid opens on all five
// albums, album 0 included.
void Test_cd_sakyo::listOffersEveryTitleOnce()
{
    TrackSession s;
    auto* w = openSearch();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("曲名検索"));
    // The order follows the character codes: '-' (0x2D) before '1' (0x31) before 'D', 'O' and 'S'.
    QCOMPARE(w->DBCombo1->entries(),
             (QStringList{"---", "100% \\ Pure", "Don't Cry", "Orphan", "Sweet Child"}));
    QCOMPARE(w->DBCombo1->currentText(), QString());
    QCOMPARE(ids(w), (QStringList{"0", "1", "2", "3", "4"}));
}

void Test_cd_sakyo::search_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("empty text changes nothing") << "" << QStringList{"0", "1", "2", "3", "4"};
    // Two albums still hold the placeholder row, so it is a title like any other and finds both.
    QTest::newRow("placeholder row lists its albums") << "---" << QStringList{"1", "3"};
    QTest::newRow("title with a quote") << "Don't Cry" << QStringList{"1"};
    // One grid row per matching track, so album 2 shows twice.
    QTest::newRow("album listed once per matching track") << "Sweet Child" << QStringList{"0", "2", "2"};
    QTest::newRow("percent and backslash are plain characters") << "100% \\ Pure" << QStringList{"4"};
    // Titles are compared whole; a leading part matches nothing.
    QTest::newRow("part of a title finds nothing") << "Sweet" << QStringList{};
    QTest::newRow("track of a deleted album finds nothing") << "Orphan" << QStringList{};
    QTest::newRow("SQL in the text is a value") << "x' OR 'a'='a" << QStringList{};
}

void Test_cd_sakyo::search()
{
    QFETCH(QString, title);
    QFETCH(QStringList, found);
    TrackSession s;
    auto* w = openSearch();
    QVERIFY(w);
    // Command2 is the search button; the text only takes effect when it is clicked.
    typeInto(w->DBCombo1, title);
    click(w, "Command2");
    QCOMPARE(ids(w), found);
}

// A track title that would break SQL or a pattern pasted together finds the
// one album that holds it, as typed.
void Test_cd_sakyo::hostileTitleFindsItsAlbumOnly_data()
{
    QTest::addColumn<QString>("title");
    addOneLineHostileRows();
}

void Test_cd_sakyo::hostileTitleFindsItsAlbumOnly()
{
    QFETCH(QString, title);
    TrackSession s;
    // A second track on album 3 carries the hostile title. Album 3 also holds "---", so only a
    // match on the typed title can bring it back.
    Collection(s).track(3, QStringLiteral("2"), title);
    auto* w = openSearch();
    QVERIFY(w);
    typeInto(w->DBCombo1, title);
    click(w, "Command2");
    QCOMPARE(ids(w), QStringList{"3"});
}

void Test_cd_sakyo::sort_data()
{
    QTest::addColumn<QString>("before"); // "", "search" or "all"
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    // Sorting by title orders the whole table: Appetite (1), Best (4), Lies (2), Pure (3), Zero
    // (0).
    QTest::newRow("right after opening the whole table") << "" << 1 << QStringList{"1", "4", "2", "3", "0"};
    QTest::newRow("after a search only the found albums") << "search" << 1 << QStringList{"1", "3"};
    // A sort keeps to the albums the last search showed, here the two holding "---".
    QTest::newRow("after a search by the shared ID column") << "search" << 0 << QStringList{"1", "3"};
    // Command5 shows albums above 0. With genres Ambient (3), Blues (4), Rock (1) and Rock (2),
    // sorting column 4 gives 3, 4, 1, 2.
    QTest::newRow("after show all albums above 0") << "all" << 4 << QStringList{"3", "4", "1", "2"};
}

void Test_cd_sakyo::sort()
{
    QFETCH(QString, before);
    QFETCH(int, column);
    QFETCH(QStringList, order);
    TrackSession s;
    // Distinct genres for albums 3 and 4 give column 4 a visible order ahead of the two Rock
    // albums.
    s.exec(QStringLiteral("UPDATE 音楽コレクション SET ジャンル = 'Ambient' WHERE アルバムID = 3"));
    s.exec(QStringLiteral("UPDATE 音楽コレクション SET ジャンル = 'Blues' WHERE アルバムID = 4"));
    auto* w = openSearch();
    QVERIFY(w);
    if (before == QLatin1String("search")) {
        typeInto(w->DBCombo1, QStringLiteral("---"));
        click(w, "Command2");
    } else if (before == QLatin1String("all")) {
        click(w, "Command5");
    }
    // The list last shown is sorted, whatever the text says now.
    typeInto(w->DBCombo1, QStringLiteral("Sweet Child"));
    // If the sort read the current text instead of the last shown list, the result would be 0, 2,
    // 2.
    clickHeading(w->DBGrid1, column);
    QCOMPARE(ids(w), order);
}

// The list completes what is typed in a popup; the text itself stays as
// typed, so a part of a title still finds nothing.
void Test_cd_sakyo::typedTextStaysAsTyped()
{
    TrackSession s;
    auto* w = openSearch();
    QVERIFY(w);
    // Lower-case "swe" still completes to "Sweet Child", so completion ignores case. The search
    // then uses "swe" itself and finds nothing.
    typeInto(w->DBCombo1, QStringLiteral("swe"));
    QCOMPARE(w->DBCombo1->currentText(), QStringLiteral("swe"));
    QCOMPARE(w->DBCombo1->completer()->currentCompletion(), QStringLiteral("Sweet Child"));
    click(w, "Command2");
    QCOMPARE(ids(w), QStringList{});
}

// The list is in the order in which the completer searches (ignoring case as
// Qt folds it, then by the text), whatever order the engine hands the titles
// over in; what is typed is completed with every title that starts with it.
void Test_cd_sakyo::completionOffersEveryTitleStartingSo_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("candidates");
    QTest::newRow("ASCII either case") << "AB" << QStringList{"abc", "ABD"};
    // Case folding reaches beyond ASCII: "á" also matches "Ábc".
    QTest::newRow("accented Latin, folded beyond ASCII") << "á" << QStringList{"Ábc", "ábd"};
    QTest::newRow("full-width Latin") << "ａ" << QStringList{"Ａｂｃ", "ａｂｄ"};
    QTest::newRow("Greek") << "ω" << QStringList{"Ωmega", "ωmega"};
    // Only the hiragana title is offered; the katakana "アリガトウ" does not count as the same text.
    QTest::newRow("hiragana is not katakana") << "あ" << QStringList{"ありがとう"};
    // The typed character is a surrogate pair, and only the title that starts with that pair is
    // offered.
    QTest::newRow("outside the BMP") << "𝄞" << QStringList{"𝄞clef"};
    // "_" offers only "_x"; "[y" starts differently.
    QTest::newRow("punctuation") << "_" << QStringList{"_x"};
}

void Test_cd_sakyo::completionOffersEveryTitleStartingSo()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, candidates);
    TrackSession s;
    // Deletes every track, so the list holds only the fifteen titles added next, all on album 1.
    s.exec(QStringLiteral("DELETE FROM 収録曲"));
    Collection c(s);
    for (const char* title : {"abc", "ABD", "Ábc", "ábd", "Ａｂｃ", "ａｂｄ", "ありがとう", "アリガトウ", "愛", "_x", "[y",
                              "Zeta", "Ωmega", "ωmega", "𝄞clef"})
        c.track(1, QStringLiteral("1"), QString::fromUtf8(title));
    auto* w = openSearch();
    QVERIFY(w);
    // Folded to lower case, '[' (0x5B) and '_' (0x5F) come before 'a' (0x61), and "Zeta" comes
    // after "abd". Ties such as "Ωmega"/"ωmega" fall back to the text, U+03A9 before U+03C9.
    // "𝄞clef" sorts before the full-width titles, in line with comparing UTF-16 units: 0xD834
    // before 0xFF21.
    QCOMPARE(w->DBCombo1->entries(),
             (QStringList{"[y", "_x", "abc", "ABD", "Zeta", "Ábc", "ábd", "Ωmega", "ωmega", "ありがとう", "アリガトウ", "愛",
                          "𝄞clef", "Ａｂｃ", "ａｂｄ"}));
    typeInto(w->DBCombo1, typed);
    QCOMPARE(w->DBCombo1->currentText(), typed);
    // The completion model's rows, read in order, are the candidates the popup offers for the
    // typed text.
    QAbstractItemModel* offered = w->DBCombo1->completer()->completionModel();
    QStringList shown;
    for (int r = 0; r < offered->rowCount(); ++r)
        shown << offered->index(r, 0).data().toString();
    QCOMPARE(shown, candidates);
}

void Test_cd_sakyo::titleStoredLaterNotOffered()
{
    TrackSession s;
    auto* w = openSearch();
    QVERIFY(w);
    // The track is stored after the window has read its list; activating the window again is
    // expected not to reload the list.
    Collection(s).track(4, QStringLiteral("2"), QStringLiteral("New Song"));
    QVERIFY(activate(w));
    QVERIFY(!w->DBCombo1->entries().contains(QStringLiteral("New Song")));
    w->close();
    // Flushes deferred deletions so the closed window is destroyed before the next show, which
    // then reads the titles again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w = openSearch();
    QVERIFY(w);
    QVERIFY(w->DBCombo1->entries().contains(QStringLiteral("New Song")));
}

void Test_cd_sakyo::displayAndClosing()
{
    TrackSession s;
    // The browse window is opened first so the test can check that the search window's close
    // button closes it too.
    Form::show<CD_TOURO>();
    auto* w = openSearch();
    QVERIFY(w);
    typeInto(w->DBCombo1, QStringLiteral("Sweet Child"));
    click(w, "Command2");
    // After the search the rows are albums 0, 2, 2; clicking row 1, column 1 chooses album 2,
    // which the selection grid then shows.
    clickCell(w->DBGrid1, 1, 1);
    QCOMPARE(shownColumn(w->DBGrid2, 0), QStringList{"2"});
    // Command4 opens the display window, which is expected to show album 2's title "Lies".
    click(w, "Command4");
    auto* view = Form::instance<CD_PRINT>();
    QVERIFY(view);
    QCOMPARE(child<QLineEdit>(view, "Text1(1)")->text(), QStringLiteral("Lies"));
    // Command3 is expected to close the search, display and browse windows and put SEL_ID back to
    // 0.
    click(w, "Command3");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Form::find(QStringLiteral("CD_SAKYO")));
    QVERIFY(!Form::find(QStringLiteral("CD_PRINT")));
    QVERIFY(!Form::find(QStringLiteral("CD_TOURO")));
    QCOMPARE(ZEBOKAMA::SEL_ID, 0);
}

NUPIA_TEST_MAIN(Test_cd_sakyo)
#include "tst_cd_sakyo.moc"
