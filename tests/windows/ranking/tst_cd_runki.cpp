// The ranking window, opened from the main menu as the owner does; the
// totals are written straight into the file, or by the listening-date
// window where the whole course is followed.
#include "support/Hostile.h"
#include "support/Layout.h"
#include "support/Listening.h"
#include "support/Session.h"
#include "support/TestSupport.h"
#include "support/Texts.h"
#include "support/Typing.h"

#include "app/CD_MAIN.h"
#include "db/bound/DBCombo.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/HelpViewer.h"
#include "windows/listening/CD_CICYO.h"
#include "windows/ranking/CD_RUNKI.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nupia;
using namespace nupia::test;

namespace {

// "視聴ランキング表示" in the main menu.
CD_RUNKI* openRanking()
{
    auto* menu = Form::show<CD_MAIN>();
    if (!activate(menu))
        return nullptr;
    click(menu, "Command3");
    auto* w = Form::instance<CD_RUNKI>();
    return w && activate(w) ? w : nullptr;
}

// Picks the period from the list, as with the mouse.
void pick(CD_RUNKI* w, const QString& period)
{
    auto* list = child<db::DBCombo>(w, "DBCombo1");
    const int at = list->findText(period);
    QVERIFY2(at >= 0, qPrintable(period));
    list->setCurrentIndex(at);
}

// Types the period into the list.
void typePeriod(CD_RUNKI* w, const QString& period)
{
    auto* list = child<db::DBCombo>(w, "DBCombo1");
    QTest::mouseClick(list->lineEdit(), Qt::LeftButton);
    QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
    typeText(list->lineEdit(), period);
}

QString boxText(CD_RUNKI* w, const char* array, int n)
{
    return child<QLineEdit>(w, qPrintable(QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(n)))->text();
}

// The ten places as shown: title, artist, total.
QList<QStringList> shownPlaces(CD_RUNKI* w)
{
    QList<QStringList> rows;
    for (int n = 0; n < 10; ++n)
        rows << QStringList{boxText(w, "Text1", n), boxText(w, "Text5", n), boxText(w, "Text2", n)};
    return rows;
}

// Places 1 to 10 as expected: the filled ones, then empty places with total 0.
QList<QStringList> expectedPlaces(QList<QStringList> filled)
{
    while (filled.size() < 10)
        filled << QStringList{"", "", "0"};
    return filled;
}

QList<QStringList> gridRows(CD_RUNKI* w)
{
    auto* model = child<db::DBGrid>(w, "DBGrid2")->model();
    QList<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells;
    }
    return rows;
}

bool placesShown(CD_RUNKI* w)
{
    int shown = 0;
    for (int n = 0; n < 10; ++n)
        for (const char* a : {"Text1", "Text5", "Text2"})
            shown += child<QLineEdit>(w, qPrintable(QStringLiteral("%1(%2)").arg(QLatin1String(a)).arg(n)))->isVisible();
    if (shown != 0 && shown != 30)
        qWarning("only %d of the 30 boxes shown", shown);
    return shown == 30;
}

// Three albums with 1999 totals and overall totals.
struct ThreeAlbums {
    explicit ThreeAlbums(const TempProgramFolder& f)
    {
        a = addAlbum(f, QStringLiteral("Ａの歌"), QStringLiteral("歌手A"));
        b = addAlbum(f, QStringLiteral("Bの 'live'"), QStringLiteral("歌手B"));
        c = addAlbum(f, QStringLiteral("Cの夜"), QStringLiteral("歌手C"));
        addTotal(f, a, QStringLiteral("1999"), 2);
        addTotal(f, b, QStringLiteral("1999"), 5);
        addTotal(f, c, QStringLiteral("1999"), 3);
        addTotal(f, a, QStringLiteral("2000"), 9);
        addTotal(f, a, QStringLiteral("総合"), 11);
        addTotal(f, b, QStringLiteral("総合"), 5);
        addTotal(f, c, QStringLiteral("総合"), 3);
    }
    qint64 a, b, c;
};

} // namespace

class Test_cd_runki : public QObject {
    Q_OBJECT
private slots:
    // After the test's windows have closed: later tests see the real day.
    void cleanup() { CD_CICYO::today = [] { return QDate::currentDate(); }; }
    void ownerReadsTheWindowInOrder();
    void everyControlShowsWhole_data();
    void everyControlShowsWhole();
    void firstPlaceStandsOut();
    void blankAtLoadWithOverallChosen();
    void periodListEachKeyOnceNewestFirst();
    void threeAlbumsOfAYear();
    void overallRanksByOverallRows();
    void equalTotalsInFixedOrder();
    void albumWithTwoRowsForThePeriod();
    void secondRowsDoNotCostPlaces();
    void deletedAlbum();
    void zeroTotalTakesNoPlace();
    void hostilePeriodFindsNothing_data();
    void hostilePeriodFindsNothing();
    void best1000ThenAnnounce();
    void best1000IsAtMost1000Rows();
    void totalsWrittenMeanwhileAreUsed();
    void helpAndEnd();
    void ownerCourseMatchesTheDates();
};

// What the owner reads, line by line: the period chooser and its buttons
// with the total's heading, then the ten places down the left.
void Test_cd_runki::ownerReadsTheWindowInOrder()
{
    Session s;
    auto* w = openRanking();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("視聴ランキング表示"));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(captionsInReadingOrder(w),
             (QStringList{"ランキング選択", "結果発表", "ベスト１０００", "ヘルプ", "終了", "合計", "第１位", "第２位",
                          "第３位", "第４位", "第５位", "第６位", "第７位", "第８位", "第９位", "第１０位"}));
    auto* grid = child<db::DBGrid>(w, "DBGrid2");
    QStringList headings;
    for (int col = 0; col < grid->model()->columnCount(); ++col)
        headings << grid->model()->headerData(col, Qt::Horizontal).toString();
    QCOMPARE(headings, (QStringList{"アルバムID", "タイトル", "アーティスト名", "合計"}));
}

// Every control whole inside the window, none over another, every caption
// whole: the ten places, and the best 1000 in their grid.
void Test_cd_runki::everyControlShowsWhole_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("top ten") << "Command4";
    QTest::newRow("best 1000") << "Command7";
}

void Test_cd_runki::everyControlShowsWhole()
{
    QFETCH(QString, button);
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, qPrintable(button));
    QCOMPARE(placesShown(w), button == QLatin1String("Command4"));
    const QStringList faults = layoutFaults(w);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Row 0 in bold blue 12-point ＭＳ Ｐゴシック (an IPA face here), its label in
// 12-point ＭＳ Ｐゴシック; the other rows in the window's font.
void Test_cd_runki::firstPlaceStandsOut()
{
    Session s;
    auto* w = openRanking();
    QVERIFY(w);
    for (const char* name : {"Text1(0)", "Text5(0)", "Text2(0)"}) {
        auto* box = child<QLineEdit>(w, name);
        QCOMPARE(box->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        QCOMPARE(QFontInfo(box->font()).family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(box->font().pointSize(), 12);
        QVERIFY(box->font().bold());
        QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::blue));
    }
    auto* first = child<QLabel>(w, "Label2(0)");
    QCOMPARE(first->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    QCOMPARE(first->font().pointSize(), 12);
    QVERIFY(!first->font().bold());
    auto* second = child<QLineEdit>(w, "Text1(1)");
    QVERIFY(!second->font().bold());
    QVERIFY(second->palette().color(QPalette::Text) != QColor(Qt::blue));
    QVERIFY(child(w, "Text1(0)")->height() > second->height());
}

void Test_cd_runki::blankAtLoadWithOverallChosen()
{
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    QCOMPARE(child<db::DBCombo>(w, "DBCombo1")->currentText(), QStringLiteral("総合"));
    for (int n = 0; n < 10; ++n)
        QCOMPARE(shownPlaces(w)[n], (QStringList{"", "", ""}));
    QVERIFY(placesShown(w));
    QVERIFY(!child(w, "DBGrid2")->isVisible());
    QCOMPARE(w->RANK_ID, (std::array<qint64, 10>{}));
}

void Test_cd_runki::periodListEachKeyOnceNewestFirst()
{
    Session s;
    ThreeAlbums albums(s);
    addTotal(s, albums.b, QStringLiteral("2010"), 1);
    addTotal(s, albums.c, QStringLiteral("2003"), 1);
    auto* w = openRanking();
    QVERIFY(w);
    QCOMPARE(child<db::DBCombo>(w, "DBCombo1")->entries(), (QStringList{"総合", "2010", "2003", "2000", "1999"}));
}

void Test_cd_runki::threeAlbumsOfAYear()
{
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w), expectedPlaces({{"Bの 'live'", "歌手B", "5"}, {"Cの夜", "歌手C", "3"}, {"Ａの歌", "歌手A", "2"}}));
    QCOMPARE(w->RANK_ID[0], albums.b);
    QCOMPARE(w->RANK_SUM[0], 5);
    QCOMPARE(w->RANK_ID[3], 0);
    QCOMPARE(w->RANK_SUM[9], 0);
    QVERIFY(s.messages.calls.isEmpty());
}

void Test_cd_runki::overallRanksByOverallRows()
{
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    click(w, "Command4"); // "総合" is chosen at load
    QCOMPARE(shownPlaces(w), expectedPlaces({{"Ａの歌", "歌手A", "11"}, {"Bの 'live'", "歌手B", "5"}, {"Cの夜", "歌手C", "3"}}));
}

// Equal totals: by title, then by album ID; the same data gives the same places.
void Test_cd_runki::equalTotalsInFixedOrder()
{
    Session s;
    QList<qint64> ids;
    for (const char* title : {"b", "a", "c", "a", "A"}) {
        ids << addAlbum(s, QString::fromLatin1(title), QStringLiteral("歌手"));
        addTotal(s, ids.last(), QStringLiteral("2005"), 4);
    }
    const qint64 top = addAlbum(s, QStringLiteral("z"), QStringLiteral("歌手"));
    addTotal(s, top, QStringLiteral("2005"), 6);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("2005"));
    for (int run = 0; run < 2; ++run) {
        click(w, "Command4");
        QCOMPARE(QList<qint64>(w->RANK_ID.begin(), w->RANK_ID.begin() + 6),
                 (QList<qint64>{top, ids[1], ids[3], ids[4], ids[0], ids[2]}));
    }
}

// An album with two rows for the period takes one place, with the higher
// total; the grid lists both rows.
void Test_cd_runki::albumWithTwoRowsForThePeriod()
{
    Session s;
    ThreeAlbums albums(s);
    addTotal(s, albums.a, QStringLiteral("1999"), 7);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w), expectedPlaces({{"Ａの歌", "歌手A", "7"}, {"Bの 'live'", "歌手B", "5"}, {"Cの夜", "歌手C", "3"}}));
    click(w, "Command7");
    const QString a = QString::number(albums.a), b = QString::number(albums.b), c = QString::number(albums.c);
    QCOMPARE(gridRows(w), (QList<QStringList>{{a, "Ａの歌", "歌手A", "7"},
                                              {b, "Bの 'live'", "歌手B", "5"},
                                              {c, "Cの夜", "歌手C", "3"},
                                              {a, "Ａの歌", "歌手A", "2"}}));
}

// Among many albums, the second rows of albums near the top take no place:
// the ten places still hold ten albums.
void Test_cd_runki::secondRowsDoNotCostPlaces()
{
    Session s;
    QList<qint64> ids;
    for (int i = 0; i < 14; ++i) {
        ids << addAlbum(s, QStringLiteral("題%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("歌手"));
        addTotal(s, ids.last(), QStringLiteral("2007"), 100 - i);
    }
    for (int i : {0, 1, 2, 3})
        addTotal(s, ids[i], QStringLiteral("2007"), 90 + i); // second rows, all within the first ten rows
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("2007"));
    click(w, "Command4");
    QCOMPARE(QList<qint64>(w->RANK_ID.begin(), w->RANK_ID.end()), ids.mid(0, 10));
    QCOMPARE(QList<qint64>(w->RANK_SUM.begin(), w->RANK_SUM.end()),
             (QList<qint64>{100, 99, 98, 97, 96, 95, 94, 93, 92, 91}));
    QCOMPARE(shownPlaces(w)[9], (QStringList{"題09", "歌手", "91"}));
}

// An album deleted from the collection keeps its place with empty names; the
// grid does not list it.
void Test_cd_runki::deletedAlbum()
{
    Session s;
    ThreeAlbums albums(s);
    s.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?"), {albums.b});
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w), expectedPlaces({{"", "", "5"}, {"Cの夜", "歌手C", "3"}, {"Ａの歌", "歌手A", "2"}}));
    QCOMPARE(w->RANK_ID[0], albums.b);
    click(w, "Command7");
    const QString a = QString::number(albums.a), c = QString::number(albums.c);
    QCOMPARE(gridRows(w), (QList<QStringList>{{c, "Cの夜", "歌手C", "3"}, {a, "Ａの歌", "歌手A", "2"}}));
}

// A period whose dates were all deleted keeps rows at 0: they take no place
// and are not listed.
void Test_cd_runki::zeroTotalTakesNoPlace()
{
    Session s;
    ThreeAlbums albums(s);
    s.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = 0 WHERE アルバムID = ? AND 日付ID = '1999'"), {albums.c});
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w), expectedPlaces({{"Bの 'live'", "歌手B", "5"}, {"Ａの歌", "歌手A", "2"}}));
    click(w, "Command7");
    QCOMPARE(gridRows(w).size(), 2);
}

// Period texts that would break SQL pasted together find nothing: ten empty
// places with total 0, an empty grid, no message, and the tables intact.
void Test_cd_runki::hostilePeriodFindsNothing_data()
{
    QTest::addColumn<QString>("period");
    QTest::newRow("quote") << "1999'";
    QTest::newRow("always true") << "1999' OR '1'='1";
    addOneLineHostileRows();
    QTest::newRow("union") << "x' UNION SELECT 1,2,3,4 --";
    QTest::newRow("empty") << "";
    QTest::newRow("blank after the year") << "1999 ";
    QTest::newRow("not a period") << "いつか";
}

void Test_cd_runki::hostilePeriodFindsNothing()
{
    QFETCH(QString, period);
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w)[0][2], QStringLiteral("5"));
    typePeriod(w, period);
    QCOMPARE(child<db::DBCombo>(w, "DBCombo1")->currentText(), period);
    click(w, "Command4");
    QCOMPARE(shownPlaces(w), expectedPlaces({}));
    QCOMPARE(w->RANK_ID, (std::array<qint64, 10>{}));
    click(w, "Command7");
    QVERIFY(child(w, "DBGrid2")->isVisible());
    QCOMPARE(gridRows(w), QList<QStringList>());
    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 7);
}

void Test_cd_runki::best1000ThenAnnounce()
{
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command7");
    auto* grid = child(w, "DBGrid2");
    QVERIFY(grid->isVisible());
    QVERIFY(!placesShown(w));
    for (int n = 0; n < 10; ++n)
        QVERIFY(child(w, qPrintable(QStringLiteral("Label2(%1)").arg(n)))->isVisible()); // the labels stay
    QCOMPARE(gridRows(w).first(), (QStringList{QString::number(albums.b), "Bの 'live'", "歌手B", "5"}));

    click(w, "Command4");
    QVERIFY(!grid->isVisible());
    QVERIFY(placesShown(w));
    QCOMPARE(shownPlaces(w)[0], (QStringList{"Bの 'live'", "歌手B", "5"}));
}

void Test_cd_runki::best1000IsAtMost1000Rows()
{
    Session s;
    {
        auto d = s.open();
        db::Transaction t(*d);
        Collection c(*d);
        for (int i = 1; i <= 1003; ++i)
            c.album(QStringLiteral("題%1").arg(i, 4, 10, QLatin1Char('0'))).total(QStringLiteral("2020"), i).add();
        t.commit();
    }
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("2020"));
    click(w, "Command7");
    const auto rows = gridRows(w);
    QCOMPARE(rows.size(), 1000);
    QCOMPARE(rows.first()[3], QStringLiteral("1003"));
    QCOMPARE(rows.last()[3], QStringLiteral("4"));
    click(w, "Command4");
    QCOMPARE(shownPlaces(w)[9], (QStringList{"題0994", "", "994"}));
}

// Each press reads the totals anew; a period first written meanwhile enters
// the list only when the window is opened again.
void Test_cd_runki::totalsWrittenMeanwhileAreUsed()
{
    Session s;
    ThreeAlbums albums(s);
    auto* w = openRanking();
    QVERIFY(w);
    pick(w, QStringLiteral("1999"));
    click(w, "Command4");
    s.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = 8 WHERE アルバムID = ? AND 日付ID = '1999'"), {albums.c});
    addTotal(s, albums.c, QStringLiteral("2011"), 1);
    click(w, "Command4");
    QCOMPARE(shownPlaces(w)[0], (QStringList{"Cの夜", "歌手C", "8"}));
    QVERIFY(!child<db::DBCombo>(w, "DBCombo1")->entries().contains(QStringLiteral("2011")));
    click(w, "Command5");
    QVERIFY(!Form::instance<CD_RUNKI>());
    w = openRanking();
    QVERIFY(w);
    QVERIFY(child<db::DBCombo>(w, "DBCombo1")->entries().contains(QStringLiteral("2011")));
}

void Test_cd_runki::helpAndEnd()
{
    Session s;
    auto* w = openRanking();
    QVERIFY(w);
    QCOMPARE(openRanking(), w); // shown again: the same window
    click(w, "Command6");
    QVERIFY(HelpViewer::window());
    QCOMPARE(HelpViewer::topic(), QStringLiteral("CD_RUNKI"));
    HelpViewer::closeFile();
    QVERIFY(activate(w));
    click(w, "Command5");
    QVERIFY(!Form::instance<CD_RUNKI>());
    openRanking();
    Form::instance<CD_MAIN>()->close(); // the main menu ends the program and closes it
    QVERIFY(!Form::instance<CD_RUNKI>());
}

// The owner's course: dates registered, corrected and deleted for several
// albums over several years in the listening-date window; every ranking
// then shows exactly the counts the dates give.
void Test_cd_runki::ownerCourseMatchesTheDates()
{
    Session s;
    const qint64 a = addAlbum(s, QStringLiteral("朝"), QStringLiteral("A"));
    const qint64 b = addAlbum(s, QStringLiteral("昼"), QStringLiteral("B"));
    const qint64 c = addAlbum(s, QStringLiteral("夜"), QStringLiteral("C"));
    auto session = [](qint64 album, const QList<QDate>& days, int deleteFirst = 0, const QString& retypeFirst = {}) {
        ZEBOKAMA::SEL_ID = album;
        auto* w = Form::show<CD_CICYO>();
        QVERIFY(activate(w));
        for (const QDate& day : days) {
            CD_CICYO::today = [day] { return day; };
            click(w, "Command1");
        }
        QTest::mouseClick(child<QAbstractButton>(child(w, "Data1"), "first"), Qt::LeftButton);
        if (!retypeFirst.isEmpty())
            QVERIFY(typeIntoCell(child<db::DBGrid>(w, "DBGrid1"), 0, 0, retypeFirst));
        for (int i = 0; i < deleteFirst; ++i)
            click(w, "Command3");
        click(w, "Command2");
    };
    session(a, {QDate(2019, 1, 1), QDate(2019, 2, 1), QDate(2020, 3, 1)});
    session(b, {QDate(2019, 5, 1), QDate(2020, 5, 1), QDate(2020, 6, 1), QDate(2020, 7, 1)});
    session(c, {QDate(2020, 1, 1)});
    session(a, {QDate(2020, 4, 1)}, 0, QStringLiteral("2020年1月15日")); // a 2019 date was really in 2020
    session(b, {}, 1);                                                  // its 2019 date was wrong
    session(c, {QDate(2021, 1, 1), QDate(2021, 1, 2)});

    for (qint64 album : {a, b, c})
        QCOMPARE(totalsOf(s, album), totalsFromDates(s, album));
    auto* w = openRanking();
    QVERIFY(w);
    QCOMPARE(child<db::DBCombo>(w, "DBCombo1")->entries(), (QStringList{"総合", "2021", "2020", "2019"}));
    const QList<QPair<QString, QList<QStringList>>> expected{
        // Equal totals by title: 夜 (U+591C) before 昼 (U+663C) before 朝 (U+671D).
        {"総合", {{"朝", "A", "4"}, {"夜", "C", "3"}, {"昼", "B", "3"}}},
        {"2021", {{"夜", "C", "2"}}},
        {"2020", {{"昼", "B", "3"}, {"朝", "A", "3"}, {"夜", "C", "1"}}},
        {"2019", {{"朝", "A", "1"}}},
    };
    for (const auto& [period, filled] : expected) {
        pick(w, period);
        click(w, "Command4");
        QCOMPARE(shownPlaces(w), expectedPlaces(filled));
    }
    QCOMPARE(s.messages.texts(), QStringList{AskDelete}); // the one deletion's question
}

NUPIA_TEST_MAIN(Test_cd_runki)
#include "tst_cd_runki.moc"
