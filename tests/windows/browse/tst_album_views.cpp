// The album, track and listening-date views, opened for the album in SEL_ID
// as the browse window does.
#include "support/BrowseSupport.h"
#include "support/Session.h"

#include "state/AppState.h"
#include "windows/browse/CD_PRDAY.h"
#include "windows/browse/CD_PRINT.h"
#include "windows/browse/CD_PRKYO.h"

#include <QLineEdit>
#include <QProcess>
#include <QPlainTextEdit>

using namespace nupia;
using namespace nupia::test;

namespace {

// Compared whole, line breaks included, with the message raised for a price that cannot be stored.
const QString CannotStorePrice = QStringLiteral(
    "「購入価格」に入力された値は保存できませんでした。\r\n正しい値を入力するか「取り消し」を押して下さい。");

// Album 7 with every field, tracks out of order and two dates on one day;
// album 8 with a title only.
struct ViewSession : Session {
    ViewSession()
    {
        Collection c(*this);
        c.album(QStringLiteral("Lies"))
            .id(7)
            .kana(QStringLiteral("ｶﾞﾝｽﾞ"))
            .artist(QStringLiteral("Guns"))
            .genre(QStringLiteral("Rock"))
            .label(QStringLiteral("Geffen"))
            .released(QStringLiteral("1988-11-29"))
            .media(QStringLiteral("CD"))
            .trackCount(8)
            .bought(QStringLiteral("1999-01-02"))
            .price(2500)
            .note(QStringLiteral("line one\nline two"))
            .add();
        c.album(QStringLiteral("Empty")).id(8).add();
        // Added as "2", "10", "1", so neither entry order nor numeric order gives the text order
        // "1", "10", "2" the track test expects.
        for (const char* order : {"2", "10", "1"})
            c.track(7, QString::fromLatin1(order), QStringLiteral("Song ") + QString::fromLatin1(order), QStringLiteral(""));
        // The 2001 date is added first and two memos share 1999-11-27, so the date view has to
        // sort to show the oldest first.
        const char* dates[][2] = {{"2001-05-03", "again"}, {"1999-11-27", "first"}, {"1999-11-27", "twice"}};
        for (const auto& d : dates)
            c.listened(7, QString::fromLatin1(d[0]), QString::fromLatin1(d[1]));
    }
};

CD_PRINT* openView(qint64 album)
{
    // The view reads its album from SEL_ID, so it is set before the window is shown.
    ZEBOKAMA::SEL_ID = album;
    auto* w = Form::show<CD_PRINT>();
    // Null when the window never becomes active; each caller QVERIFYs it.
    return activate(w) ? w : nullptr;
}

// Indexes 0 to 10 are line edits; index 11 is a plain text edit, read apart in shownFields.
QLineEdit* field(CD_PRINT* w, int index)
{
    return child<QLineEdit>(w, qPrintable(QStringLiteral("Text1(%1)").arg(index)));
}

void retype(QLineEdit* e, const QString& text)
{
    // The click gives the field the focus, so the key clicks that follow reach it.
    QTest::mouseClick(e, Qt::LeftButton);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    typeText(e, text);
}

QStringList shownFields(CD_PRINT* w)
{
    QStringList texts;
    // Eleven line edits and then the note give 12 texts, in the order of Album7.
    for (int i = 0; i < 11; ++i)
        texts << field(w, i)->text();
    texts << child<QPlainTextEdit>(w, "Text1(11)")->toPlainText();
    return texts;
}

// Index 10 is the purchase price, 1 the title and 5 the label, as the queries below check.
const QStringList Album7{"7",  "Lies",       "ｶﾞﾝｽﾞ", "Guns",       "Rock", "Geffen",
                         "1988-11-29", "CD", "8",    "1999-01-02", "2500", "line one\nline two"};

} // namespace

class Test_album_views : public QObject {
    Q_OBJECT
private slots:
    void showsEveryField();
    void cancelRestores_data();
    void cancelRestores();
    void closingStoresTyped();
    void unstorableValueIsNamedAndKept();
    void trackViewSortsAsText_data();
    void trackViewSortsAsText();
    void dateViewOldestFirstInLongForm();
    void closingAlbumViewClosesBoth();
    void killedWhileClosingLeavesNoAlbumHalfStored();
};

void Test_album_views::showsEveryField()
{
    ViewSession s;
    auto* w = openView(7);
    QVERIFY(w);
    QCOMPARE(shownFields(w), Album7);
    // The album ID is shown but cannot be edited.
    QVERIFY(field(w, 0)->isReadOnly());
}

void Test_album_views::cancelRestores_data()
{
    QTest::addColumn<QList<int>>("fields");
    // An empty list checks that cancelling with nothing typed leaves the fields and the file as
    // they were.
    QTest::newRow("nothing typed changes nothing") << QList<int>{};
    QTest::newRow("several typed fields all restored") << QList<int>{1, 5, 10};
}

void Test_album_views::cancelRestores()
{
    QFETCH(QList<int>, fields);
    ViewSession s;
    auto* w = openView(7);
    QVERIFY(w);
    for (int i : fields)
        retype(field(w, i), QStringLiteral("typed"));
    // Command5 brings back the stored values in every field that was typed over.
    click(w, "Command5");
    QCOMPARE(shownFields(w), Album7);
    // Closing after the cancel leaves the title, label and price in the file as they were.
    w->close();
    QCOMPARE(s.query(QStringLiteral("SELECT タイトル, レーベル, 購入価格 FROM 音楽コレクション WHERE アルバムID = 7")).value(0),
             (QVariantList{"Lies", "Geffen", 2500}));
}

void Test_album_views::closingStoresTyped()
{
    ViewSession s;
    auto* w = openView(7);
    QVERIFY(w);
    retype(field(w, 1), QStringLiteral("Lies II"));
    retype(field(w, 10), QStringLiteral("3000"));
    // Command3 closes the view, and the typed title and price are stored as it closes.
    click(w, "Command3");
    QVERIFY(!Form::find(QStringLiteral("CD_PRINT")));
    QCOMPARE(s.query(QStringLiteral("SELECT タイトル, 購入価格 FROM 音楽コレクション WHERE アルバムID = 7")).value(0),
             (QVariantList{"Lies II", 3000}));
    // A successful store raises no message box.
    QCOMPARE(s.messages.calls.size(), 0);
}

// A price that is no number cannot be stored: the owner is told so, the
// title typed with it is stored, and the price stays typed until corrected.
void Test_album_views::unstorableValueIsNamedAndKept()
{
    ViewSession s;
    auto* w = openView(7);
    QVERIFY(w);
    retype(field(w, 1), QStringLiteral("Lies II"));
    retype(field(w, 10), QStringLiteral("abc"));
    click(w, "Command3");
    QCOMPARE(s.messages.texts(), QStringList{CannotStorePrice});
    QCOMPARE(s.messages.calls.value(0).caption, QStringLiteral("エラー"));
    // The refusal keeps the view open, with the bad price still in its field.
    QVERIFY(Form::find(QStringLiteral("CD_PRINT")));
    QCOMPARE(field(w, 10)->text(), QStringLiteral("abc"));
    // The title is stored while the price keeps its old 2500.
    QCOMPARE(s.query(QStringLiteral("SELECT タイトル, 購入価格 FROM 音楽コレクション WHERE アルバムID = 7")).value(0),
             (QVariantList{"Lies II", 2500}));
    // Once the price is corrected, the same button closes the view and stores it.
    retype(field(w, 10), QStringLiteral("2800"));
    click(w, "Command3");
    QVERIFY(!Form::find(QStringLiteral("CD_PRINT")));
    QCOMPARE(s.scalar(QStringLiteral("SELECT 購入価格 FROM 音楽コレクション WHERE アルバムID = 7")).toInt(), 2800);
}

void Test_album_views::trackViewSortsAsText_data()
{
    QTest::addColumn<qint64>("album");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("orders");
    // Compared as text, "10" sorts between "1" and "2".
    QTest::newRow("1, 10, 2 by the track order") << qint64(7) << 0 << QStringList{"1", "10", "2"};
    // The titles "Song 1", "Song 10" and "Song 2" sort in the same order, so the order column
    // reads the same.
    QTest::newRow("by the title") << qint64(7) << 1 << QStringList{"1", "10", "2"};
    // An album without tracks shows no rows, and a click on the heading still has to work.
    QTest::newRow("album without tracks") << qint64(8) << 0 << QStringList{};
}

void Test_album_views::trackViewSortsAsText()
{
    QFETCH(qint64, album);
    QFETCH(int, column);
    QFETCH(QStringList, orders);
    ViewSession s;
    auto* w = openView(album);
    QVERIFY(w);
    click(w, "Command1");
    auto* tracks = Form::instance<CD_PRKYO>();
    QVERIFY(tracks && activate(tracks));
    QCOMPARE(tracks->DBGrid1->model()->rowCount(), orders.size());
    clickHeading(tracks->DBGrid1, column);
    QCOMPARE(shownColumn(tracks->DBGrid1, 0), orders);
    QCOMPARE(tracks->DBGrid1->model()->columnCount(), 3);
}

void Test_album_views::dateViewOldestFirstInLongForm()
{
    ViewSession s;
    // The dates have to appear in 年月日 form even with an English default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* w = openView(7);
    QVERIFY(w);
    click(w, "Command2");
    auto* dates = Form::instance<CD_PRDAY>();
    QVERIFY(dates);
    // Oldest first; the two memos of one day come in the order they were added.
    QCOMPARE(shownRows(dates->DBGrid1),
             (QList<QStringList>{{"1999年11月27日", "first"}, {"1999年11月27日", "twice"}, {"2001年5月3日", "again"}}));
    // Opened again, it shows the dates as they are stored then.
    dates->close();
    // The closed view is deleted now, before the same button opens the date view again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Written straight to the file, not through the program.
    s.exec(QStringLiteral("DELETE FROM 視聴日 WHERE メモ = 'again'"));
    click(w, "Command2");
    QCOMPARE(shownColumn(Form::instance<CD_PRDAY>()->DBGrid1, 1), (QStringList{"first", "twice"}));
    QLocale::setDefault(QLocale::system());
}

void Test_album_views::closingAlbumViewClosesBoth()
{
    ViewSession s;
    auto* w = openView(7);
    QVERIFY(w);
    click(w, "Command1");
    click(w, "Command2");
    QVERIFY(Form::instance<CD_PRKYO>() && Form::instance<CD_PRDAY>());
    // Closed the way the system menu closes it, not through a button.
    w->close(); // the system menu
    QVERIFY(!Form::find(QStringLiteral("CD_PRKYO")));
    QVERIFY(!Form::find(QStringLiteral("CD_PRDAY")));
    QVERIFY(!Form::find(QStringLiteral("CD_PRINT")));
}

// Closing stores the typed fields of an album together: a process killed
// while the window closes leaves each album as it was or with all four
// fields stored, never some of them.
void Test_album_views::killedWhileClosingLeavesNoAlbumHalfStored()
{
    int stored = 0;
    QStringList halfStored;
    for (int round = 0; round < 5; ++round) {
        // Each round starts from a new folder of 300 albums whose title, label and note are "旧"
        // and whose price is 0.
        TempProgramFolder folder;
        {
            Collection c(folder);
            db::Transaction t(c.database());
            for (int i = 0; i < 300; ++i)
                c.album(QStringLiteral("旧")).label(QStringLiteral("旧")).price(0).note(QStringLiteral("旧")).add();
            t.commit();
        }
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(NUPIA_PRINT_CLOSE_CHILD), {folder.path(), QStringLiteral("1"), QStringLiteral("300")});
        // Waits for the child's "go", printed before it opens the first album.
        QVERIFY(child.waitForReadyRead(30000));
        // Killed at a different point of its work each round.
        const int after = 2 + 7 * round;
        const auto changed = [&folder] {
            try {
                return folder.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション "
                                                    "WHERE タイトル <> '旧' OR 備考 <> '旧'"))
                    .toInt();
            } catch (const db::DbError&) {
                return 0; // the child is committing
            }
        };
        // Polls for up to a minute until enough albums have changed.
        QTRY_VERIFY_WITH_TIMEOUT(changed() >= after, 60000);
        child.kill();
        QVERIFY(child.waitForFinished());
        // Each comparison is 1 or 0, so the sum counts how many of the four fields hold what the
        // child types. Example: album 12 stored whole holds 新12, 新12, price 12 and 新12, which sums
        // to 4; an untouched album sums to 0.
        const auto rows = folder.query(QStringLiteral(
            "SELECT アルバムID, (タイトル = '新' || アルバムID) + (レーベル = '新' || アルバムID) "
            "+ (購入価格 = アルバムID) + (備考 = '新' || アルバムID) FROM 音楽コレクション"));
        for (const QVariantList& row : rows) {
            // A sum of 1 to 3 is recorded with its round and album.
            const int fields = row[1].toInt();
            if (fields == 4)
                ++stored;
            else if (fields != 0)
                halfStored << QStringLiteral("round %1, album %2: %3 of 4").arg(round).arg(row[0].toLongLong()).arg(fields);
        }
    }
    // Shows that some kill came after at least one album was stored whole, so the check saw real
    // closes.
    QVERIFY(stored > 0);
    QCOMPARE(halfStored, QStringList());
}

NUPIA_TEST_MAIN(Test_album_views)
#include "tst_album_views.moc"
