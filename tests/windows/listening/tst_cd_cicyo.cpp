// The listening-date window, shown as the browse window shows it: the album
// handed over in the application state, then the window. Every check of what
// was stored reads the database file itself.
#include "support/Hostile.h"
#include "support/Layout.h"
#include "support/Listening.h"
#include "support/Session.h"
#include "support/TestSupport.h"
#include "support/Texts.h"
#include "support/Typing.h"

#include <QLineEdit>

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/HelpViewer.h"
#include "windows/listening/CD_CICYO.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace nupia;
using namespace nupia::test;

namespace {

// The title holds a single quote and the artist mixes scripts with a space; the header tests
// expect both back exactly as given.
const QString Title = QStringLiteral("風の歌 'live'");
const QString Artist = QStringLiteral("かぜ Band");

// What the browse window does for its "視聴日登録".
CD_CICYO* showListening(qint64 album, const QString& title = Title, const QString& artist = Artist)
{
    // The album is put in the application state before the window is shown, because the window
    // takes its album from there when it loads; albumFixedAtLoad shows that later changes to these
    // values do not move an open window.
    ZEBOKAMA::SEL_ID = album;
    ZEBOKAMA::SEL_TITLE = title;
    ZEBOKAMA::SEL_ARTIST = artist;
    // While the window is open, a second show returns that same window (albumFixedAtLoad compares
    // the two); if activation fails, the helper returns null so the caller's QVERIFY stops the
    // test.
    auto* w = Form::show<CD_CICYO>();
    return activate(w) ? w : nullptr;
}

void registerOn(CD_CICYO* w, const QDate& day)
{
    // Command1 registers on whatever today returns, so the day is fixed here; cleanup puts back
    // the real date after each test.
    CD_CICYO::today = [day] { return day; };
    click(w, "Command1");
}

db::DataSource* dataOf(CD_CICYO* w)
{
    return child<db::DataSource>(w, "Data1");
}

db::DBGrid* gridOf(CD_CICYO* w)
{
    return child<db::DBGrid>(w, "DBGrid1");
}

// Returns the stored ISO field of the current row, for example "1999-11-27", not the long form the
// grid shows; it is empty when the source has no current row.
QString currentDate(CD_CICYO* w)
{
    auto* source = dataOf(w);
    return source->hasCurrent() ? source->field(QStringLiteral("日付")).toString() : QString();
}

// The dates the grid lists, as shown.
QStringList shownDates(CD_CICYO* w)
{
    // Reads column 0 of each model row as displayed, so these are long-form texts such as
    // "1999年11月27日".
    QStringList dates;
    auto* model = gridOf(w)->model();
    for (int r = 0; r < model->rowCount(); ++r)
        dates << model->index(r, 0).data().toString();
    return dates;
}

void navigate(CD_CICYO* w, const char* arrow)
{
    // The navigator's buttons are children of Data1 named by their arrow: "first", "next" and
    // "last".
    QTest::mouseClick(child<QAbstractButton>(child(w, "Data1"), arrow), Qt::LeftButton);
}

// Steps with the navigator from the first date to the given one.
bool goTo(CD_CICYO* w, const QString& isoDate)
{
    // The loop checks count + 1 times, so with three rows it compares at rows 0, 1 and 2 and then
    // once more before giving up; false means the date was never current.
    navigate(w, "first");
    for (int i = 0; i <= dataOf(w)->count(); ++i) {
        if (currentDate(w) == isoDate)
            return true;
        navigate(w, "next");
    }
    return false;
}

QString memoShown(CD_CICYO* w)
{
    return child<QPlainTextEdit>(w, "Text1")->toPlainText();
}

void typeMemo(CD_CICYO* w, const QString& text)
{
    // The click gives the memo box focus, Ctrl+A and Delete clear what it showed, and only then is
    // the new text typed.
    auto* memo = child<QPlainTextEdit>(w, "Text1");
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);
    typeText(memo, text);
}

// The three ways the window is closed.
void closeBy(CD_CICYO* w, const QString& how)
{
    // "終了" clicks Command2, "close box" closes the window as its title-bar button would, and
    // anything else unloads the form by name.
    if (how == QLatin1String("終了"))
        click(w, "Command2");
    else if (how == QLatin1String("close box"))
        w->close();
    else
        Form::unload(QStringLiteral("CD_CICYO")); // the browse window closing it
}

} // namespace

// Each test builds its own Session and album, so none depends on rows left by another.
class Test_cd_cicyo : public QObject {
    Q_OBJECT
private slots:
    // After the test's windows have closed: later tests see the real day.
    void cleanup() { CD_CICYO::today = [] { return QDate::currentDate(); }; }
    void ownerReadsTheWindowInOrder();
    void everyControlShowsWhole_data();
    void everyControlShowsWhole();
    void headerShowsHandedOverAlbum();
    void emptyAlbumShowsNothingAndWritesNoTotals();
    void datesInDateOrderFirstCurrent();
    void datesInLongFormWhateverTheLocale_data();
    void datesInLongFormWhateverTheLocale();
    void registerOnGivenDay();
    void addCountAndFailedRegistration();
    void registeringTwiceOnOneDayGivesTwoRows();
    void dateTypedIntoGrid_data();
    void dateTypedIntoGrid();
    void invalidDateIsRefused_data();
    void invalidDateIsRefused();
    void dateCorrectedOnRowNotCurrent();
    void memoStoredAndCancelled();
    void deleteDate_data();
    void deleteDate();
    void deleteOnlyDateLeavesEmptyList();
    void deletingLastDateKeepsZeroTotals();
    void totalsOverOpeningsAndClosings();
    void everyCloseRecounts_data();
    void everyCloseRecounts();
    void albumFixedAtLoad();
    void helpOpensTopic();
};

// What the owner reads, line by line: each caption beside what it names
// (the handed-over album's ID, title and artist), the buttons under the memo.
void Test_cd_cicyo::ownerReadsTheWindowInOrder()
{
    Session s;
    const qint64 album = addAlbum(s, Title, Artist);
    auto* w = showListening(album);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("視聴日登録"));
    // The captions and values in reading order: each caption is followed by the handed-over value,
    // and the date caption is followed by the help button before the memo and the command buttons.
    QCOMPARE(captionsInReadingOrder(w),
             (QStringList{QStringLiteral("アルバムID"), QString::number(album), QStringLiteral("タイトル"), Title,
                          QStringLiteral("アーティスト名"), Artist, QStringLiteral("日付"), QStringLiteral("ヘルプ"),
                          QStringLiteral("メモ"), QStringLiteral("視聴日登録"), QStringLiteral("メモ取消"),
                          QStringLiteral("削除"), QStringLiteral("終了")}));
    // The grid has a single column headed "日付", and the navigator carries a label with the same
    // caption.
    QCOMPARE(gridOf(w)->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("日付"));
    QCOMPARE(gridOf(w)->model()->columnCount(), 1);
    QVERIFY(child(w, "Data1")->findChild<QLabel*>());
    QCOMPARE(child(w, "Data1")->findChild<QLabel*>()->text(), QStringLiteral("日付"));
    // The window offers no maximize button.
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
}

// Every control whole inside the window, none over another, every caption
// whole: with no date and with dates the grid scrolls through.
void Test_cd_cicyo::everyControlShowsWhole_data()
{
    // 0 checks the layout with an empty grid; 12 gives more rows than the grid shows, so it
    // scrolls.
    QTest::addColumn<int>("dates");
    QTest::newRow("no date yet") << 0;
    QTest::newRow("more dates than the grid shows") << 12;
}

void Test_cd_cicyo::everyControlShowsWhole()
{
    QFETCH(int, dates);
    Session s;
    const qint64 album = addAlbum(s, Title, Artist);
    // Dates one day apart from 2001-01-01, so d = 11 gives 2001-01-12.
    for (int d = 0; d < dates; ++d)
        addDate(s, album, QDate(2001, 1, 1).addDays(d).toString(Qt::ISODate));
    auto* w = showListening(album);
    QVERIFY(w);
    QCOMPARE(dataOf(w)->count(), dates);
    // layoutFaults returns one line per overlap or cut-off control; all of them are printed if any
    // are found.
    const QStringList faults = layoutFaults(w);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void Test_cd_cicyo::headerShowsHandedOverAlbum()
{
    Session s;
    const qint64 album = addAlbum(s, Title, Artist);
    auto* w = showListening(album);
    QVERIFY(w);
    // Label4(0) to Label4(2) hold the ID, title and artist handed over, and ADD_CNT starts at 0.
    QCOMPARE(child<QLabel>(w, "Label4(0)")->text(), QString::number(album));
    QCOMPARE(child<QLabel>(w, "Label4(1)")->text(), Title);
    QCOMPARE(child<QLabel>(w, "Label4(2)")->text(), Artist);
    QCOMPARE(w->albumId(), album);
    QCOMPARE(w->ADD_CNT, 0);
}

// An album without listening dates: empty grid and memo; closing writes no totals.
void Test_cd_cicyo::emptyAlbumShowsNothingAndWritesNoTotals()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    // Another album has a date, so the empty grid shows that rows are chosen by album and not
    // simply all rows of the table.
    addDate(s, addAlbum(s, QStringLiteral("別")), QStringLiteral("1999-01-01"));
    auto* w = showListening(album);
    QVERIFY(w);
    QCOMPARE(shownDates(w), QStringList());
    QCOMPARE(memoShown(w), QString());
    click(w, "Command2");
    QVERIFY(!Form::instance<CD_CICYO>());
    // Closing an album that has no dates creates no rows in 視聴合計 and shows no message.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 0);
    QVERIFY(s.messages.calls.isEmpty());
}

void Test_cd_cicyo::datesInDateOrderFirstCurrent()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    // Dates are added out of order with another album's date in between; the grid must list only
    // this album's dates, sorted by date.
    addDate(s, album, QStringLiteral("2001-03-04"), QStringLiteral("三回目"));
    addDate(s, album, QStringLiteral("1999-11-27"), QStringLiteral("初めて"));
    addDate(s, addAlbum(s, QStringLiteral("別")), QStringLiteral("2000-01-01"));
    addDate(s, album, QStringLiteral("2000-02-29"));
    auto* w = showListening(album);
    QVERIFY(w);
    // The long form has no leading zeros, so 2000-02-29 shows as 2000年2月29日; the first row is
    // current and its memo is shown.
    QCOMPARE(shownDates(w), (QStringList{"1999年11月27日", "2000年2月29日", "2001年3月4日"}));
    QCOMPARE(currentDate(w), QStringLiteral("1999-11-27"));
    QCOMPARE(gridOf(w)->currentIndex().row(), 0);
    QCOMPARE(memoShown(w), QStringLiteral("初めて"));
    navigate(w, "last");
    QCOMPARE(gridOf(w)->currentIndex().row(), 2);
    QCOMPARE(memoShown(w), QStringLiteral("三回目"));
}

void Test_cd_cicyo::datesInLongFormWhateverTheLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan);
    QTest::newRow("English (US)") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("Arabic (Egypt)") << QLocale(QLocale::Arabic, QLocale::Egypt);
}

void Test_cd_cicyo::datesInLongFormWhateverTheLocale()
{
    QFETCH(QLocale, locale);
    // The default locale is saved and set back at the end, so later tests format with the usual
    // one.
    const QLocale before;
    QLocale::setDefault(locale);
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-11-27"));
    auto* w = showListening(album);
    QVERIFY(w);
    registerOn(w, QDate(2000, 1, 5));
    // Under every locale the grid and DAY_LONG use the Japanese long form and the stored date
    // stays ISO.
    QCOMPARE(shownDates(w), (QStringList{"1999年11月27日", "2000年1月5日"}));
    QCOMPARE(w->DAY_LONG, QStringLiteral("2000年1月5日"));
    // Each row from datesOf starts with the ISO date and its period key, here "2000-01-05" and
    // "2000".
    QCOMPARE(datesOf(s, album).last().mid(0, 2), (QStringList{"2000-01-05", "2000"}));
    QLocale::setDefault(before);
}

// Registering on 27 November 1999: date, album, period key and an empty memo
// are stored; the new row is current and the memo box has the focus.
void Test_cd_cicyo::registerOnGivenDay()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("2001-01-01"), QStringLiteral("前の日"));
    auto* w = showListening(album);
    QVERIFY(w);
    registerOn(w, QDate(1999, 11, 27));

    // The newest row by ID is the one just registered; typeof checks how SQLite stored each value:
    // the date as text, the album ID as an integer and the period key as the text "1999".
    const auto stored = s.query(QStringLiteral("SELECT 日付, typeof(日付), アルバムID, typeof(アルバムID), 日付ID, typeof(日付ID), "
                                               "ifnull(メモ, '') FROM 視聴日 ORDER BY ID DESC LIMIT 1"));
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0], (QVariantList{"1999-11-27", "text", album, "integer", "1999", "text", ""}));
    QCOMPARE(currentDate(w), QStringLiteral("1999-11-27"));
    QCOMPARE(gridOf(w)->currentIndex().row(), 1); // added at the end until the window is opened again
    QCOMPARE(memoShown(w), QString());
    // After registering, the new row is current with an empty memo and the memo box has the focus,
    // so typing goes straight into its memo.
    QVERIFY(child(w, "Text1")->hasFocus());
    QCOMPARE(w->ADD_CNT, 1);
    QCOMPARE(w->DAY_LONG, QStringLiteral("1999年11月27日"));
    QVERIFY(s.messages.calls.isEmpty());

    // A memo with a line break and quotes is stored exactly as typed when the window closes;
    // datesOf lists the 1999 row before the 2001 row although it was added later.
    typeMemo(w, QStringLiteral("初めて聴いた\n'良い'"));
    click(w, "Command2");
    QCOMPARE(datesOf(s, album), (QList<QStringList>{{"1999-11-27", "1999", "初めて聴いた\n'良い'"},
                                                    {"2001-01-01", "2001", "前の日"}}));
}

// ADD_CNT: 0 at load, one more for each registration, 0 after a failed one.
void Test_cd_cicyo::addCountAndFailedRegistration()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    auto* w = showListening(album);
    QVERIFY(w);
    registerOn(w, QDate(2000, 5, 1));
    registerOn(w, QDate(2000, 5, 2));
    QCOMPARE(w->ADD_CNT, 2);

    // The trigger aborts every insert into 視聴日, so the next registration fails inside the
    // database.
    s.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 視聴日 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    registerOn(w, QDate(2000, 5, 3));
    // The failed registration resets ADD_CNT to 0 without a message, leaves two rows, and keeps
    // 2000-05-02 current.
    QCOMPARE(w->ADD_CNT, 0);
    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(dataOf(w)->count(), 2);
    QCOMPARE(currentDate(w), QStringLiteral("2000-05-02"));
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 2); // no half-made row stays

    s.exec(QStringLiteral("DROP TRIGGER refuse"));
    // With the trigger gone, registering works again and ADD_CNT counts up from 0, giving 1.
    registerOn(w, QDate(2000, 5, 4));
    QCOMPARE(w->ADD_CNT, 1);
    QCOMPARE(currentDate(w), QStringLiteral("2000-05-04"));
    click(w, "Command2");
    // The totals count all three stored 2000 dates, not ADD_CNT: 2000 is 3 and 総合 is 3.
    QCOMPARE(totalsOf(s, album), (Totals{{"2000", 3}, {"総合", 3}}));
}

void Test_cd_cicyo::registeringTwiceOnOneDayGivesTwoRows()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    auto* w = showListening(album);
    QVERIFY(w);
    // Nothing stops two rows on one day: both are listed and both count, so 2002 totals 2.
    registerOn(w, QDate(2002, 2, 2));
    registerOn(w, QDate(2002, 2, 2));
    QCOMPARE(shownDates(w), (QStringList{"2002年2月2日", "2002年2月2日"}));
    click(w, "Command2");
    QCOMPARE(datesOf(s, album).size(), 2);
    QCOMPARE(totalsOf(s, album), (Totals{{"2002", 2}, {"総合", 2}}));
}

// A date typed into the grid in one of the accepted forms is stored with its
// own period key; the grid shows it in the long form.
void Test_cd_cicyo::dateTypedIntoGrid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // The accepted forms: long form, slashes, ISO, full-width digits, a leap day, and a date with
    // blanks around it, which are dropped.
    QTest::newRow("long form") << "2000年1月5日" << "2000-01-05" << "2000年1月5日";
    QTest::newRow("slashes") << "2000/1/5" << "2000-01-05" << "2000年1月5日";
    QTest::newRow("ISO") << "2000-01-05" << "2000-01-05" << "2000年1月5日";
    QTest::newRow("full-width digits") << "２０００年１２月３１日" << "2000-12-31" << "2000年12月31日";
    QTest::newRow("leap day") << "2004/02/29" << "2004-02-29" << "2004年2月29日";
    QTest::newRow("same year, blanks around") << " 1999/12/31 " << "1999-12-31" << "1999年12月31日";
}

// The date of the current row corrected in the grid; "終了" stores it with
// the period key of its new year before the totals are recounted.
void Test_cd_cicyo::dateTypedIntoGrid()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-11-27"), QStringLiteral("メモ"));
    auto* w = showListening(album);
    QVERIFY(w);
    // The first closing writes totals for 1999, so the final check proves the recount moves the
    // date to its new year.
    w->close(); // the first closing makes the totals of 1999
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 1}, {"総合", 1}}));
    w = showListening(album);
    QVERIFY(w);
    auto* grid = gridOf(w);
    clickCell(grid, 0, 0);
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 opens the cell editor, which shows the long form, and Escape leaves it without a change
    // before the real edit.
    QTRY_VERIFY(openCellEditor(grid));
    auto* editor = openCellEditor(grid);
    QCOMPARE(editor->text(), QStringLiteral("1999年11月27日")); // edited in the form it is shown in
    QTest::keyClick(editor, Qt::Key_Escape);

    QVERIFY(typeIntoCell(grid, 0, 0, typed));
    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(shownDates(w), QStringList{shown});
    click(w, "Command2");
    // The period key is the first four characters of the stored date, so "2004-02-29" gets "2004".
    QCOMPARE(datesOf(s, album), (QList<QStringList>{{stored, stored.left(4), "メモ"}}));
    // totalsFromDates counts the stored dates directly, so the written totals must agree with the
    // rows.
    QCOMPARE(totalsOf(s, album), totalsFromDates(s, album));
}

// Anything that is no calendar date is refused with a message, and the row
// keeps its stored date.
void Test_cd_cicyo::invalidDateIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    // Each row is refused: a day missing from the calendar, month 13, words, a two-digit year, a
    // time of day, an emptied cell, and a date followed by SQL; addOneLineHostileRows then adds
    // the shared one-line rows from the Hostile support.
    QTest::newRow("a day the calendar lacks") << "2023/2/29";
    QTest::newRow("thirteenth month") << "1999年13月1日";
    QTest::newRow("words") << "いつか";
    QTest::newRow("two-digit year") << "99/11/27";
    QTest::newRow("time of day") << "1999-11-27 10:00";
    QTest::newRow("emptied") << "";
    QTest::newRow("a date, then SQL") << "1999-11-27'); DROP TABLE 視聴日; --";
    addOneLineHostileRows();
}

void Test_cd_cicyo::invalidDateIsRefused()
{
    QFETCH(QString, typed);
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-11-27"));
    auto* w = showListening(album);
    QVERIFY(w);
    // Exactly one message, with invalidDate's text for what was typed, the error caption and the
    // exclamation icon.
    QVERIFY(typeIntoCell(gridOf(w), 0, 0, typed));
    QCOMPARE(s.messages.calls.size(), 1);
    QCOMPARE(s.messages.calls[0].text, invalidDate(typed));
    QCOMPARE(s.messages.calls[0].caption, QStringLiteral("エラー"));
    QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
    QCOMPARE(shownDates(w), QStringList{"1999年11月27日"});
    // Leaving the row and closing must neither store the refused text nor show a second message;
    // the row keeps 1999-11-27 with an empty memo.
    navigate(w, "last");
    click(w, "Command2");
    QCOMPARE(datesOf(s, album), (QList<QStringList>{{"1999-11-27", "1999", ""}}));
    QCOMPARE(s.messages.calls.size(), 1);
}

// A date corrected on a row that is not current at closing is counted in its
// new year all the same: the key follows the date whenever the row is stored.
void Test_cd_cicyo::dateCorrectedOnRowNotCurrent()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-03-01"));
    addDate(s, album, QStringLiteral("1999-06-01"));
    addDate(s, album, QStringLiteral("2000-01-01"));
    auto* w = showListening(album);
    QVERIFY(w);
    w->close();
    // Totals after the first closing: two dates in 1999 and one in 2000.
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 2}, {"2000", 1}, {"総合", 3}}));

    w = showListening(album);
    QVERIFY(w);
    QCOMPARE(currentDate(w), QStringLiteral("1999-03-01"));
    // The first row, 1999-03-01, is changed to 2001/3/1 while it is current.
    QVERIFY(typeIntoCell(gridOf(w), 0, 0, QStringLiteral("2001/3/1")));
    navigate(w, "last"); // leaving the row stores it
    QCOMPARE(datesOf(s, album), (QList<QStringList>{{"1999-06-01", "1999", ""},
                                                    {"2000-01-01", "2000", ""},
                                                    {"2001-03-01", "2001", ""}}));
    // "last" lands on 2000-01-01 because the edited row stays at the top of the grid until the
    // window is opened again.
    QCOMPARE(currentDate(w), QStringLiteral("2000-01-01"));
    click(w, "Command2");
    // The moved date leaves 1999 with 1 and adds 2001 with 1; the overall total stays 3.
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 1}, {"2000", 1}, {"2001", 1}, {"総合", 3}}));
    QVERIFY(s.messages.calls.isEmpty());
}

void Test_cd_cicyo::memoStoredAndCancelled()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("2000-01-01"), QStringLiteral("元のメモ"));
    addDate(s, album, QStringLiteral("2000-02-01"));
    auto* w = showListening(album);
    QVERIFY(w);
    typeMemo(w, QStringLiteral("取り消すメモ"));
    // Command6 puts back the stored memo of the current row, and the database still holds the
    // original.
    click(w, "Command6");
    QCOMPARE(memoShown(w), QStringLiteral("元のメモ"));
    QCOMPARE(datesOf(s, album)[0][2], QStringLiteral("元のメモ"));

    typeMemo(w, QStringLiteral("書き直した \"メモ\""));
    // Moving to the next row stores the rewritten memo of the row it leaves; the next row's memo
    // is empty.
    navigate(w, "next");
    QCOMPARE(datesOf(s, album)[0][2], QStringLiteral("書き直した \"メモ\""));
    QCOMPARE(memoShown(w), QString());
    typeMemo(w, QStringLiteral("閉じる前"));
    // Closing stores the memo typed on the current row; double quotes are kept exactly as typed.
    w->close();
    QCOMPARE(datesOf(s, album), (QList<QStringList>{{"2000-01-01", "2000", "書き直した \"メモ\""},
                                                    {"2000-02-01", "2000", "閉じる前"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

void Test_cd_cicyo::deleteDate_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("current");
    // The three dates every row starts from; answering No must leave all three, with the chosen
    // row still current.
    const QStringList all{"1999-01-01", "2000-01-01", "2001-01-01"};
    QTest::newRow("No changes nothing") << "2000-01-01" << QMessageBox::No << all << "2000-01-01";
    QTest::newRow("the first; the next becomes current")
        << "1999-01-01" << QMessageBox::Yes << QStringList{"2000-01-01", "2001-01-01"} << "2000-01-01";
    QTest::newRow("one in the middle") << "2000-01-01" << QMessageBox::Yes << QStringList{"1999-01-01", "2001-01-01"}
                                       << "2001-01-01";
    QTest::newRow("the last; the new last becomes current")
        << "2001-01-01" << QMessageBox::Yes << QStringList{"1999-01-01", "2000-01-01"} << "2000-01-01";
}

void Test_cd_cicyo::deleteDate()
{
    QFETCH(QString, at);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QStringList, left);
    QFETCH(QString, current);
    Session s;
    const qint64 album = addAlbum(s, Title);
    // Each memo is "メモ " plus its date, so the memo shown names the row that is current.
    for (const char* d : {"1999-01-01", "2000-01-01", "2001-01-01"})
        addDate(s, album, QString::fromLatin1(d), QStringLiteral("メモ ") + QString::fromLatin1(d));
    auto* w = showListening(album);
    QVERIFY(w);
    QVERIFY(goTo(w, at));
    // The queued answer is taken by the delete question.
    s.messages.answers << answer;
    click(w, "Command3");
    QCOMPARE(s.messages.calls.size(), 1);
    QCOMPARE(s.messages.calls[0].text, AskDelete);
    QCOMPARE(s.messages.calls[0].caption, AskDeleteCaption);
    QCOMPARE(s.messages.calls[0].icon, msg::Icon::Question);
    // Deleting always asks first, with Yes and No buttons and the question icon.
    QCOMPARE(s.messages.calls[0].buttons, QMessageBox::Yes | QMessageBox::No);

    QStringList stored;
    for (const QStringList& row : datesOf(s, album))
        stored << row[0];
    QCOMPARE(stored, left);
    QCOMPARE(dataOf(w)->count(), left.size());
    QCOMPARE(currentDate(w), current);
    QCOMPARE(memoShown(w), QStringLiteral("メモ ") + current);
    // The grid's current row is where the current date stands among those left; deleting the
    // middle row leaves 2001-01-01 current at row 1.
    QCOMPARE(gridOf(w)->currentIndex().row(), left.indexOf(current));
}

// Deleting the only date empties the list; deleting again asks and then
// does nothing, without a message.
void Test_cd_cicyo::deleteOnlyDateLeavesEmptyList()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-01-01"), QStringLiteral("唯一"));
    auto* w = showListening(album);
    QVERIFY(w);
    // With no answer queued, the first click still deletes the date, as the checks after it
    // require.
    click(w, "Command3");
    QCOMPARE(shownDates(w), QStringList());
    QCOMPARE(memoShown(w), QString());
    QVERIFY(datesOf(s, album).isEmpty());
    // On the empty list Command3 asks again but nothing else happens: two questions in all.
    click(w, "Command3");
    QCOMPARE(s.messages.texts(), (QStringList{AskDelete, AskDelete}));
}

// The album's last date deleted: its totals stay, at 0.
void Test_cd_cicyo::deletingLastDateKeepsZeroTotals()
{
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-01-01"));
    auto* w = showListening(album);
    QVERIFY(w);
    // The first closing writes totals for 1999, so the deletion below has totals to lower.
    w->close();
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 1}, {"総合", 1}}));
    w = showListening(album);
    QVERIFY(w);
    click(w, "Command3");
    click(w, "Command2");
    // Deleting the only date keeps the totals rows and sets them to 0 instead of removing them.
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 0}, {"総合", 0}}));
}

// Openings and closings over three years. After every closing the totals
// are what the dates say.
void Test_cd_cicyo::totalsOverOpeningsAndClosings()
{
    // One step is one opening of the window, its actions and one closing, after which the totals
    // must be what the step states.
    struct Step {
        const char* what;
        QStringList actions; // "+date" registers on that day, "-date" deletes it, "@date" makes it current
        Totals totals;
    };
    // Steps run in order on one album, each building on the rows left before it; for example,
    // moving the 2000 date to 2001/7/1 drops 2000 to 0 but keeps it, raises 2001 from 3 to 4, and
    // leaves 総合 at 5.
    const Step steps[] = {
        {"first date, 1999", {"+1999-11-27"}, {{"1999", 1}, {"総合", 1}}},
        {"a second 1999 date", {"+1999-12-01"}, {{"1999", 2}, {"総合", 2}}},
        {"first date of 2000", {"+2000-01-05"}, {{"1999", 2}, {"2000", 1}, {"総合", 3}}},
        {"opened and closed, nothing done", {}, {{"1999", 2}, {"2000", 1}, {"総合", 3}}},
        {"a 1999 date deleted, a 2000 date current", {"-1999-12-01", "@2000-01-05"}, {{"1999", 1}, {"2000", 1}, {"総合", 2}}},
        {"two 2001 dates, closed on 2000", {"+2001-04-01", "+2001-05-01", "@2000-01-05"},
         {{"1999", 1}, {"2000", 1}, {"2001", 2}, {"総合", 4}}},
        {"a third 2001 date", {"+2001-06-01"}, {{"1999", 1}, {"2000", 1}, {"2001", 3}, {"総合", 5}}},
        {"the 2000 date moved to 2001 and left", {"@2000-01-05", "=2001/7/1", "@1999-11-27"},
         {{"1999", 1}, {"2000", 0}, {"2001", 4}, {"総合", 5}}},
        {"every date deleted", {"-1999-11-27", "-2001-04-01", "-2001-05-01", "-2001-06-01", "-2001-07-01"},
         {{"1999", 0}, {"2000", 0}, {"2001", 0}, {"総合", 0}}},
        {"a new date after all were gone", {"+2001-08-01"}, {{"1999", 0}, {"2000", 0}, {"2001", 1}, {"総合", 1}}},
    };
    Session s;
    const qint64 album = addAlbum(s, Title);
    const qint64 other = addAlbum(s, QStringLiteral("別のアルバム"));
    // The other album's stored total of 7 does not match its single date; it stays at 7 because
    // only the opened album is recounted.
    addDate(s, other, QStringLiteral("1999-05-05"));
    addTotal(s, other, QStringLiteral("1999"), 7); // another album's totals are left alone
    for (const Step& step : steps) {
        auto* w = showListening(album);
        QVERIFY2(w, step.what);
        for (const QString& action : step.actions) {
            // The date follows the one-character action sign.
            const QString date = action.mid(1);
            if (action.startsWith(QLatin1Char('+'))) {
                registerOn(w, QDate::fromString(date, Qt::ISODate));
            } else if (action.startsWith(QLatin1Char('-'))) {
                QVERIFY2(goTo(w, date), qPrintable(action));
                click(w, "Command3");
            } else if (action.startsWith(QLatin1Char('@'))) {
                QVERIFY2(goTo(w, date), qPrintable(action));
            } else {
                // "=" types the text into the date cell of the current row, whose grid row is the
                // data source's position.
                QVERIFY2(typeIntoCell(gridOf(w), dataOf(w)->position(), 0, date), qPrintable(action));
            }
        }
        // Every step ends with 終了; the window must be gone and the totals must match both the step
        // and the stored dates.
        click(w, "Command2");
        QVERIFY2(!Form::instance<CD_CICYO>(), step.what);
        QCOMPARE(totalsOf(s, album), step.totals);
        QCOMPARE(totalsOf(s, album), totalsFromDates(s, album));
    }
    QCOMPARE(totalsOf(s, other), (Totals{{"1999", 7}}));
    // No step may have raised a "not a date" message.
    QCOMPARE(s.messages.texts().filter(QStringLiteral("日付ではありません")), QStringList());
}

void Test_cd_cicyo::everyCloseRecounts_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("終了") << "終了";
    QTest::newRow("close box") << "close box";
    QTest::newRow("closed by the browse window") << "browse window";
}

// Totals left wrong by an older program are set right by any closing.
void Test_cd_cicyo::everyCloseRecounts()
{
    QFETCH(QString, how);
    Session s;
    const qint64 album = addAlbum(s, Title);
    addDate(s, album, QStringLiteral("1999-01-01"));
    addDate(s, album, QStringLiteral("1999-02-01"));
    addDate(s, album, QStringLiteral("2000-01-01"));
    // The stored totals are seeded wrong: 5 for 1999 and 5 overall, while the three dates give
    // 1999: 2, 2000: 1 and 3 overall.
    addTotal(s, album, QStringLiteral("1999"), 5);
    addTotal(s, album, QStringLiteral("総合"), 5);
    auto* w = showListening(album);
    QVERIFY(w);
    closeBy(w, how);
    QVERIFY(!Form::instance<CD_CICYO>());
    QCOMPARE(totalsOf(s, album), (Totals{{"1999", 2}, {"2000", 1}, {"総合", 3}}));
}

// Another album handed over while the window is open does not change the
// window's album: rows and totals stay with the album it was loaded for.
void Test_cd_cicyo::albumFixedAtLoad()
{
    Session s;
    const qint64 first = addAlbum(s, Title, Artist);
    const qint64 second = addAlbum(s, QStringLiteral("二枚目"), QStringLiteral("別人"));
    addDate(s, first, QStringLiteral("1999-01-01"));
    auto* w = showListening(first);
    QVERIFY(w);
    // Showing the window for the second album returns the same window, and its header still names
    // the first album.
    QCOMPARE(showListening(second, QStringLiteral("二枚目"), QStringLiteral("別人")), w);
    QCOMPARE(child<QLabel>(w, "Label4(0)")->text(), QString::number(first));
    QCOMPARE(child<QLabel>(w, "Label4(1)")->text(), Title);
    QCOMPARE(child<QLabel>(w, "Label4(2)")->text(), Artist);
    QCOMPARE(dataOf(w)->count(), 1);

    registerOn(w, QDate(2000, 2, 2));
    // The registration and the edit of row 0 to 1998/1/1 are both stored for the first album,
    // although the state no longer names it.
    QVERIFY(typeIntoCell(gridOf(w), 0, 0, QStringLiteral("1998/1/1")));
    navigate(w, "last");
    ZEBOKAMA::SEL_ID = 0; // the browse window lets go of its album
    click(w, "Command2");
    QCOMPARE(datesOf(s, first), (QList<QStringList>{{"1998-01-01", "1998", ""}, {"2000-02-02", "2000", ""}}));
    QVERIFY(datesOf(s, second).isEmpty());
    QCOMPARE(totalsOf(s, first), (Totals{{"1998", 1}, {"2000", 1}, {"総合", 2}}));
    QVERIFY(totalsOf(s, second).isEmpty());
    // IS NOT counts a row with a NULL album ID too, so no row may belong to any album but the
    // first.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 WHERE アルバムID IS NOT ?"), {first}).toInt(), 0);
}

void Test_cd_cicyo::helpOpensTopic()
{
    Session s;
    auto* w = showListening(addAlbum(s, Title));
    QVERIFY(w);
    // Command5 opens help at the "CD_CICYO" topic; closeFile closes it so later tests start
    // without a help window.
    click(w, "Command5");
    QVERIFY(HelpViewer::window());
    QCOMPARE(HelpViewer::topic(), QStringLiteral("CD_CICYO"));
    HelpViewer::closeFile();
}

NUPIA_TEST_MAIN(Test_cd_cicyo)
#include "tst_cd_cicyo.moc"
