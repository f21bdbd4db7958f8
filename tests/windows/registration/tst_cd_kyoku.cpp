// The track registration window, opened from the album window as the user
// does; every check of what was stored reads the database file itself.
#include "support/Hostile.h"
#include "support/Session.h"
#include "support/TestSupport.h"
#include "support/Texts.h"
#include "support/Typing.h"

#include "state/AppState.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/bound/DBGrid.h"
#include "windows/registration/CD_KYOKU.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>

using namespace nupia;
using namespace nupia::test;
using test::MessageRecorder;
using test::TempProgramFolder;

namespace {

// An album whose tracks, in these orders, are named after it: "一-1".
qint64 albumWithTracks(const TempProgramFolder& f, const QString& title, const QStringList& trackOrders = {})
{
    // The ID that add() returns is the アルバムID the tests later pass to storedTracks; each track
    // gets an empty comment, so a stored row reads e.g. {"1", "一-1", ""} for album 一 with order 1.
    Collection c(f);
    auto album = c.album(title);
    for (const QString& order : trackOrders)
        album.track(order, title + QLatin1Char('-') + order, QStringLiteral(""));
    return album.add();
}

// Track rows of an album as stored: 曲順, 収録曲, コメント and the type of
// the album ID, in the order they were added.
QList<QStringList> storedTracks(const TempProgramFolder& f, const QVariant& album)
{
    // A fresh connection to the database file, so the rows read are what reached the file and not
    // what a window still holds in memory.
    auto db = f.open();
    // typeof(アルバムID) lets tests check that the album ID went in as an integer and not as the text
    // of Text2; ORDER BY ID keeps insertion order, so a row added by the window comes last.
    db::Statement st(db->handle(), QStringLiteral("SELECT 曲順, 収録曲, コメント, typeof(アルバムID) FROM 収録曲 "
                                                  "WHERE アルバムID = ? ORDER BY ID"));
    // Taking a QVariant lets callers pass an ID from albumWithTracks or one parsed from typed text
    // alike.
    st.bind(1, album);
    QList<QStringList> rows;
    while (st.step())
        rows << QStringList{st.value(0).toString(), st.value(1).toString(), st.value(2).toString(),
                            st.value(3).toString()};
    return rows;
}

// Counts the rows of every album, so a row stored twice or under another album still changes the
// total.
int trackCount(const TempProgramFolder& f)
{
    return f.scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toInt();
}

// Null when the window cannot become active, so the caller's QVERIFY stops before clicking into an
// inactive window.
CD_WRITE* openAlbums()
{
    auto* w = Form::show<CD_WRITE>();
    return activate(w) ? w : nullptr;
}

// 収録曲登録 in the album window.
CD_KYOKU* openTracks(CD_WRITE* albums)
{
    // The album window must be active for the click to reach its button, also when a test reopens
    // the track window later.
    if (!activate(albums))
        return nullptr;
    click(albums, "Command1");
    // The click returns nothing, so the track window is looked up afterwards; null here fails the
    // caller's QVERIFY.
    auto* w = Form::instance<CD_KYOKU>();
    return w && activate(w) ? w : nullptr;
}

// Ctrl+A then Delete clears the field through key events before typing, so the window sees the
// same edits a user makes rather than a text set directly.
void retype(QWidget* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    typeText(field, text);
}

db::DBGrid* gridOf(QWidget* w)
{
    return child<db::DBGrid>(w, "DBGrid2");
}

// Reads 曲順 from the data source's current record, not the grid's current index, so tests can check
// that both agree; an empty string means no current record, as while a new bottom row is being
// typed.
QString currentOrder(QWidget* w)
{
    auto* source = child<db::DataSource>(w, "Data1");
    return source->hasCurrent() ? source->field(QStringLiteral("曲順")).toString() : QString();
}

} // namespace

class Test_cd_kyoku : public QObject {
    Q_OBJECT
private slots:
    void newAlbumShowsPlaceholderRow();
    void addedRowIsStored_data();
    void addedRowIsStored();
    void hostileTextStoredAsTyped_data();
    void hostileTextStoredAsTyped();
    void rowGoesToAlbumInText2_data();
    void rowGoesToAlbumInText2();
    void cancelShowsStoredRow_data();
    void cancelShowsStoredRow();
    void deleteRow_data();
    void deleteRow();
    void navigatorMovesGridRow_data();
    void navigatorMovesGridRow();
    void closingSetsFlagAndStoresRow_data();
    void closingSetsFlagAndStoresRow();
    void staysOnAlbumOfLoad();
    void noAlbumShownOpensWithoutRows();
};

void Test_cd_kyoku::newAlbumShowsPlaceholderRow()
{
    // With no albums stored, the album window shows one album of its own, whose ID Label1 holds.
    Session s;
    auto* albums = openAlbums();
    QVERIFY(albums);
    const QString id = child<QLabel>(albums, "Label1")->text();
    QVERIFY(!id.isEmpty());

    auto* w = openTracks(albums);
    QVERIFY(w);

    // The flag stays 0 while the track window is open; closingSetsFlagAndStoresRow checks that it
    // becomes 1 on close.
    QCOMPARE(ZEBOKAMA::KYOKU_FLG, 0);
    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), id);
    auto* grid = gridOf(w);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("曲順"));
    QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("収録曲"));
    QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("コメント"));
    // The new album's only track row is the placeholder "---" row, listed in all three columns.
    QCOMPARE(shownRows(grid), (QList<QStringList>{{"---", "---", "---"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

// A row typed into the grid's empty bottom row is stored under the window's
// album when the user stores it or leaves it, and is there when the window
// is opened again.
void Test_cd_kyoku::addedRowIsStored_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("保存") << "save";
    QTest::newRow("clicking the row current before") << "row before";
    QTest::newRow("clicking the first row") << "first row";
    QTest::newRow("navigator to the first row") << "navigator";
}

void Test_cd_kyoku::addedRowIsStored()
{
    QFETCH(QString, how);
    Session s;
    // Two stored tracks plus the grid's empty bottom row give the three grid rows counted below.
    const qint64 album = albumWithTracks(s, QStringLiteral("一"), {QStringLiteral("1"), QStringLiteral("2")});
    // A second album's track makes the total 2 + 1 + 1 = 4 after the store, which would differ if
    // the new row were stored twice or not at all.
    albumWithTracks(s, QStringLiteral("二"), {QStringLiteral("1")});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    QCOMPARE(grid->model()->rowCount(), 3);
    clickCell(grid, 1, 0); // the last stored row is current when the new one is typed

    // A quote, a percent sign and a backslash, so the stored text shows whether any of them was
    // escaped or changed.
    const QStringList typed{QStringLiteral("3"), QStringLiteral("三曲目 'live'"), QStringLiteral("100% \\ ok")};
    QVERIFY(typeRow(grid, 2, typed));
    // Typing the row alone stores nothing: the album still has its two tracks.
    QCOMPARE(storedTracks(s, album).size(), 2);

    // Each way of leaving or storing the new row must end with the same three rows stored.
    if (how == QLatin1String("save"))
        click(w, "Command4");
    else if (how == QLatin1String("row before"))
        clickCell(grid, 1, 1);
    else if (how == QLatin1String("first row"))
        clickCell(grid, 0, 1);
    else
        QTest::mouseClick(child<QAbstractButton>(child(w, "Data1"), "first"), Qt::LeftButton);

    QVERIFY(s.messages.calls.isEmpty());
    const QList<QStringList> stored{{"1", QStringLiteral("一-1"), "", "integer"},
                                    {"2", QStringLiteral("一-2"), "", "integer"},
                                    typed + QStringList{"integer"}};
    QCOMPARE(storedTracks(s, album), stored);
    QCOMPARE(trackCount(s), 4);

    // Command1 closes the window; reopening it lists the rows as read again, so the typed row must
    // come from the database.
    click(w, "Command1");
    QVERIFY(!Form::instance<CD_KYOKU>());
    w = openTracks(albums);
    QVERIFY(w);
    QCOMPARE(shownRows(gridOf(w)), (QList<QStringList>{{"1", QStringLiteral("一-1"), ""},
                                                       {"2", QStringLiteral("一-2"), ""},
                                                       typed}));
}

// A track title and comment typed into the grid are stored and shown back
// exactly as typed, whatever characters they hold.
void Test_cd_kyoku::hostileTextStoredAsTyped_data()
{
    QTest::addColumn<QString>("text");
    // Each row of the table is one text on a single line, typed into the grid as a user would.
    addOneLineHostileRows();
}

void Test_cd_kyoku::hostileTextStoredAsTyped()
{
    QFETCH(QString, text);
    Session s;
    const qint64 album = albumWithTracks(s, QStringLiteral("一"), {QStringLiteral("1")});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    // The same text goes into title and comment so both columns are checked in one row.
    const QStringList typed{QStringLiteral("2"), text, text};
    QVERIFY(typeRow(grid, 1, typed));
    click(w, "Command4");

    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(storedTracks(s, album),
             (QList<QStringList>{{"1", QStringLiteral("一-1"), "", "integer"}, typed + QStringList{"integer"}}));
    // Row 1 is the new row, shown back as typed after the store.
    QCOMPARE(shownRows(grid).value(1), typed);
}

// Every row the user adds belongs to the album number that Text2 holds when
// the row is stored; the grid keeps listing the album it was loaded for.
void Test_cd_kyoku::rowGoesToAlbumInText2_data()
{
    QTest::addColumn<QString>("text2"); // typed over the album ID; empty: left alone
    // True when the typed Text2 is refused and nothing is stored.
    QTest::addColumn<bool>("refused");

    QTest::newRow("album of the window") << "" << false;
    QTest::newRow("another album number typed") << "999" << false;
    QTest::newRow("text that is no album number is refused") << "abc" << true;
}

void Test_cd_kyoku::rowGoesToAlbumInText2()
{
    QFETCH(QString, text2);
    QFETCH(bool, refused);
    Session s;
    auto* albums = openAlbums();
    QVERIFY(albums);
    const qint64 album = child<QLabel>(albums, "Label1")->text().toLongLong();
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    if (!text2.isEmpty())
        retype(child(w, "Text2"), text2);
    // The album the new row must land under: the window's own album when Text2 is left alone, else
    // the typed number, e.g. 999 for the second case.
    const qint64 owner = text2.isEmpty() ? album : text2.toLongLong();

    // Only order and title are typed; the comment column is stored as an empty string.
    QVERIFY(typeRow(grid, 1, {QStringLiteral("1"), QStringLiteral("新しい曲")}));
    click(w, "Command4");

    // The window's album already holds its "---" placeholder row, so its stored rows are the
    // placeholder followed by the added row.
    const QList<QStringList> placeholder{{"---", "---", "---", "integer"}};
    const QStringList added{"1", QStringLiteral("新しい曲"), "", "integer"};
    // A refused Text2 shows RetryInput once, stores nothing beyond the placeholder, and leaves the
    // typed row in the grid.
    if (refused) {
        QCOMPARE(s.messages.texts(), QStringList{RetryInput});
        QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
        QCOMPARE(s.messages.calls[0].caption, msg::Title);
        QCOMPARE(trackCount(s), 1);
        QCOMPARE(shownRow(grid, 1), (QStringList{"1", QStringLiteral("新しい曲"), ""}));
        return;
    }
    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(storedTracks(s, owner), owner == album ? placeholder + QList<QStringList>{added} : QList<QStringList>{added});
    // Two rows in the file either way: the placeholder and the added row.
    QCOMPARE(trackCount(s), 2);

    click(w, "Command1");
    w = openTracks(albums);
    QVERIFY(w);
    // On reopening, Text2 shows the album window's album again, not the number typed before.
    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), QString::number(album));
    // The grid lists only the window's album: two rows when the added row went there, else just
    // the placeholder.
    QCOMPARE(shownRows(gridOf(w)).size(), owner == album ? 2 : 1);
}

// 取消 drops what was typed into the row and shows it as stored.
void Test_cd_kyoku::cancelShowsStoredRow_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("edited row") << 0;
    QTest::newRow("new row") << 1;
}

void Test_cd_kyoku::cancelShowsStoredRow()
{
    QFETCH(int, row);
    Session s;
    const qint64 album = albumWithTracks(s, QStringLiteral("一"), {QStringLiteral("1")});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    const QList<QStringList> before = shownRows(grid);

    // Column 1 is the title; row 0 is the stored track, row 1 the empty bottom row.
    QVERIFY(typeIntoCell(grid, row, 1, QStringLiteral("書きかけ")));
    // Command5 is 取消.
    click(w, "Command5");

    QCOMPARE(shownRows(grid), before);
    // The bottom new row is empty again after 取消.
    QCOMPARE(shownRow(grid, 1), (QStringList{"", "", ""}));
    // 保存 and 終了 after 取消 must not store the dropped text.
    click(w, "Command4");
    click(w, "Command1");
    QCOMPARE(storedTracks(s, album), (QList<QStringList>{{"1", QStringLiteral("一-1"), "", "integer"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

// 削除 asks first; the Delete key on a row selected by its record selector
// deletes at once. Afterwards the row after the deleted one is current, or
// the new last row when the last was deleted.
void Test_cd_kyoku::deleteRow_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("currentAfter");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("typedInNewRow");

    // Tracks 1–3 sit in rows 0–2, so "currentAfter" is a 曲順 and "left" is the list of 曲順 still
    // stored.
    QTest::newRow("削除 on the last row shows the new last row")
        << "cell" << "削除" << QMessageBox::Yes << 2 << "2" << QStringList{"1", "2"} << QString();
    QTest::newRow("削除 on a middle row shows the row after it")
        << "cell" << "削除" << QMessageBox::Yes << 1 << "3" << QStringList{"1", "3"} << QString();
    QTest::newRow("削除 on the first row shows the row after it")
        << "selector" << "削除" << QMessageBox::Yes << 0 << "2" << QStringList{"2", "3"} << QString();
    QTest::newRow("削除 answered No keeps the row")
        << "cell" << "削除" << QMessageBox::No << 1 << "2" << QStringList{"1", "2", "3"} << QString();
    QTest::newRow("Delete key on the selected last row")
        << "selector" << "Delete" << QMessageBox::Yes << 2 << "2" << QStringList{"1", "2"} << QString();
    QTest::newRow("Delete key on the selected first row")
        << "selector" << "Delete" << QMessageBox::Yes << 0 << "2" << QStringList{"2", "3"} << QString();
    QTest::newRow("Delete key on a selected middle row")
        << "selector" << "Delete" << QMessageBox::Yes << 1 << "3" << QStringList{"1", "3"} << QString();
    QTest::newRow("Delete key with only a cell selected keeps the row")
        << "cell" << "Delete" << QMessageBox::Yes << 1 << "2" << QStringList{"1", "2", "3"} << QString();
    QTest::newRow("削除 while a new row is typed drops only the new row")
        << "cell" << "削除" << QMessageBox::Yes << 1 << "2" << QStringList{"1", "2", "3"} << "9";
    QTest::newRow("削除 answered No keeps the new row being typed")
        << "cell" << "削除" << QMessageBox::No << 1 << "" << QStringList{"1", "2", "3"} << "9";
}

void Test_cd_kyoku::deleteRow()
{
    QFETCH(QString, select);
    QFETCH(QString, press);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, row);
    QFETCH(QString, currentAfter);
    QFETCH(QStringList, left);
    QFETCH(QString, typedInNewRow);

    Session s;
    const qint64 album = albumWithTracks(s, QStringLiteral("一"), {"1", "2", "3"});
    const qint64 other = albumWithTracks(s, QStringLiteral("二"), {"1", "2"});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    if (select == QLatin1String("cell"))
        clickCell(grid, row, 1);
    else
        clickSelector(grid, row);
    // Orders are "1", "2", "3", so row index r holds order r + 1.
    QCOMPARE(currentOrder(w), QString::number(row + 1));
    // Row 3 is the empty bottom row; typing there starts a new row before the delete.
    if (!typedInNewRow.isEmpty())
        QVERIFY(typeIntoCell(grid, 3, 0, typedInNewRow));
    // The queued answer is given to the delete question if one is shown.
    s.messages.answers << answer;

    if (press == QStringLiteral("削除"))
        click(w, "Command2");
    else
        QTest::keyClick(grid, Qt::Key_Delete);

    // Only 削除 asks; the Delete key asks nothing.
    if (press == QStringLiteral("削除")) {
        QCOMPARE(s.messages.calls.size(), 1);
        QCOMPARE(s.messages.calls[0].text, QStringLiteral("データを削除しますか？"));
        QCOMPARE(s.messages.calls[0].caption, QStringLiteral("選択表示"));
        QCOMPARE(s.messages.calls[0].icon, msg::Icon::Question);
        QCOMPARE(s.messages.calls[0].buttons, QMessageBox::Yes | QMessageBox::No);
    } else {
        QVERIFY(s.messages.calls.isEmpty());
    }
    QStringList stored;
    for (const QStringList& track : storedTracks(s, album))
        stored << track[0];
    QCOMPARE(stored, left);
    // The other album's two tracks are never touched.
    QCOMPARE(storedTracks(s, other).size(), 2);

    QCOMPARE(currentOrder(w), currentAfter);
    // With no current record, as after No while a new row is typed, the grid stays on the new row,
    // which still shows the typed order "9".
    QCOMPARE(grid->model()->index(grid->currentIndex().row(), 0).data().toString(),
             currentAfter.isEmpty() ? typedInNewRow : currentAfter);
    QStringList listed;
    for (const QStringList& cells : shownRows(grid))
        listed << cells[0];
    QCOMPARE(listed, left);
}

// The navigator moves the same current row as the grid and never rests
// before the first or after the last row.
void Test_cd_kyoku::navigatorMovesGridRow_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<int>("to");

    QTest::newRow("next from the first row") << 0 << "next" << 1;
    QTest::newRow("previous on the first row stays") << 0 << "previous" << 0;
    QTest::newRow("next on the last row stays") << 2 << "next" << 2;
    QTest::newRow("previous from the last row") << 2 << "previous" << 1;
    QTest::newRow("first from the last row") << 2 << "first" << 0;
    QTest::newRow("last from the first row") << 0 << "last" << 2;
}

void Test_cd_kyoku::navigatorMovesGridRow()
{
    QFETCH(int, from);
    QFETCH(QString, arrow);
    QFETCH(int, to);

    Session s;
    albumWithTracks(s, QStringLiteral("一"), {"1", "2", "3"});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    auto* grid = gridOf(w);
    // Column 0 is clicked so the grid's current row is set before the navigator moves it.
    clickCell(grid, from, 0);
    auto* navigator = child(w, "Data1");

    // The navigator's buttons are found by the object names "first", "previous", "next" and
    // "last".
    QTest::mouseClick(child<QAbstractButton>(navigator, qPrintable(arrow)), Qt::LeftButton);

    QCOMPARE(grid->currentIndex().row(), to);
    // Both the grid row and the data source record must have moved, e.g. "next" from row 0 gives
    // row 1 and order "2".
    QCOMPARE(currentOrder(w), QString::number(to + 1));
    QVERIFY(s.messages.calls.isEmpty());
}

// However the window closes, it tells the album window so and stores the row
// being typed.
void Test_cd_kyoku::closingSetsFlagAndStoresRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("cellStillOpen");
    QTest::newRow("終了") << "exit" << false;
    QTest::newRow("window closed") << "close" << false;
    QTest::newRow("album window's 終了") << "albums exit" << false;
    QTest::newRow("album window closed") << "albums close" << false;
    QTest::newRow("window closed while a cell is still being typed") << "close" << true;
    QTest::newRow("album window closed while a cell is still being typed") << "albums close" << true;
}

void Test_cd_kyoku::closingSetsFlagAndStoresRow()
{
    QFETCH(QString, how);
    Session s;
    const qint64 album = albumWithTracks(s, QStringLiteral("一"), {"1"});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    // When true, the title editor is still open at close, so its text has not yet reached the grid
    // model.
    QFETCH(bool, cellStillOpen);
    auto* grid = gridOf(w);
    if (cellStillOpen) {
        // Order "2" goes into the bottom row first, making it a new row.
        QVERIFY(typeIntoCell(grid, 1, 0, QStringLiteral("2")));
        // Open the cell and type; the editor is still open when the window closes.
        clickCell(grid, 1, 1);
        QTest::keyClick(grid, Qt::Key_F2);
        // F2 opens the cell editor, which takes the focus; the check below makes sure it belongs
        // to the grid.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor && grid->isAncestorOf(editor));
        typeText(editor, QStringLiteral("閉じる前の曲"));
    } else {
        QVERIFY(typeRow(grid, 1, {"2", QStringLiteral("閉じる前の曲")}));
    }
    // Nothing has closed yet, so the flag is still 0.
    QCOMPARE(ZEBOKAMA::KYOKU_FLG, 0);

    // Closing the track window itself, or the album window, whose closing must also close the
    // track window.
    if (how == QLatin1String("exit"))
        click(w, "Command1");
    else if (how == QLatin1String("close"))
        QVERIFY(w->close());
    else if (how == QLatin1String("albums exit"))
        click(albums, "Command11");
    else
        QVERIFY(albums->close());
    // Deferred deletions must run before Form::instance can report the window gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!Form::instance<CD_KYOKU>());
    QCOMPARE(ZEBOKAMA::KYOKU_FLG, 1);
    // The row typed before closing is stored after the album's first track, with an empty comment.
    QCOMPARE(storedTracks(s, album), (QList<QStringList>{{"1", QStringLiteral("一-1"), "", "integer"},
                                                  {"2", QStringLiteral("閉じる前の曲"), "", "integer"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

// While open, the window keeps the album it was loaded for: 収録曲登録 on
// another album only brings it to the front.
void Test_cd_kyoku::staysOnAlbumOfLoad()
{
    Session s;
    const qint64 first = albumWithTracks(s, QStringLiteral("一"), {"1"});
    // The first album is shown at open, so the track window loads album 一.
    const qint64 second = albumWithTracks(s, QStringLiteral("二"), {"1", "2"});
    auto* albums = openAlbums();
    QVERIFY(albums);
    auto* w = openTracks(albums);
    QVERIFY(w);
    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), QString::number(first));

    QVERIFY(activate(albums));
    // Command5 steps the album window to the next album, 二.
    click(albums, "Command5");
    QCOMPARE(child<QLabel>(albums, "Label1")->text(), QString::number(second));
    // Asking for the track window again returns the same open window rather than a new one.
    QCOMPARE(openTracks(albums), w);

    QCOMPARE(ZEBOKAMA::KYOKU_FLG, 0);
    // The open window still holds album 一, both in Text2 and in its one listed row.
    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), QString::number(first));
    QCOMPARE(shownRows(gridOf(w)), (QList<QStringList>{{"1", QStringLiteral("一-1"), ""}}));

    // Only after closing and reopening does the track window take the album now shown, 二, with its
    // two tracks.
    click(w, "Command1");
    w = openTracks(albums);
    QVERIFY(w);
    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), QString::number(second));
    QCOMPARE(shownRows(gridOf(w)).size(), 2);
}

// With no album shown in the album window there is nothing to list.
void Test_cd_kyoku::noAlbumShownOpensWithoutRows()
{
    Session s;
    albumWithTracks(s, QStringLiteral("一"), {"1"});
    auto* albums = openAlbums();
    QVERIFY(albums);
    // Command10 deletes the shown album after the question; Label1 empty then shows no album is
    // left shown.
    click(albums, "Command10");
    QCOMPARE(child<QLabel>(albums, "Label1")->text(), QString());

    auto* w = openTracks(albums);
    QVERIFY(w);

    QCOMPARE(child<QLineEdit>(w, "Text2")->text(), QString());
    // No album means no rows, not even a placeholder.
    QCOMPARE(shownRows(gridOf(w)), QList<QStringList>());
    QCOMPARE(s.messages.calls.size(), 1); // the delete question only
}

// Q_OBJECT in a class defined in this .cpp needs the .moc include that follows this line.
NUPIA_TEST_MAIN(Test_cd_kyoku)
#include "tst_cd_kyoku.moc"
