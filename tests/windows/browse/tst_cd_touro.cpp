// The browse window, driven as the owner does: typing into the lookup lists,
// clicking buttons, grid rows and headings, and reading what the grids show.
#include "support/Hostile.h"
#include "support/BrowseSupport.h"
#include "support/Session.h"

#include "state/AppState.h"
#include "db/bound/DBGrid.h"
#include "windows/browse/CD_PRINT.h"
#include "windows/browse/CD_PRDAY.h"
#include "windows/browse/CD_PRKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/listening/CD_CICYO.h"
#include "windows/browse/LookupList.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>

using namespace nupia;
using namespace nupia::test;

namespace {

// Album 0 exists only to show that the lookup lists take it and 全データ表示
// does not. Two albums share a title; one title holds a quote, one the
// characters SQL patterns use.
struct BrowseSession : Session {
    // Each row is {ID, title, kana artist, artist, genre}. Album 5 has a null title and a null
    // artist, and albums 1 and 4 share the title "Appetite".
    BrowseSession()
    {
        Collection c(*this);
        const QVariantList albums[] = {
            {0, "Hidden", "ｶﾞﾝｽﾞ", "Guns", "Rock"},
            {1, "Appetite", "ｶﾞﾝｽﾞ", "Guns N' Roses", "Rock"},
            {2, "Use Your Illusion", "ｶﾞﾝｽﾞ", "Guns N' Roses", "Hard Rock"},
            {3, "100% \\ Pure", "ﾋﾟｭｱ", "Pure", "Pop"},
            {4, "Appetite", "ﾍﾞｽﾄ", "Various", "Pop"},
            {5, QVariant(), "ﾅｼ", QVariant(), "Pop"},
        };
        for (const QVariantList& a : albums)
            c.album(a[1]).id(a[0].toLongLong()).kana(a[2]).artist(a[3]).genre(a[4]).add();
    }
};

CD_TOURO* openBrowse()
{
    auto* w = Form::show<CD_TOURO>();
    return activate(w) ? w : nullptr;
}

QStringList ids(CD_TOURO* w)
{
    return shownColumn(w->DBGrid1, 0);
}

// Maps a text's index to its list: 0 title, 1 kana artist, 2 artist name, 3 genre, the same order
// search_data uses.
LookupList* lookup(CD_TOURO* w, int order)
{
    LookupList* lists[] = {w->DBCombo1, w->DBCombo4, w->DBCombo2, w->DBCombo3};
    return lists[order];
}

// QStringList::value gives an empty string past the end, so a short list such as {"Appetite"}
// fills only the title. Empty entries are not typed at all.
void typeTexts(CD_TOURO* w, const QStringList& texts)
{
    for (int i = 0; i < 4; ++i)
        if (!texts.value(i).isEmpty())
            typeInto(lookup(w, i), texts[i]);
}

// Finds the row currently showing the ID and clicks its column 1, which makes that album the
// selection.
void chooseAlbum(CD_TOURO* w, const QString& id)
{
    clickCell(w->DBGrid1, rowShowing(w->DBGrid1, id), 1);
}

} // namespace

class Test_cd_touro : public QObject {
    Q_OBJECT
private slots:
    void opensWithWholeTableAndEmptyTexts();
    void search_data();
    void search();
    void hostileTitleFindsItsAlbumOnly_data();
    void hostileTitleFindsItsAlbumOnly();
    void sort_data();
    void sort();
    void noMatchKeepsSelection();
    void activationShowsChangesAndKeepsTexts();
    void bottomButtonsHandOver_data();
    void bottomButtonsHandOver();
    void openDisplayWindowKeepsFirstAlbum();
    void closingClosesDetailWindows();
    void closingRecountsTheListeningWindowsTotals();
};

// QAbstractItemModelTester checks the grid model's consistency for as long as the test runs.
void Test_cd_touro::opensWithWholeTableAndEmptyTexts()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    QAbstractItemModelTester tester(w->DBGrid1->model());
    QCOMPARE(w->windowTitle(), QStringLiteral("音楽コレクション表示／音楽コレクション修正 ／視聴日登録"));
    QCOMPARE(ids(w), (QStringList{"0", "1", "2", "3", "4", "5"}));
    // The selection grid opens on the first album, 0.
    QCOMPARE(shownRows(w->DBGrid2).value(0), (QStringList{"0", "Hidden", "ｶﾞﾝｽﾞ", "Guns", "Rock"}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(lookup(w, i)->currentText(), QString());
    // Lookup entries come from albums with an ID of 0 or more, once each.
    QCOMPARE(w->DBCombo1->entries(),
             (QStringList{"100% \\ Pure", "Appetite", "Hidden", "Use Your Illusion"}));
    QCOMPARE(w->DBCombo3->entries(), (QStringList{"Hard Rock", "Pop", "Rock"}));
    // 全データ表示 leaves album 0 out.
    click(w, "Command8");
    // Command8 is 全データ表示.
    QCOMPARE(ids(w), (QStringList{"1", "2", "3", "4", "5"}));
}

void Test_cd_touro::search_data()
{
    QTest::addColumn<QStringList>("texts"); // タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル
    QTest::addColumn<QStringList>("found");
    const QStringList all{"0", "1", "2", "3", "4", "5"};
    QTest::newRow("all texts empty change nothing") << QStringList{} << all;
    QTest::newRow("title matches two albums") << QStringList{"Appetite"} << QStringList{"1", "4"};
    // Both texts must match: "Appetite" gives albums 1 and 4, and Pop leaves only 4.
    QTest::newRow("every non-empty text must match")
        << QStringList{"Appetite", "", "", "Pop"} << QStringList{"4"};
    QTest::newRow("artist with a quote") << QStringList{"", "", "Guns N' Roses"} << QStringList{"1", "2"};
    // The kana text gives albums 0, 1 and 2, but album 2's genre is Hard Rock.
    QTest::newRow("half-width artist text") << QStringList{"", "ｶﾞﾝｽﾞ", "", "Rock"} << QStringList{"0", "1"};
    QTest::newRow("percent and backslash are plain characters")
        << QStringList{"100% \\ Pure"} << QStringList{"3"};
    QTest::newRow("part of a title finds nothing") << QStringList{"Appet"} << QStringList{};
    QTest::newRow("pattern characters find nothing") << QStringList{"100%"} << QStringList{};
    QTest::newRow("SQL in a text is a value") << QStringList{"' OR '1'='1"} << QStringList{};
    // "Rock" does not match "Hard Rock", so the genre must match whole.
    QTest::newRow("genre compared whole") << QStringList{"", "", "", "Rock"} << QStringList{"0", "1"};
}

void Test_cd_touro::search()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, found);
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    typeTexts(w, texts);
    click(w, "Command2");
    QCOMPARE(ids(w), found);
    // The search must leave the table itself untouched at six albums.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 6);
}

// A title that would break SQL or a pattern pasted together finds the one
// album that holds it, as typed.
void Test_cd_touro::hostileTitleFindsItsAlbumOnly_data()
{
    QTest::addColumn<QString>("title");
    addOneLineHostileRows();
}

void Test_cd_touro::hostileTitleFindsItsAlbumOnly()
{
    QFETCH(QString, title);
    BrowseSession s;
    // Album 9 carries the hostile title; the count of 7 below shows the search added or removed
    // nothing.
    Collection(s).album(title).id(9).genre(QStringLiteral("Pop")).add();
    auto* w = openBrowse();
    QVERIFY(w);
    typeTexts(w, {title});
    click(w, "Command2");
    QCOMPARE(ids(w), QStringList{"9"});
    QCOMPARE(s.albumCount(), 7);
}

void Test_cd_touro::sort_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("showAllFirst");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    // The null title of album 5 sorts first. The two "Appetite" albums keep ID order, 1 before 4.
    QTest::newRow("empty texts sort the whole table by title")
        << QStringList{} << false << 1 << QStringList{"5", "3", "1", "4", "0", "2"};
    // Hard Rock (2), then Pop (3, 4, 5), then Rock (0, 1).
    QTest::newRow("empty texts sort the whole table by genre")
        << QStringList{} << false << 4 << QStringList{"2", "3", "4", "5", "0", "1"};
    // Only the two Guns N' Roses albums are sorted: Hard Rock (2) before Rock (1).
    QTest::newRow("sort keeps to the lookup texts")
        << QStringList{"", "", "Guns N' Roses"} << false << 4 << QStringList{"2", "1"};
    // After 全データ表示, the filled title still narrows the sort to 1 and 4, ordered by kana: ｶﾞﾝｽﾞ
    // before ﾍﾞｽﾄ.
    QTest::newRow("after show all a filled text narrows the sort")
        << QStringList{"Appetite"} << true << 2 << QStringList{"1", "4"};
    // With empty texts the sort reads the whole table, so album 0 returns even though 全データ表示 left
    // it out.
    QTest::newRow("sort by ID after show all with empty texts includes album 0")
        << QStringList{} << true << 0 << QStringList{"0", "1", "2", "3", "4", "5"};
}

void Test_cd_touro::sort()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, showAllFirst);
    QFETCH(int, column);
    QFETCH(QStringList, order);
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    typeTexts(w, texts);
    if (showAllFirst)
        click(w, "Command8");
    clickHeading(w->DBGrid1, column);
    QCOMPARE(ids(w), order);
    // A second click on the same heading does not reverse the order.
    clickHeading(w->DBGrid1, column); // always ascending
    QCOMPARE(ids(w), order);
}

void Test_cd_touro::noMatchKeepsSelection()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    chooseAlbum(w, QStringLiteral("2"));
    QCOMPARE(shownColumn(w->DBGrid2, 0), QStringList{"2"});
    typeInto(w->DBCombo1, QStringLiteral("No Such Album"));
    click(w, "Command2");
    // A search that finds nothing empties the list but keeps album 2 as the selection, so Command4
    // still opens album 2.
    QCOMPARE(ids(w), QStringList{});
    QCOMPARE(shownColumn(w->DBGrid2, 0), QStringList{"2"});
    click(w, "Command4");
    auto* view = Form::instance<CD_PRINT>();
    QVERIFY(view);
    QCOMPARE(child<QLineEdit>(view, "Text1(0)")->text(), QStringLiteral("2"));
}

void Test_cd_touro::activationShowsChangesAndKeepsTexts()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    chooseAlbum(w, QStringLiteral("4"));
    typeInto(w->DBCombo1, QStringLiteral("Appetite"));
    typeInto(w->DBCombo3, QStringLiteral("ポップ"));
    // The owner changes album 4 in the album window and comes back.
    ZEBOKAMA::SEL_ID = 4;
    auto* albums = Form::show<CD_WRITE>();
    QVERIFY(activate(albums));
    typeInto(albums->DBCombo3, QStringLiteral("ジャズ"));
    click(albums, "Command7");
    QCOMPARE(s.scalar(QStringLiteral("SELECT ジャンル FROM 音楽コレクション WHERE アルバムID = 4")).toString(),
             QStringLiteral("ジャズ"));
    QVERIFY(activate(w));
    // Activation rereads the grid and the lookup lists but keeps what was typed in them.
    QCOMPARE(shownRows(w->DBGrid1).value(rowShowing(w->DBGrid1, QStringLiteral("4"))).value(4), QStringLiteral("ジャズ"));
    QVERIFY(w->DBCombo3->entries().contains(QStringLiteral("ジャズ")));
    QCOMPARE(w->DBCombo1->currentText(), QStringLiteral("Appetite"));
    QCOMPARE(w->DBCombo3->currentText(), QStringLiteral("ポップ"));
    // The selection grid keeps what it read when the album was chosen.
    QCOMPARE(shownRows(w->DBGrid2).value(0).value(4), QStringLiteral("Pop"));
}

void Test_cd_touro::bottomButtonsHandOver_data()
{
    QTest::addColumn<QString>("album");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::newRow("title and artist") << "2" << "Use Your Illusion" << "Guns N' Roses";
    // Album 5's null title and artist are expected to arrive as empty strings.
    QTest::newRow("null title and artist give empty texts") << "5" << "" << "";
}

void Test_cd_touro::bottomButtonsHandOver()
{
    QFETCH(QString, album);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    // Stale values show that Command1 overwrites SEL_TITLE and SEL_ARTIST, even with empty
    // strings.
    ZEBOKAMA::SEL_TITLE = QStringLiteral("stale");
    ZEBOKAMA::SEL_ARTIST = QStringLiteral("stale");
    chooseAlbum(w, album);
    click(w, "Command1");
    QCOMPARE(ZEBOKAMA::SEL_ID, album.toLongLong());
    QCOMPARE(ZEBOKAMA::SEL_TITLE, title);
    QCOMPARE(ZEBOKAMA::SEL_ARTIST, artist);
    auto* listening = Form::instance<CD_CICYO>();
    QVERIFY(listening);
    QCOMPARE(listening->Label4[0]->text(), album);
    QCOMPARE(listening->Label4[1]->text(), title);
    QCOMPARE(listening->Label4[2]->text(), artist);
    listening->close();
    QVERIFY(activate(w));

    // SEL_ID is cleared so that its value after Command5 can only come from the selection.
    ZEBOKAMA::SEL_ID = 0;
    click(w, "Command5");
    auto* albums = Form::instance<CD_WRITE>();
    QVERIFY(albums);
    QCOMPARE(ZEBOKAMA::SEL_ID, album.toLongLong());
    QCOMPARE(albums->Label1->text(), album);
}

void Test_cd_touro::openDisplayWindowKeepsFirstAlbum()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    chooseAlbum(w, QStringLiteral("1"));
    click(w, "Command4");
    auto* view = Form::instance<CD_PRINT>();
    QVERIFY(view);
    QCOMPARE(child<QLineEdit>(view, "Text1(1)")->text(), QStringLiteral("Appetite"));
    QVERIFY(activate(w));
    chooseAlbum(w, QStringLiteral("3"));
    click(w, "Command4");
    // The second Command4 reuses the open display window, which still shows album 1 while SEL_ID
    // moves to 3.
    QCOMPARE(Form::instance<CD_PRINT>(), view);
    QCOMPARE(child<QLineEdit>(view, "Text1(0)")->text(), QStringLiteral("1"));
    QCOMPARE(ZEBOKAMA::SEL_ID, 3);
}

void Test_cd_touro::closingClosesDetailWindows()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    chooseAlbum(w, QStringLiteral("2"));
    click(w, "Command4");
    auto* view = Form::instance<CD_PRINT>();
    QVERIFY(view);
    // The view's Command1 and Command2 open the two further windows expected below.
    click(view, "Command1");
    click(view, "Command2");
    QVERIFY(activate(w));
    click(w, "Command5");
    QVERIFY(Form::instance<CD_PRKYO>() && Form::instance<CD_PRDAY>() && Form::instance<CD_WRITE>());
    // What was typed in the album view is stored as it closes with the browser.
    auto* title = child<QLineEdit>(view, "Text1(1)");
    QVERIFY(activate(view));
    // Clicking and then pressing End puts the cursor after the title, so " II" is appended to it.
    QTest::mouseClick(title, Qt::LeftButton);
    QTest::keyClick(title, Qt::Key_End);
    typeText(title, QStringLiteral(" II"));
    // Closing the browser closes all five windows and stores the edited title of album 2.
    click(w, "Command3");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const char* name : {"CD_TOURO", "CD_PRINT", "CD_PRKYO", "CD_PRDAY", "CD_WRITE"})
        QVERIFY2(!Form::find(QString::fromLatin1(name)), name);
    QCOMPARE(ZEBOKAMA::SEL_ID, 0);
    QCOMPARE(s.scalar(QStringLiteral("SELECT タイトル FROM 音楽コレクション WHERE アルバムID = 2")).toString(),
             QStringLiteral("Use Your Illusion II"));
}

// The listening-date window opened from here closes with the browser and
// brings its album's totals up to date before SEL_ID goes back to 0.
void Test_cd_touro::closingRecountsTheListeningWindowsTotals()
{
    BrowseSession s;
    auto* w = openBrowse();
    QVERIFY(w);
    chooseAlbum(w, QStringLiteral("2"));
    // The date is fixed so the listening totals below have known keys.
    CD_CICYO::today = [] { return QDate(2001, 4, 1); };
    click(w, "Command1");
    auto* listening = Form::instance<CD_CICYO>();
    QVERIFY(listening && activate(listening));
    click(listening, "Command1"); // 視聴日登録: today
    QVERIFY(activate(w));
    click(w, "Command3");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The clock is restored before any check, so a failing check cannot leave later tests on the
    // fixed date.
    CD_CICYO::today = [] { return QDate::currentDate(); };

    QVERIFY(!Form::instance<CD_CICYO>());
    QCOMPARE(ZEBOKAMA::SEL_ID, 0);
    // Expects one play counted under "2001" and under 総合 for album 2.
    QCOMPARE(s.query(QStringLiteral("SELECT 日付ID, 合計 FROM 視聴合計 WHERE アルバムID = 2 ORDER BY 日付ID")),
             (QList<QVariantList>{{"2001", 1}, {QStringLiteral("総合"), 1}}));
}

NUPIA_TEST_MAIN(Test_cd_touro)
#include "tst_cd_touro.moc"
