// The list of all listening dates: its order at opening, its sorts, and its
// grid following the window's size.
#include "support/BrowseSupport.h"

#include "windows/browse/CD_ALLCICYO.h"

#include "db/DataSource.h"

#include <QAction>
#include <QMenuBar>
#include <sqlcipher/sqlite3.h>

using namespace nupia;
using namespace nupia::test;

namespace {

// Album 9's dates stay behind after the album was deleted.
struct Session : TempProgramFolder {
    MessageRecorder messages;
    Session()
    {
        const QVariantList albums[] = {{1, "Lies", "Guns", "Rock"}, {2, "Blue", "Adams", "Jazz"},
                                       {3, "Abbey", "Adams", "Rock"}};
        for (const QVariantList& a : albums)
            exec(QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名, ジャンル) VALUES (?, ?, ?, ?)"), a);
        const QVariantList dates[] = {{1, "2001-05-03"}, {2, "1999-11-27"}, {1, "1999-11-27"}, {3, "2000-01-01"},
                                      {2, "1999-11-27"}, {9, "1998-01-01"}};
        for (const QVariantList& d : dates)
            exec(QStringLiteral("INSERT INTO 視聴日 (アルバムID, 日付, 日付ID) VALUES (?, ?, '1999')"), d);
    }
    ~Session() { closeAllWindows(); }
};

CD_ALLCICYO* openDates()
{
    auto* w = Form::show<CD_ALLCICYO>(Form::State::Unchanged);
    return QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

// "album date" per row.
QStringList shown(CD_ALLCICYO* w)
{
    QStringList rows;
    for (const QStringList& r : shownRows(w->DBGrid1))
        rows << r.value(0) + QLatin1Char(' ') + r.value(1);
    return rows;
}

const QStringList ByAlbum{"1 1999年11月27日", "1 2001年5月3日", "2 1999年11月27日", "2 1999年11月27日",
                          "3 2000年1月1日"};

// Refuses the next query the connection prepares, once: a read that fails
// while the ones before and after it succeed.
struct RefuseNextQuery {
    explicit RefuseNextQuery(sqlite3* handle) : handle(handle) { sqlite3_set_authorizer(handle, &decide, this); }
    ~RefuseNextQuery() { sqlite3_set_authorizer(handle, nullptr, nullptr); }
    static int decide(void* self, int action, const char*, const char*, const char*, const char*)
    {
        auto* r = static_cast<RefuseNextQuery*>(self);
        if (action != SQLITE_SELECT || r->refused)
            return SQLITE_OK;
        r->refused = true;
        return SQLITE_DENY;
    }
    sqlite3* handle;
    bool refused = false;
};

} // namespace

class Test_cd_allcicyo : public QObject {
    Q_OBJECT
private slots:
    void opensByAlbumAndDate();
    void sort_data();
    void sort();
    void emptyTables();
    void failedSortKeepsTheList();
    void gridFollowsWindowSize();
};

void Test_cd_allcicyo::opensByAlbumAndDate()
{
    Session s;
    auto* w = openDates();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("全ての視聴日"));
    QCOMPARE(w->JAN_SORT->text(), QStringLiteral("ジャンルでソート（&J）"));
    QCOMPARE(w->ALL_DATE_HELP->text(), QStringLiteral("ヘルプ（&H）"));
    QCOMPARE(w->END_ALL_DATE->text(), QStringLiteral("終了（&X）"));
    QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    QCOMPARE(shown(w), ByAlbum);
    QCOMPARE(shownRows(w->DBGrid1).value(0), (QStringList{"1", "1999年11月27日", "Lies", "", "Guns", "Rock", ""}));
    w->END_ALL_DATE->trigger();
    QVERIFY(!Form::find(QStringLiteral("CD_ALLCICYO")));
}

void Test_cd_allcicyo::sort_data()
{
    QTest::addColumn<int>("column"); // -1: the genre menu item
    QTest::addColumn<QStringList>("order");
    const QStringList byGenre{"2 1999年11月27日", "2 1999年11月27日", "3 2000年1月1日", "1 1999年11月27日",
                              "1 2001年5月3日"};
    QTest::newRow("genre menu: genre, artist, title, date") << -1 << byGenre;
    QTest::newRow("genre heading gives the menu's order") << 5 << byGenre;
    QTest::newRow("album ID heading gives the opening order") << 0 << ByAlbum;
    QTest::newRow("date heading then artist")
        << 1
        << QStringList{"2 1999年11月27日", "2 1999年11月27日", "1 1999年11月27日", "3 2000年1月1日", "1 2001年5月3日"};
    QTest::newRow("title heading") << 2
                                   << QStringList{"3 2000年1月1日", "2 1999年11月27日", "2 1999年11月27日",
                                                  "1 1999年11月27日", "1 2001年5月3日"};
}

void Test_cd_allcicyo::sort()
{
    QFETCH(int, column);
    QFETCH(QStringList, order);
    Session s;
    auto* w = openDates();
    QVERIFY(w);
    w->JAN_SORT->trigger(); // each sort starts from another order
    clickHeading(w->DBGrid1, 2);
    for (int pass = 0; pass < 2; ++pass) { // a second sort gives the same order
        if (column < 0)
            w->JAN_SORT->trigger();
        else
            clickHeading(w->DBGrid1, column);
        QCOMPARE(shown(w), order);
    }
}

void Test_cd_allcicyo::emptyTables()
{
    Session s;
    s.exec(QStringLiteral("DELETE FROM 音楽コレクション"));
    auto* w = openDates();
    QVERIFY(w);
    QCOMPARE(w->DBGrid1->model()->rowCount(), 0);
}

// The rows shown are let go before a sort reads the new order; when that read
// fails the grid still lists every date, in the order it showed.
void Test_cd_allcicyo::failedSortKeepsTheList()
{
    Session s;
    auto* w = openDates();
    QVERIFY(w);
    {
        RefuseNextQuery refuse(w->Data1->database()->handle());
        clickHeading(w->DBGrid1, 2);
        QVERIFY(refuse.refused);
    }
    QCOMPARE(shown(w), ByAlbum);
    QCOMPARE(w->DBGrid1->model()->rowCount(), ByAlbum.size());
    w->JAN_SORT->trigger(); // and the next sort works
    QCOMPARE(shown(w), (QStringList{"2 1999年11月27日", "2 1999年11月27日", "3 2000年1月1日", "1 1999年11月27日",
                                    "1 2001年5月3日"}));
}

void Test_cd_allcicyo::gridFollowsWindowSize()
{
    Session s;
    auto* w = openDates();
    QVERIFY(w);
    auto fills = [w] {
        const int top = w->MenuBar->height();
        return w->DBGrid1->geometry() == QRect(0, top, w->width(), w->height() - top);
    };
    QVERIFY(fills());
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    QTRY_VERIFY(w->width() > 700);
    QVERIFY(fills());
    const QRect maximised = w->DBGrid1->geometry();
    w->showNormal();
    QTRY_VERIFY(!w->isMaximized());
    // Restoring is the window system's resize back; the offscreen test
    // platform does not size the window back itself.
    w->resize(400, 300);
    QTRY_VERIFY(fills());
    QVERIFY(w->DBGrid1->width() < maximised.width() && w->DBGrid1->height() < maximised.height());
    const QRect before = w->DBGrid1->geometry();
    w->showMinimized();
    w->resize(160, 40);
    QCOMPARE(w->DBGrid1->geometry(), before);
}

NUPIA_TEST_MAIN(Test_cd_allcicyo)
#include "tst_cd_allcicyo.moc"
