// The library window, driven as the owner does: the order chosen in its box,
// tiles chosen with the keyboard and the mouse, the album handed on to the
// album window, and what a screen reader is told.
#include "LibraryFixture.h"

#include "app/CD_MAIN.h"
#include "state/AppState.h"
#include "support/Typing.h"
#include "windows/library/CD_LIBRARY.h"
#include "windows/library/LibraryAlbums.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace nupia;
using namespace nupia::test;

namespace {

// Two albums share a reading, an artist and a purchase date; one has no
// title, one no reading, one no genre and one no purchase date, so that
// every order shows where empty values and ties go.
struct LibrarySession : Session {
    // Builds five albums whose ties and gaps decide every expected order below, plus rows tied to
    // an album id 99 that has no album.
    LibrarySession()
    {
        Collection c(*this);
        struct A {
            qint64 id;
            const char *title, *kana, *artist, *genre, *bought;
            int listens;
        };
        const A albums[] = {
            {1, "Beta", "ﾔﾏｼﾀ", "山下", "Pop", "2001/05/01", 3},
            {2, "alpha", "", "Zed", "Rock", "", 4},
            {3, "Gamma", "ｱｲｳ", "Aiu", "Jazz", "2010/01/02", 5},
            {4, "", "ｱｲｳ", "Aiu", "", "1999/12/31", 1},
            {5, "Delta", "ﾔﾏｼﾀ", "山下", "Pop", "2001/05/01", 3},
        };
        for (const A& a : albums) {
            auto album = c.album(QString::fromUtf8(a.title)).id(a.id).kana(QString::fromUtf8(a.kana))
                             .artist(QString::fromUtf8(a.artist)).genre(QString::fromUtf8(a.genre))
                             .bought(QString::fromUtf8(a.bought)).label(QStringLiteral("Label %1").arg(a.id))
                             .media(QStringLiteral("CD"));
            // Each listen gets its own January 2020 date, so album 3 has five dates, 01 to 05,
            // matching its totals.
            for (int i = 0; i < a.listens; ++i)
                album.listened(QStringLiteral("2020-01-%1").arg(i + 1, 2, 10, QLatin1Char('0')));
            // The overall total, as the listening window keeps it, beside a year's.
            album.total(QStringLiteral("2020"), a.listens).total(QStringLiteral("総合"), a.listens);
            album.add();
        }
        // A total of an album that is gone counts for nobody.
        c.total(99, QStringLiteral("総合"), 50);
        c.track(3, QStringLiteral("1"), QStringLiteral("Patience"));
        c.track(3, QStringLiteral("2"), QStringLiteral("Beta Blues"));
        // The same track title as album 3's, on the missing album, so that finding patience must
        // still show only 3:Patience.
        c.track(99, QStringLiteral("1"), QStringLiteral("Patience"));
    }
};

// Ids in the grid's row order, joined with commas, for comparing a whole order at once.
QString shownIds(CD_LIBRARY* w)
{
    QStringList ids;
    for (int r = 0; r < w->albums()->rowCount(); ++r)
        ids << QString::number(w->albums()->idAt(r));
    return ids.join(QLatin1Char(','));
}

// Clears the box and then types key by key, so the window reacts to each change as it would to the
// owner's typing.
void typeFind(CD_LIBRARY* w, const QString& text)
{
    w->Text1->setFocus();
    w->Text1->clear();
    typeText(w->Text1, text);
}

// Each shown album with the track title that matched, "id" or "id:track".
QString found(CD_LIBRARY* w)
{
    QStringList shown;
    for (int r = 0; r < w->albums()->rowCount(); ++r) {
        const QModelIndex i = w->albums()->index(r);
        const QString track = i.data(library::LibraryAlbums::MatchedTrackRole).toString();
        shown << QString::number(w->albums()->idAt(r)) + (track.isEmpty() ? QString() : QLatin1Char(':') + track);
    }
    return shown.join(QLatin1Char(','));
}

QStringList facts(CD_LIBRARY* w)
{
    QStringList texts;
    for (QLabel* f : w->Facts)
        texts << f->text();
    return texts;
}

// Scrolls first so the tile's visual rectangle is inside the viewport; a click on a tile scrolled
// out of view would miss it.
void chooseTile(CD_LIBRARY* w, qint64 id)
{
    const QModelIndex index = w->albums()->index(w->albums()->rowOf(id));
    w->List1->scrollTo(index);
    QTest::mouseClick(w->List1->viewport(), Qt::LeftButton, {}, w->List1->visualRect(index).center());
}

} // namespace

class Test_cd_library : public QObject {
    Q_OBJECT
private slots:
    // SEL_ID is shared between windows and outlives a test, so each test starts from 0, no album
    // chosen.
    void init() { ZEBOKAMA::SEL_ID = 0; }

    void menuBarOpensTheWindow()
    {
        LibrarySession s;
        auto* menu = Form::show<CD_MAIN>();
        QVERIFY(menu);
        child<QWidget>(menu, "VIEW_MENU");
        auto* action = menu->findChild<QAction*>(QStringLiteral("LIBRARY"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("ライブラリ（&L）"));
        action->trigger();
        auto* w = Form::instance<CD_LIBRARY>();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("ライブラリ"));
        // The main menu closes it with the others.
        menu->close();
        // Closing the main window must leave no library instance behind.
        QVERIFY(!Form::instance<CD_LIBRARY>());
    }

    void ordersOfTheSortBox_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ids");
        // Title order: alpha, Beta, Delta, Gamma, with album 4's empty title after them.
        QTest::newRow("title, letter case aside, no title last") << "タイトル" << "2,1,5,3,4";
        // Albums 3 and 4 share the reading ｱｲｳ and the artist Aiu; 1 and 5 share ﾔﾏｼﾀ and are told
        // apart by title; album 2, with no reading, comes last.
        QTest::newRow("reading, then artist and title; no reading last") << "アーティスト名" << "3,4,1,5,2";
        // Jazz, then the two Pop albums, then Rock, then album 4 with no genre.
        QTest::newRow("genre, then reading; no genre last") << "ジャンル" << "3,1,5,2,4";
        // 2010 before the two 2001 albums, then 1999, then album 2 with no date.
        QTest::newRow("purchase date, newest first; none last") << "購入日" << "3,1,5,4,2";
        // Totals 5, 4, 3, 3 and 1; albums 1 and 5 tie at 3.
        QTest::newRow("overall listening total, most first") << "よく聴いた順" << "3,2,1,5,4";
    }
    void ordersOfTheSortBox()
    {
        QFETCH(QString, caption);
        QFETCH(QString, ids);
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        // Checks that the model stays consistent while the order is rebuilt.
        QAbstractItemModelTester tester(w->List1->model());
        const int i = w->Combo1->findText(caption);
        QVERIFY(i >= 0);
        w->Combo1->setCurrentIndex(i);
        QCOMPARE(shownIds(w), ids);
    }

    void orderKeepsTheSelectedAlbum()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        chooseTile(w, 4);
        // Purchase-date order is 3,1,5,4,2, so album 4 must stay selected and move to row 3.
        w->Combo1->setCurrentIndex(w->Combo1->findText(QStringLiteral("購入日")));
        QCOMPARE(w->selectedAlbum(), 4);
        QCOMPARE(w->List1->currentIndex().row(), 3);
    }

    void factsOfTheSelectedAlbum()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        // The first album of the order is selected at open.
        QCOMPARE(w->selectedAlbum(), 2);
        // Album 2 has no reading and no purchase date, so those two facts are empty; the listen
        // count 4 matches its four dates.
        QCOMPARE(facts(w), (QStringList{"alpha", "Zed", "", "Rock", "Label 2", "CD", "", "4", "なし"}));
        chooseTile(w, 1);
        QCOMPARE(facts(w), (QStringList{"Beta", "山下", "ﾔﾏｼﾀ", "Pop", "Label 1", "CD", "2001/05/01", "3", "なし"}));
    }

    void emptyCollectionShowsNothingSelected()
    {
        Session s;
        auto* w = openLibrary();
        QVERIFY(w);
        QCOMPARE(w->albums()->rowCount(), 0);
        QCOMPARE(facts(w).join(QString()), QString());
        // With no album there is nothing to hand on, so Return opens no album window.
        QTest::keyClick(w->List1, Qt::Key_Return);
        QVERIFY(!Form::instance<CD_WRITE>());
    }

    void albumsSavedElsewhereShowWhenActivated()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        // Written behind the open window; the grid shows it only after the window is left and
        // activated again.
        Collection(s).album(QStringLiteral("Aardvark")).id(7).add();
        auto* menu = Form::show<CD_MAIN>();
        QVERIFY(activate(menu));
        QVERIFY(activate(w));
        // Aardvark sorts first by title, pushing the others down a row.
        QCOMPARE(shownIds(w), QStringLiteral("7,2,1,5,3,4"));
        // The album selected before stays selected.
        QCOMPARE(w->selectedAlbum(), 2);
    }

    void handsTheAlbumToTheAlbumWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("double click") << "double click";
    }
    void handsTheAlbumToTheAlbumWindow()
    {
        QFETCH(QString, how);
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        chooseTile(w, 3);
        const QModelIndex index = w->List1->currentIndex();
        // Every way of opening an album must do the same: set SEL_ID and show it in the album
        // window.
        if (how == QLatin1String("double click"))
            QTest::mouseDClick(w->List1->viewport(), Qt::LeftButton, {}, w->List1->visualRect(index).center());
        else
            QTest::keyClick(w->List1, how == QLatin1String("Enter") ? Qt::Key_Enter : Qt::Key_Return);
        auto* albums = Form::instance<CD_WRITE>();
        QVERIFY(albums);
        QCOMPARE(ZEBOKAMA::SEL_ID, 3);
        QCOMPARE(albums->Label1->text(), QStringLiteral("3"));
    }

    void anotherAlbumOpensTheAlbumWindowAnew()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        chooseTile(w, 3);
        QTest::keyClick(w->List1, Qt::Key_Return);
        QVERIFY(activate(w));
        chooseTile(w, 5);
        QTest::keyClick(w->List1, Qt::Key_Return);
        auto* albums = Form::instance<CD_WRITE>();
        QVERIFY(albums);
        QCOMPARE(albums->Label1->text(), QStringLiteral("5"));
        // Closing the library closes the album window it opened; no album stays chosen.
        w->close();
        QVERIFY(!Form::instance<CD_WRITE>());
        QCOMPARE(ZEBOKAMA::SEL_ID, 0);
    }

    void albumWindowOpenedElsewhereStaysWhenTheLibraryCloses()
    {
        LibrarySession s;
        // An album window the library did not open is not the library's to close.
        QVERIFY(Form::show<CD_WRITE>());
        auto* w = openLibrary();
        QVERIFY(w);
        w->close();
        QVERIFY(Form::instance<CD_WRITE>());
    }

    void keyboardOnly()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        // The find box has focus when the window opens.
        QCOMPARE(QApplication::focusWidget(), w->Text1);
        QTest::keyClick(w->Text1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->Combo1);
        // The order changes with the arrow keys in its box.
        QTest::keyClick(w->Combo1, Qt::Key_Down);
        // Down moves the box from the title order to the next entry, アーティスト名, and the grid
        // reorders at once.
        QCOMPARE(w->Combo1->currentText(), QStringLiteral("アーティスト名"));
        QCOMPARE(shownIds(w), QStringLiteral("3,4,1,5,2"));
        QTest::keyClick(w->Combo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->List1);
        // The new order kept the album selected before (2, now the last).
        QCOMPARE(w->selectedAlbum(), 2);
        QTest::keyClick(w->List1, Qt::Key_Home);
        // Home goes to the first tile, album 3 in this order.
        QCOMPARE(w->selectedAlbum(), 3);
        QTest::keyClick(w->List1, Qt::Key_Right);
        QCOMPARE(w->selectedAlbum(), 4);
        QCOMPARE(w->Facts[1]->text(), QStringLiteral("Aiu"));
        // Down goes a line of tiles further (four tiles a line).
        QTest::keyClick(w->List1, Qt::Key_Left);
        QCOMPARE(w->selectedAlbum(), 3);
        QTest::keyClick(w->List1, Qt::Key_Down);
        // From row 0 of 3,4,1,5,2, Down goes to row 4, album 2, since a line holds four tiles.
        QCOMPARE(w->selectedAlbum(), 2);
        QTest::keyClick(w->List1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->Command1);
        QTest::keyClick(w->Command1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->Command2);
        // ジャケットを外す waits for an album with a cover: Tab goes round.
        QVERIFY(!w->Command3->isEnabled());
        QTest::keyClick(w->Command2, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->Text1);
        // The captions' keys reach the order and the find box from anywhere.
        QTest::keyClick(w->Text1, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w->Combo1);
        QTest::keyClick(w->Combo1, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), w->Text1);
    }

    void findBoxNarrows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a title, letter case aside") << "gamma" << "3";
        // Hiragana やました finds the half-width katakana reading ﾔﾏｼﾀ of albums 1 and 5.
        QTest::newRow("a reading typed in hiragana") << "やました" << "1,5";
        // Each word must match some field of the same album: 山下 matches 1 and 5, delta only 5.
        QTest::newRow("words ANDed over fields") << "山下 delta" << "5";
        QTest::newRow("a track title, shown under its tile") << "patience" << "3:Patience";
        // Album 1 matches by its title, album 3 by its track Beta Blues; results keep the title
        // order.
        QTest::newRow("a title and a track alike") << "beta" << "1,3:Beta Blues";
        QTest::newRow("nothing found") << "zzz" << "";
        // Blanks alone do not narrow the grid.
        QTest::newRow("blanks: every album") << "  " << "2,1,5,3,4";
    }
    void findBoxNarrows()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        QAbstractItemModelTester tester(w->List1->model());
        // An empty Label4 means the index is ready, so typing narrows the grid at once.
        QTRY_VERIFY(w->Label4->text().isEmpty());
        typeFind(w, typed);
        QCOMPARE(found(w), shown);
    }

    void keysTypedBeforeTheIndexIsReadyAreKept()
    {
        LibrarySession s;
        auto* w = Form::show<CD_LIBRARY>();
        QVERIFY(w);
        // Opened without activate, the index is still being built and Label4 says so.
        QCOMPARE(w->Label4->text(), QStringLiteral("検索の準備中です（入力は保たれます）"));
        w->Text1->insert(QStringLiteral("delta"));
        QCOMPARE(w->Text1->text(), QStringLiteral("delta"));
        // Until the index is ready the grid is not narrowed; the typed text waits.
        QCOMPARE(w->albums()->rowCount(), 5);
        QTRY_COMPARE(found(w), QStringLiteral("5"));
        QCOMPARE(w->Label4->text(), QString());
        // Once the index answers, the only album found is selected and its facts shown.
        QCOMPARE(w->selectedAlbum(), 5);
        QCOMPARE(w->Facts[0]->text(), QStringLiteral("Delta"));
    }

    void narrowedGridKeepsItsOrderAndSavesReachTheIndex()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        QTRY_VERIFY(w->Label4->text().isEmpty());
        typeFind(w, QStringLiteral("山下"));
        QCOMPARE(found(w), QStringLiteral("1,5"));
        w->Combo1->setCurrentIndex(w->Combo1->findText(QStringLiteral("よく聴いた順")));
        // Albums 1 and 5 tie at three listens, so the narrowed grid shows them in the same order
        // after the switch.
        QCOMPARE(found(w), QStringLiteral("1,5"));
        // An album saved elsewhere is found once the owner comes back.
        Collection(s).album(QStringLiteral("Epsilon")).id(8).artist(QStringLiteral("山下")).add();
        QVERIFY(activate(Form::show<CD_MAIN>()));
        QVERIFY(activate(w));
        // The new album 8 matches 山下 too and comes last, having no listens.
        QCOMPARE(found(w), QStringLiteral("1,5,8"));
        typeFind(w, QString());
        QCOMPARE(w->albums()->rowCount(), 6);
    }

    void tilesAreNamedForAScreenReader()
    {
        LibrarySession s;
        auto* w = openLibrary();
        QVERIFY(w);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w->List1);
        QVERIFY(list);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("アルバム"));
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface* tile = list->child(i))
                names << tile->text(QAccessible::Name);
        // Each tile is named title／artist in grid order; album 4's empty title is named （タイトルなし）.
        QCOMPARE(names, (QStringList{"alpha／Zed", "Beta／山下", "Delta／山下", "Gamma／Aiu", "（タイトルなし）／Aiu"}));
        // Every control the owner can reach must carry a name a screen reader can read out.
        for (const char* name : {"Text1", "Combo1", "Image1", "Command1", "Command2", "Command3"}) {
            QWidget* c = child(w, name);
            QVERIFY2(!QAccessible::queryAccessibleInterface(c)->text(QAccessible::Name).isEmpty(), name);
        }
    }
};

NUPIA_TEST_MAIN(Test_cd_library)
#include "tst_cd_library.moc"
