// The list of all listening dates: its order at opening, its sorts, and its
// grid following the window's size.
#include "support/BrowseSupport.h"
#include "support/Session.h"

#include "windows/browse/CD_ALLCICYO.h"

#include "db/DataSource.h"

#include <QAction>
#include <QDate>
#include <QMenuBar>
#include <sqlcipher/sqlite3.h>

using namespace nupia;
using namespace nupia::test;

namespace {

// Album 9's dates stay behind after the album was deleted.
struct DateSession : Session {
    DateSession()
    {
        Collection c(*this);
        const QVariantList albums[] = {{1, "Lies", "Guns", "Rock"}, {2, "Blue", "Adams", "Jazz"},
                                       {3, "Abbey", "Adams", "Rock"}};
        for (const QVariantList& a : albums)
            c.album(a[1]).id(a[0].toLongLong()).artist(a[2]).genre(a[3]).add();
        const QVariantList dates[] = {{1, "2001-05-03"}, {2, "1999-11-27"}, {1, "1999-11-27"}, {3, "2000-01-01"},
                                      {2, "1999-11-27"}, {9, "1998-01-01"}};
        for (const QVariantList& d : dates)
            c.listened(d[0].toLongLong(), d[1], {}, QStringLiteral("1999"));
    }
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

// Texts in Japanese and Latin letters of both cases, NULL fields, two albums
// alike in title and artist, dates on one day.
struct MixedSession : Session {
    MixedSession()
    {
        Collection c(*this);
        const QVariantList albums[] = {
            {1, "さくら", "ｻｸﾗ", "森山", "J-Pop"},     {2, "abbey road", "ﾋﾞｰﾄﾙｽﾞ", "Beatles", "rock"},
            {3, "Abbey Road", "ﾋﾞｰﾄﾙｽﾞ", "beatles", "Rock"}, {4, QVariant(), QVariant(), QVariant(), QVariant()},
            {5, "桜", "ｻｸﾗ", "森山", "J-Pop"},          {6, "さくら", "ｻｸﾗ", "森山", "J-Pop"},
            {7, "Ｚｅｔａ", "ｾﾞｰﾀ", "_under", "[jazz]"}};
        for (const QVariantList& a : albums)
            c.album(a[1]).id(a[0].toLongLong()).kana(a[2]).artist(a[3]).genre(a[4]).add();
        const QVariantList dates[] = {
            {6, "2001-05-03", "また"}, {1, "2001-05-03", "初回"}, {3, "1999-11-27", QVariant()},
            {2, "1999-11-27", "B"},    {4, "2000-01-01", "b"},    {5, QVariant(), "a"},
            {7, "1999-02-01", ""},     {1, "1999-11-27", "初回"}, {6, "2001-05-03", "また"},
            {2, "1999-11-27", "A"},    {9, "1998-01-01", "消えた"}};
        for (const QVariantList& d : dates)
            c.listened(d[0].toLongLong(), d[1], d[2], QStringLiteral("1999"));
    }
};

// Dates entered day by day across albums, as owners enter them, so the file
// holds them out of album order: an album listened to twice on one day with
// other memos, dates and memos left empty, albums alike but for the case of
// their Latin letters, texts the collation does not fold (full-width letters,
// "_" and "[" between the cases), and dates of a deleted album.
struct DayByDaySession : Session {
    DayByDaySession()
    {
        Collection c(*this);
        db::Transaction tx(c.database());
        const QVariantList titles{"さくら", "abbey road", "Abbey Road", QVariant(), "桜", "_under", "Ｚｅｔａ", "[x]", "zeta"};
        const QVariantList artists{"森山", "Beatles", "beatles", QVariant(), "ﾋﾞｰﾄﾙｽﾞ", "a", "Ａ"};
        const QVariantList genres{"J-Pop", "rock", "Rock", QVariant(), "[jazz]", "jazz", "_"};
        for (int a = 1; a <= 30; ++a)
            c.album(titles[a % titles.size()])
                .id(a)
                .kana(artists[(a + 3) % artists.size()])
                .artist(artists[a % artists.size()])
                .genre(genres[a % genres.size()])
                .add();
        const QVariantList memos{QVariant(), "b", "A", "a", QVariant(), "初回"};
        int n = 0;
        for (int day = 0; day < 40; ++day) {
            const QString date = QDate(1999, 11, 27).addDays(day * 7 % 31).toString(Qt::ISODate);
            for (int a = 1 + day % 4; a <= 31; a += 3) {
                const qint64 album = a == 31 ? 99 : a;
                c.listened(album, n % 37 == 0 ? QVariant() : QVariant(date), memos[n % memos.size()]);
                if (++n % 5 == 0)
                    c.listened(album, date, memos[(n + 1) % memos.size()]);
            }
        }
        tx.commit();
    }
};

const QString Further = QStringLiteral(",音楽コレクション.アーティスト名 ,音楽コレクション.タイトル ,視聴日.日付 ");

QList<QVariantList> engineOrder(const Session& s, const QString& orderBy)
{
    return s.query(
        QStringLiteral("SELECT 視聴日.アルバムID,日付,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,メモ FROM 視聴日 , "
                       "音楽コレクション WHERE  視聴日.アルバムID = 音楽コレクション.アルバムID  Order By ")
        + orderBy);
}

const char* const HeadingOrder[] = {"音楽コレクション.アルバムID", "日付", "タイトル", "ｱｰﾃｨｽﾄﾒｲ",
                                    "アーティスト名", "ジャンル", "メモ"};

} // namespace

class Test_cd_allcicyo : public QObject {
    Q_OBJECT
private slots:
    void opensByAlbumAndDate();
    void sort_data();
    void sort();
    void sortsAsTheEngine_data();
    void sortsAsTheEngine();
    void everySortInTurnAsTheEngine();
    void aSortShowsDatesWrittenSinceTheLastRead();
    void emptyTables();
    void failedSortKeepsTheList();
    void gridFollowsWindowSize();
};

void Test_cd_allcicyo::opensByAlbumAndDate()
{
    DateSession s;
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
    DateSession s;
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

// The window sorts the rows itself; each order is the one the engine gives
// for the window's query with its ORDER BY, row for row and value for value.
void Test_cd_allcicyo::sortsAsTheEngine_data()
{
    QTest::addColumn<bool>("dayByDay");
    QTest::addColumn<int>("column"); // -1: the genre menu item, -2: the opening order
    QTest::addColumn<QString>("orderBy");
    for (const bool dayByDay : {false, true}) {
        const char* fixture = dayByDay ? "dates entered day by day" : "mixed texts";
        QTest::addRow("%s, opening: album, date", fixture) << dayByDay << -2 << QStringLiteral("視聴日.アルバムID,日付");
        QTest::addRow("%s, genre menu", fixture) << dayByDay << -1 << QStringLiteral("ジャンル") + Further;
        for (int c = 0; c < 7; ++c)
            QTest::addRow("%s, heading %d: %s", fixture, c, HeadingOrder[c])
                << dayByDay << c << QString::fromUtf8(HeadingOrder[c]) + Further;
    }
}

void Test_cd_allcicyo::sortsAsTheEngine()
{
    QFETCH(bool, dayByDay);
    QFETCH(int, column);
    QFETCH(QString, orderBy);
    std::unique_ptr<Session> s;
    if (dayByDay)
        s = std::make_unique<DayByDaySession>();
    else
        s = std::make_unique<MixedSession>();
    auto* w = openDates();
    QVERIFY(w);
    if (column == -1)
        w->JAN_SORT->trigger();
    else if (column >= 0)
        clickHeading(w->DBGrid1, column);

    const QList<QVariantList> engine = engineOrder(*s, orderBy);
    const QList<QVariantList> window = heldRows(*w->Data1);
    QCOMPARE(window.size(), dayByDay ? 468 : 10);
    QCOMPARE(window, engine);
}

// Each sort starts from the order the one before left, and still gives the
// engine's order, ties included, in the order the dates were entered.
void Test_cd_allcicyo::everySortInTurnAsTheEngine()
{
    DayByDaySession s;
    auto* w = openDates();
    QVERIFY(w);
    for (int pass = 0; pass < 2; ++pass) {
        for (const int c : {5, 1, 6, 3, 0, 2, 4}) {
            clickHeading(w->DBGrid1, c);
            QCOMPARE(heldRows(*w->Data1), engineOrder(s, QString::fromUtf8(HeadingOrder[c]) + Further));
        }
        w->JAN_SORT->trigger();
        QCOMPARE(heldRows(*w->Data1), engineOrder(s, QStringLiteral("ジャンル") + Further));
    }
}

// The list is read at load and at each sort: dates written meanwhile (by
// another window or program) show after the next sort, deleted ones go.
void Test_cd_allcicyo::aSortShowsDatesWrittenSinceTheLastRead()
{
    DateSession s;
    auto* w = openDates();
    QVERIFY(w);
    clickHeading(w->DBGrid1, 2);
    Collection(s).listened(3, QStringLiteral("1998-03-04"));
    s.exec(QStringLiteral("DELETE FROM 視聴日 WHERE アルバムID = 1 AND 日付 = '2001-05-03'"));
    QCOMPARE(shown(w).size(), ByAlbum.size());
    clickHeading(w->DBGrid1, 0);
    QCOMPARE(shown(w), (QStringList{"1 1999年11月27日", "2 1999年11月27日", "2 1999年11月27日", "3 1998年3月4日",
                                    "3 2000年1月1日"}));
}

void Test_cd_allcicyo::emptyTables()
{
    DateSession s;
    s.exec(QStringLiteral("DELETE FROM 音楽コレクション"));
    auto* w = openDates();
    QVERIFY(w);
    QCOMPARE(w->DBGrid1->model()->rowCount(), 0);
}

// The rows shown are let go before a sort reads the new order; when that read
// fails the grid still lists every date, in the order it showed.
void Test_cd_allcicyo::failedSortKeepsTheList()
{
    DateSession s;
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
    DateSession s;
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
