// The album registration window, driven through its controls; every check of
// what was stored reads the database file itself.
#include "support/Hostile.h"
#include "support/Session.h"
#include "support/TestSupport.h"
#include "support/Texts.h"
#include "support/Typing.h"

#include "state/AppState.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/bound/DBCombo.h"
#include "db/bound/FieldBinding.h"
#include "windows/registration/CD_KYOKU.h"
#include "windows/registration/CD_WRITE.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <cstring>
#include <sqlcipher/sqlite3.h>

using namespace nupia;
using namespace nupia::test;
using test::MessageRecorder;
using test::TempProgramFolder;

namespace {

// Shows the window as its openers do and lets it become the active window.
CD_WRITE* openAlbums()
{
    auto* w = Form::show<CD_WRITE>();
    return activate(w) ? w : nullptr;
}

// Moves the focus elsewhere and back, as when the user works in another
// window for a while.
bool switchAwayAndBack(QWidget* window)
{
    QWidget other;
    other.show();
    return activate(&other) && activate(window);
}

// Closes the album window by 終了 ("exit"), its own close ("close") or as
// another window closes it ("unload").
void closeAlbums(CD_WRITE* w, const QString& how)
{
    if (how == QLatin1String("exit"))
        click(w, "Command11");
    else if (how == QLatin1String("close"))
        w->close();
    else
        Form::unload(QStringLiteral("CD_WRITE"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a window manager does when one of the window's message boxes closes:
// the window becomes active again. Offscreen the box never took it away.
void activationAfterBox(QWidget* window)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
}

// The widget that takes the keys of a field, and the one the user clicks.
QWidget* keysOf(QWidget* window, const char* field)
{
    QWidget* w = child(window, field);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->lineEdit();
    return w;
}

QWidget* clickTargetOf(QWidget* window, const char* field)
{
    QWidget* w = keysOf(window, field);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return edit->viewport();
    return w;
}

QString shown(QWidget* window, const char* field)
{
    return db::FieldBinding::textOf(child(window, field));
}

void enter(QWidget* window, const char* field)
{
    QTest::mouseClick(clickTargetOf(window, field), Qt::LeftButton);
}

// Clicks into a field, replaces its text by typing, and leaves the focus there.
void retype(QWidget* window, const char* field, const QString& text)
{
    enter(window, field);
    QWidget* keys = keysOf(window, field);
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(keys, Qt::Key_Delete);
    typeText(keys, text);
}

const char* const TextFields[] = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6"};
const char* const LookupLists[] = {"DBCombo1", "DBCombo2", "DBCombo3", "DBCombo4", "DBCombo5"};

QStringList entries(QWidget* window, const char* combo)
{
    return child<db::DBCombo>(window, combo)->entries();
}

// The lists come in the order the database returns them.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class Test_cd_write : public QObject {
    Q_OBJECT
private slots:
    void emptyCollectionGetsFirstAlbum();
    void noFurtherAlbumOnActivation_data();
    void noFurtherAlbumOnActivation();
    void addShowsNewEmptyAlbum();
    void failedAddKeepsNothingHalfDone_data();
    void failedAddKeepsNothingHalfDone();
    void navigation_data();
    void navigation();
    void deleteAlbum_data();
    void deleteAlbum();
    void deleteOnlyAlbum();
    void oneAlbumModeStaysOnAlbum_data();
    void oneAlbumModeStaysOnAlbum();
    void oneAlbumModeKeepsAddedAlbumsReachable();
    void lookupListsRefresh_data();
    void lookupListsRefresh();
    void lookupListsAfterAStep_data();
    void lookupListsAfterAStep();
    void aStepAsksTheFileOnce();
    void badNumber_data();
    void badNumber();
    void numberTypedAsText_data();
    void numberTypedAsText();
    void textStoredUnchanged_data();
    void textStoredUnchanged();
    void closingStoresPendingEdits_data();
    void closingStoresPendingEdits();
    void closingWithABadValue_data();
    void closingWithABadValue();
    void ownMessageBoxesAreNoActivation();
    void saveOfAnAlbumDeletedElsewhere();
    void lookupListKeepsWhatWasTyped_data();
    void lookupListKeepsWhatWasTyped();
    void closedWhileLoading();
    void retypingAfterAFailedStore();
};

void Test_cd_write::emptyCollectionGetsFirstAlbum()
{
    Session s;
    auto* w = openAlbums();
    QVERIFY(w);

    const auto albums = s.query(QStringLiteral("SELECT * FROM 音楽コレクション"));
    QCOMPARE(albums.size(), 1);
    const qint64 id = albums[0][0].toLongLong();
    QVERIFY(id > 0);
    for (int c = 1; c < albums[0].size(); ++c)
        QVERIFY2(albums[0][c].isNull(), qPrintable(QString::number(c)));

    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(id));
    for (const char* field : TextFields)
        QCOMPARE(shown(w, field), QString());
    for (const char* combo : LookupLists) {
        QCOMPARE(shown(w, combo), QString());
        QCOMPARE(entries(w, combo), QStringList());
    }

    const auto tracks = s.query(QStringLiteral("SELECT アルバムID, 曲順, 収録曲, コメント FROM 収録曲"));
    QCOMPARE(tracks, (QList<QVariantList>{{id, "---", "---", "---"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

// Only a collection found empty when the window becomes active gets an album
// of its own. Coming back to the window adds none, and after the track window
// has closed none even when the collection is empty again.
void Test_cd_write::noFurtherAlbumOnActivation_data()
{
    QTest::addColumn<int>("albumsBefore");
    QTest::addColumn<bool>("deleteShown");
    QTest::addColumn<bool>("throughTrackWindow");
    QTest::addColumn<int>("albumsAfter");

    QTest::newRow("collection empty at open, back from another window") << 0 << false << false << 1;
    QTest::newRow("albums stored before open, back from another window") << 2 << false << false << 2;
    QTest::newRow("back from the closed track window") << 0 << false << true << 1;
    QTest::newRow("back from the closed track window, collection empty again") << 0 << true << true << 0;
}

void Test_cd_write::noFurtherAlbumOnActivation()
{
    QFETCH(int, albumsBefore);
    QFETCH(bool, deleteShown);
    QFETCH(bool, throughTrackWindow);
    QFETCH(int, albumsAfter);

    Session s;
    for (int i = 0; i < albumsBefore; ++i)
        addAlbum(s, QStringLiteral("album %1").arg(i));
    auto* w = openAlbums();
    QVERIFY(w);
    QCOMPARE(s.albumCount(), qMax(albumsBefore, 1));
    if (deleteShown)
        click(w, "Command10");

    if (throughTrackWindow) {
        click(w, "Command1");
        auto* tracks = Form::instance<CD_KYOKU>();
        QVERIFY(tracks);
        QVERIFY(activate(tracks));
        click(tracks, "Command1");
        QVERIFY(!Form::instance<CD_KYOKU>());
        QCOMPARE(ZEBOKAMA::KYOKU_FLG, 1);
        QVERIFY(activate(w));
    } else {
        QVERIFY(switchAwayAndBack(w));
    }
    QVERIFY(switchAwayAndBack(w));

    QCOMPARE(s.albumCount(), albumsAfter);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toInt(), albumsBefore == 0 ? 1 : 0);
    QCOMPARE(s.messages.texts().filter(RetryAdd), QStringList());
}

// 追加 stores what is pending on the album shown, then shows a new, empty
// album with its placeholder track row, ready for its title.
void Test_cd_write::addShowsNewEmptyAlbum()
{
    Session s;
    const qint64 first = Collection(s)
                             .album(QStringLiteral("初めの一枚"))
                             .artist(QStringLiteral("歌い手"))
                             .track(QStringLiteral("1"), QStringLiteral("一曲目"))
                             .add();
    auto* w = openAlbums();
    QVERIFY(w);
    retype(w, "Text1", QStringLiteral("初めの一枚 (改)"));

    click(w, "Command9");

    QCOMPARE(s.albumValue(first, QStringLiteral("タイトル")).toString(), QStringLiteral("初めの一枚 (改)"));
    const auto added = s.query(QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID <> ?"), {first});
    QCOMPARE(added.size(), 1);
    const qint64 id = added[0][0].toLongLong();
    QVERIFY(id > first);
    for (int c = 1; c < added[0].size(); ++c)
        QVERIFY2(added[0][c].isNull(), qPrintable(QString::number(c)));

    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(id));
    for (const char* field : TextFields)
        QCOMPARE(shown(w, field), QString());
    for (const char* combo : LookupLists)
        QCOMPARE(shown(w, combo), QString());
    QCOMPARE(QApplication::focusWidget(), child(w, "Text1"));
    QCOMPARE(entries(w, "DBCombo2"), QStringList{QStringLiteral("歌い手")});

    const auto tracks = s.query(QStringLiteral("SELECT アルバムID, 曲順, 収録曲, コメント FROM 収録曲 ORDER BY ID"));
    QCOMPARE(tracks, (QList<QVariantList>{{first, "1", QStringLiteral("一曲目"), QVariant()},
                                          {id, "---", "---", "---"}}));
    QVERIFY(s.messages.calls.isEmpty());
}

// A database that refuses new track rows makes every add fail half way: the
// add message is shown once, and neither the album nor its track row is left
// behind, while the edits of the album shown before stay stored.
void Test_cd_write::failedAddKeepsNothingHalfDone_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<bool>("collectionEmpty");
    QTest::newRow("追加, track row refused") << "収録曲" << false;
    QTest::newRow("追加, album refused") << "音楽コレクション" << false;
    QTest::newRow("first album of an empty collection, track row refused") << "収録曲" << true;
    QTest::newRow("first album of an empty collection, album refused") << "音楽コレクション" << true;
}

void Test_cd_write::failedAddKeepsNothingHalfDone()
{
    QFETCH(QString, refused);
    QFETCH(bool, collectionEmpty);
    Session s;
    const qint64 existing = collectionEmpty ? 0 : addAlbum(s, QStringLiteral("既存"));
    s.exec(QStringLiteral("CREATE TRIGGER 追加を拒む BEFORE INSERT ON %1 "
                          "BEGIN SELECT RAISE(ABORT, '追加できません'); END")
               .arg(refused));
    auto* w = openAlbums();
    QVERIFY(w);
    if (!collectionEmpty) {
        retype(w, "Text1", QStringLiteral("既存 (改)"));
        click(w, "Command9");
    }
    QVERIFY(switchAwayAndBack(w));

    QCOMPARE(s.messages.texts(), QStringList{RetryAdd});
    QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
    QCOMPARE(s.messages.calls[0].caption, msg::Title);
    QCOMPARE(s.albumCount(), collectionEmpty ? 0 : 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toInt(), 0);
    if (!collectionEmpty) {
        // The album shown before stays shown, with what was typed stored.
        QCOMPARE(s.albumValue(existing, QStringLiteral("タイトル")).toString(), QStringLiteral("既存 (改)"));
        QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(existing));
        QCOMPARE(shown(w, "Text1"), QStringLiteral("既存 (改)"));
        retype(w, "DBCombo2", QStringLiteral("後から入力"));
        click(w, "Command7");
        QCOMPARE(s.albumValue(existing, QStringLiteral("アーティスト名")).toString(), QStringLiteral("後から入力"));
        QCOMPARE(s.messages.calls.size(), 1);
    }

    // Once the database takes new rows again, the next add makes exactly one
    // album with one track row: nothing of the failed add comes back.
    s.exec(QStringLiteral("DROP TRIGGER 追加を拒む"));
    click(w, "Command9");
    QCOMPARE(s.albumCount(), collectionEmpty ? 1 : 2);
    const auto tracks = s.query(QStringLiteral("SELECT アルバムID, 曲順, 収録曲, コメント FROM 収録曲"));
    QCOMPARE(tracks, (QList<QVariantList>{{child<QLabel>(w, "Label1")->text().toLongLong(), "---", "---", "---"}}));
    QCOMPARE(s.messages.calls.size(), 1);
}

// Every move first stores what was typed into the album left, also when the
// move stays on the same album at either end.
void Test_cd_write::navigation_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("to");

    QTest::newRow("前 on the first album stays") << 0 << "Command4" << 0;
    QTest::newRow("次 on the last album stays") << 2 << "Command5" << 2;
    QTest::newRow("前 from the middle") << 1 << "Command4" << 0;
    QTest::newRow("次 from the first") << 0 << "Command5" << 1;
    QTest::newRow("先頭 from the last") << 2 << "Command3" << 0;
    QTest::newRow("先頭 on the first album stays") << 0 << "Command3" << 0;
    QTest::newRow("最後 from the first") << 0 << "Command6" << 2;
    QTest::newRow("最後 on the last album stays") << 2 << "Command6" << 2;
}

void Test_cd_write::navigation()
{
    QFETCH(int, from);
    QFETCH(QString, button);
    QFETCH(int, to);

    Session s;
    QStringList titles{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    QList<qint64> ids;
    for (const QString& t : titles)
        ids << addAlbum(s, t);
    auto* w = openAlbums();
    QVERIFY(w);
    for (int i = 0; i < from; ++i)
        click(w, "Command5");
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(ids[from]));

    retype(w, "DBCombo2", QStringLiteral("移る前に入力"));
    click(w, qPrintable(button));

    QCOMPARE(s.albumValue(ids[from], QStringLiteral("アーティスト名")).toString(), QStringLiteral("移る前に入力"));
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(ids[to]));
    QCOMPARE(shown(w, "Text1"), titles[to]);
    QCOMPARE(shown(w, "DBCombo2"), to == from ? QStringLiteral("移る前に入力") : QString());
    QVERIFY(s.messages.calls.isEmpty());
}

// Deleting removes the album row only: its tracks, listening dates and
// listening totals stay in their tables.
void Test_cd_write::deleteAlbum_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<int>("shownAfter");
    QTest::addColumn<QList<int>>("left");

    QTest::newRow("deleting the last album shows the new last album")
        << 2 << QMessageBox::Yes << 1 << QList<int>{0, 1};
    QTest::newRow("deleting a middle album shows the album after it")
        << 1 << QMessageBox::Yes << 2 << QList<int>{0, 2};
    QTest::newRow("deleting the first album shows the album after it")
        << 0 << QMessageBox::Yes << 1 << QList<int>{1, 2};
    QTest::newRow("answering No deletes nothing") << 1 << QMessageBox::No << 1 << QList<int>{0, 1, 2};
}

void Test_cd_write::deleteAlbum()
{
    QFETCH(int, from);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, shownAfter);
    QFETCH(QList<int>, left);

    Session s;
    const QStringList titles{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    QList<qint64> ids;
    for (const QString& t : titles) {
        const qint64 id = Collection(s)
                              .album(t)
                              .artist(t + QStringLiteral("の歌手"))
                              .track(QStringLiteral("1"), t)
                              .listened(QStringLiteral("2001-02-03"))
                              .total(QStringLiteral("2001"), 1)
                              .total(QStringLiteral("総合"), 1)
                              .add();
        ids << id;
    }
    auto* w = openAlbums();
    QVERIFY(w);
    for (int i = 0; i < from; ++i)
        click(w, "Command5");
    s.messages.answers << answer;

    click(w, "Command10");

    QCOMPARE(s.messages.calls.size(), 1);
    const msg::Call question = s.messages.calls[0];
    QCOMPARE(question.text, QStringLiteral("データを削除しますか？"));
    QCOMPARE(question.caption, QStringLiteral("選択表示"));
    QCOMPARE(question.icon, msg::Icon::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);

    QList<qint64> stored;
    for (const auto& row : s.query(QStringLiteral("SELECT アルバムID FROM 音楽コレクション ORDER BY アルバムID")))
        stored << row[0].toLongLong();
    QList<qint64> expected;
    for (int i : left)
        expected << ids[i];
    QCOMPARE(stored, expected);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(ids[shownAfter]));
    QCOMPARE(shown(w, "Text1"), titles[shownAfter]);

    for (const char* table : {"収録曲", "視聴日"})
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE アルバムID = ?").arg(QString::fromUtf8(table)),
                          {ids[from]})
                     .toInt(),
                 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計 WHERE アルバムID = ?"), {ids[from]}).toInt(), 2);
}

// Without albums the window shows none; its lists keep the old entries until
// they are next read.
void Test_cd_write::deleteOnlyAlbum()
{
    Session s;
    addAlbum(s, QStringLiteral("唯一"), QStringLiteral("ただ一人"));
    auto* w = openAlbums();
    QVERIFY(w);

    click(w, "Command10");

    QCOMPARE(s.albumCount(), 0);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString());
    QCOMPARE(shown(w, "Text1"), QString());
    QCOMPARE(shown(w, "DBCombo2"), QString());
    QCOMPARE(entries(w, "DBCombo2"), QStringList{QStringLiteral("ただ一人")});
    QCOMPARE(s.messages.calls.size(), 1); // the question only

    click(w, "Command7");
    QCOMPARE(entries(w, "DBCombo2"), QStringList());
    QCOMPARE(s.albumCount(), 0);
    QCOMPARE(s.messages.calls.size(), 1);

    // Closing the question is no activation that adds an album.
    activationAfterBox(w);
    QCOMPARE(s.albumCount(), 0);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString());

    // 取消 empties what was typed; 追加 then adds an album with what is typed.
    retype(w, "Text1", QStringLiteral("消える題"));
    click(w, "Command8");
    QCOMPARE(shown(w, "Text1"), QString());
    retype(w, "Text1", QStringLiteral("次の一枚"));
    click(w, "Command9");
    QCOMPARE(s.messages.texts().filter(RetryAdd), QStringList());
    QCOMPARE(s.albumCount(), 1);
    const qint64 id = s.scalar(QStringLiteral("SELECT アルバムID FROM 音楽コレクション")).toLongLong();
    QCOMPARE(s.albumValue(id, QStringLiteral("タイトル")).toString(), QStringLiteral("次の一枚"));
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(id));
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 収録曲 WHERE アルバムID = ?"), {id}).toInt(), 1);
}

// Switching to another window and back to an empty collection still adds
// the first album; closing the window's own message boxes never does.
void Test_cd_write::ownMessageBoxesAreNoActivation()
{
    Session s;
    addAlbum(s, QStringLiteral("唯一"));
    auto* w = openAlbums();
    QVERIFY(w);
    click(w, "Command10");
    activationAfterBox(w);
    QCOMPARE(s.albumCount(), 0);
    retype(w, "Text3", QStringLiteral("abc"));
    click(w, "Command7"); // the ▼ message
    activationAfterBox(w);
    QCOMPARE(s.albumCount(), 0);
    click(w, "Command8");
    QVERIFY(switchAwayAndBack(w));
    QCOMPARE(s.albumCount(), 1);
}

// Another copy of the program deleted the album shown: 保存 says the edit
// was not stored.
void Test_cd_write::saveOfAnAlbumDeletedElsewhere()
{
    Session s;
    const qint64 id = addAlbum(s, QStringLiteral("一"));
    addAlbum(s, QStringLiteral("二"));
    auto* w = openAlbums();
    QVERIFY(w);
    s.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID = ?"), {id});
    retype(w, "Text1", QStringLiteral("変えた題"));
    click(w, "Command7");
    QCOMPARE(s.messages.texts(), QStringList{RetryInput});
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション WHERE タイトル = '変えた題'")).toInt(), 0);
}

// What is stored from a lookup list is what was typed, letter case and all,
// unless an entry is picked.
void Test_cd_write::lookupListKeepsWhatWasTyped_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("other letter case") << "DBCombo3" << "ジャンル" << "rock";
    QTest::newRow("start of a longer entry") << "DBCombo3" << "ジャンル" << "Jazz";
    QTest::newRow("start of a longer label") << "DBCombo4" << "レーベル" << "Blue Note";
}

void Test_cd_write::lookupListKeepsWhatWasTyped()
{
    QFETCH(QString, combo);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    Session s;
    Collection c(s);
    c.album(QStringLiteral("a")).genre(QStringLiteral("Rock")).label(QStringLiteral("Blue Note Records")).add();
    c.album(QStringLiteral("b")).genre(QStringLiteral("Jazz Fusion")).label(QStringLiteral("Blue Note Records")).add();
    const qint64 id = addAlbum(s, QStringLiteral("c"));
    auto* w = openAlbums();
    QVERIFY(w);
    click(w, "Command6");
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(id));
    const QByteArray name = combo.toLatin1();
    enter(w, name);
    QTest::keyClick(keysOf(w, name), Qt::Key_A, Qt::ControlModifier);
    typeText(keysOf(w, name), typed);
    QTest::keyClick(keysOf(w, name), Qt::Key_Tab);
    click(w, "Command7");
    QCOMPARE(s.albumValue(id, column).toString(), typed);
    QVERIFY(s.messages.calls.isEmpty());
}

// A window closed while it loads (the main menu's 終了 arriving while the
// lookup lists fill) stays closed.
void Test_cd_write::closedWhileLoading()
{
    Session s;
    addAlbum(s, QStringLiteral("一"));
    QTimer::singleShot(0, [] { Form::unload(QStringLiteral("CD_WRITE")); });
    // Nothing comes back that is about to be deleted under the caller.
    QPointer<CD_WRITE> shownWindow = Form::show<CD_WRITE>();
    QVERIFY(!shownWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Form::instance<CD_WRITE>());
    QVERIFY(openAlbums());
}

void Test_cd_write::oneAlbumModeStaysOnAlbum_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("先頭") << "Command3";
    QTest::newRow("前") << "Command4";
    QTest::newRow("次") << "Command5";
    QTest::newRow("最後") << "Command6";
}

void Test_cd_write::oneAlbumModeStaysOnAlbum()
{
    QFETCH(QString, button);
    Session s;
    addAlbum(s, QStringLiteral("一"));
    const qint64 chosen = addAlbum(s, QStringLiteral("二"));
    addAlbum(s, QStringLiteral("三"));
    ZEBOKAMA::SEL_ID = chosen;
    auto* w = openAlbums();
    QVERIFY(w);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(chosen));

    click(w, qPrintable(button));
    click(w, qPrintable(button));

    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(chosen));
    QCOMPARE(shown(w, "Text1"), QStringLiteral("二"));
    QCOMPARE(s.albumCount(), 3);
}

// 追加 in the one-album mode adds to the collection, and the new album can be
// reached until the window closes.
void Test_cd_write::oneAlbumModeKeepsAddedAlbumsReachable()
{
    Session s;
    const qint64 chosen = addAlbum(s, QStringLiteral("選んだ一枚"));
    addAlbum(s, QStringLiteral("ほかの一枚"));
    ZEBOKAMA::SEL_ID = chosen;
    auto* w = openAlbums();
    QVERIFY(w);

    click(w, "Command9");
    const qint64 added = s.scalar(QStringLiteral("SELECT max(アルバムID) FROM 音楽コレクション")).toLongLong();
    QCOMPARE(s.albumCount(), 3);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(added));
    typeText(child(w, "Text1"), QStringLiteral("新しい一枚"));

    const std::pair<const char*, qint64> moves[] = {
        {"Command3", chosen}, {"Command5", added}, {"Command4", chosen}, {"Command6", added}, {"Command5", added}};
    for (const auto& [button, expected] : moves) {
        click(w, button);
        QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(expected));
    }
    QCOMPARE(shown(w, "Text1"), QStringLiteral("新しい一枚"));
    QCOMPARE(s.albumValue(added, QStringLiteral("タイトル")).toString(), QStringLiteral("新しい一枚"));
}

// A value typed into a lookup list joins the lists only when they are read
// again: after 保存, 追加 or a move, not when the album is merely stored by
// entering a text field.
void Test_cd_write::lookupListsRefresh_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("button");

    const QString artist = QStringLiteral("アーティスト名");
    QTest::newRow("artist offered after 保存") << "DBCombo2" << artist << "Command7";
    QTest::newRow("artist offered after 先頭") << "DBCombo2" << artist << "Command3";
    QTest::newRow("artist offered after 前 on the first album") << "DBCombo2" << artist << "Command4";
    QTest::newRow("artist offered after 次") << "DBCombo2" << artist << "Command5";
    QTest::newRow("artist offered after 最後") << "DBCombo2" << artist << "Command6";
    QTest::newRow("artist offered after 追加") << "DBCombo2" << artist << "Command9";
    QTest::newRow("second artist text offered after 保存") << "DBCombo1" << QStringLiteral("ｱｰﾃｨｽﾄﾒｲ") << "Command7";
    QTest::newRow("genre offered after 保存") << "DBCombo3" << QStringLiteral("ジャンル") << "Command7";
    QTest::newRow("label offered after 保存") << "DBCombo4" << QStringLiteral("レーベル") << "Command7";
    QTest::newRow("medium offered after 保存") << "DBCombo5" << QStringLiteral("収録メディア") << "Command7";
}

void Test_cd_write::lookupListsRefresh()
{
    QFETCH(QString, combo);
    QFETCH(QString, column);
    QFETCH(QString, button);

    Session s;
    Collection c(s);
    const qint64 first = c.album(QStringLiteral("一")).set(column, QStringLiteral("その1")).add();
    c.album(QStringLiteral("二")).set(column, QStringLiteral("その2")).add();
    auto* w = openAlbums();
    QVERIFY(w);
    const QByteArray name = combo.toLatin1();
    QCOMPARE(sorted(entries(w, name)), (QStringList{QStringLiteral("その1"), QStringLiteral("その2")}));

    retype(w, name, QStringLiteral("新顔"));
    enter(w, "Text4");
    QCOMPARE(s.albumValue(first, column).toString(), QStringLiteral("新顔"));
    QVERIFY(!entries(w, name).contains(QStringLiteral("新顔")));

    click(w, qPrintable(button));

    QCOMPARE(sorted(entries(w, name)), (QStringList{QStringLiteral("その2"), QStringLiteral("新顔")}));
    QVERIFY(s.messages.calls.isEmpty());
}

// Each step re-reads the lookup lists: what another program stored meanwhile
// is offered; with nothing stored anywhere the lists stay entry for entry in
// the same order, and the step shows the album it steps to.
void Test_cd_write::lookupListsAfterAStep_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("storedElsewhere");
    QTest::addColumn<int>("album"); // index of the album shown after the step

    QTest::newRow("次 offers a genre another program stored") << "Command5" << true << 1;
    QTest::newRow("前 on the first album offers it too") << "Command4" << true << 0;
    QTest::newRow("次 with nothing stored keeps the lists") << "Command5" << false << 1;
    QTest::newRow("最後 with nothing stored keeps the lists") << "Command6" << false << 2;
}

void Test_cd_write::lookupListsAfterAStep()
{
    QFETCH(QString, button);
    QFETCH(bool, storedElsewhere);
    QFETCH(int, album);

    Session s;
    QList<qint64> ids;
    for (const char* genre : {"Rock", "ジャズ", "Pop"}) {
        ids << Collection(s).album(QStringLiteral("題")).genre(QString::fromUtf8(genre)).add();
    }
    auto* w = openAlbums();
    QVERIFY(w);
    const QStringList before = entries(w, "DBCombo3");
    QCOMPARE(sorted(before), (QStringList{"Pop", "Rock", "ジャズ"}));
    const QStringList artists = entries(w, "DBCombo2");

    if (storedElsewhere)
        Collection(s).album(QStringLiteral("四")).genre(QStringLiteral("演歌")).add();
    click(w, qPrintable(button));

    if (storedElsewhere)
        QCOMPARE(sorted(entries(w, "DBCombo3")), (QStringList{"Pop", "Rock", "ジャズ", "演歌"}));
    else
        QCOMPARE(entries(w, "DBCombo3"), before);
    QCOMPARE(entries(w, "DBCombo2"), artists);
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(ids[album]));
    QCOMPARE(shown(w, "DBCombo3"), QStringList({"Rock", "ジャズ", "Pop"})[album]);
    QVERIFY(s.messages.calls.isEmpty());
}

// Counts the statements of one connection whose text holds `part`.
struct StatementCount {
    StatementCount(sqlite3* handle, const char* part) : handle(handle), part(part)
    {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &seen, this);
    }
    ~StatementCount() { sqlite3_trace_v2(handle, 0, nullptr, nullptr); }
    static int seen(unsigned, void* self, void* stmt, void*)
    {
        auto* c = static_cast<StatementCount*>(self);
        if (std::strstr(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)), c->part))
            ++c->count;
        return 0;
    }
    sqlite3* handle;
    const char* part;
    int count = 0;
};

// The five lookup lists after a step ask once whether another program wrote
// to the file, not once each; a write of another program still shows (see
// lookupListsAfterAStep).
void Test_cd_write::aStepAsksTheFileOnce()
{
    Session s;
    for (const char* genre : {"Rock", "ジャズ", "Pop"})
        Collection(s).album(QStringLiteral("題")).genre(QString::fromUtf8(genre)).add();
    auto* w = openAlbums();
    QVERIFY(w);
    StatementCount asked(w->Data1->database()->handle(), "data_version");
    click(w, "Command5");
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QStringLiteral("2"));
    QCOMPARE(asked.count, 1);
}

// A number field refuses text that is no whole number: the ▼ message, nothing
// stored, what was typed still shown; 取消 then shows the album as stored.
// A move with such a value shows nothing and stays.
void Test_cd_write::badNumber_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");

    const QString tracks = QStringLiteral("収録曲数");
    const QString price = QStringLiteral("購入価格");
    QTest::newRow("letters as track count, 保存") << "Text3" << tracks << "abc" << "save";
    QTest::newRow("letters as track count, entering a text field") << "Text3" << tracks << "abc" << "enter";
    QTest::newRow("letters as track count, 次") << "Text3" << tracks << "abc" << "next";
    QTest::newRow("fraction as track count, 保存") << "Text3" << tracks << "1.5" << "save";
    QTest::newRow("number with a unit as price, 保存") << "Text5" << price << QStringLiteral("3000円") << "save";
    QTest::newRow("letters as price, entering a text field") << "Text5" << price << "abc" << "enter";
}

void Test_cd_write::badNumber()
{
    QFETCH(QString, field);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, how);

    Session s;
    const qint64 id = Collection(s)
                          .album(QStringLiteral("元の題"))
                          .artist(QStringLiteral("元の歌手"))
                          .trackCount(10)
                          .price(3000)
                          .add();
    addAlbum(s, QStringLiteral("次の一枚"));
    auto* w = openAlbums();
    QVERIFY(w);
    const QByteArray name = field.toLatin1();
    const QString stored = s.albumValue(id, column).toString();

    // The title is stored on entering the number field; the artist typed
    // after the number is still pending when the album is stored.
    retype(w, "Text1", QStringLiteral("新しい題"));
    retype(w, name, typed);
    retype(w, "DBCombo2", QStringLiteral("新しい歌手"));
    if (how == QLatin1String("save"))
        click(w, "Command7");
    else if (how == QLatin1String("enter"))
        enter(w, "Text2");
    else
        click(w, "Command5");

    if (how == QLatin1String("next")) {
        QVERIFY(s.messages.calls.isEmpty());
    } else {
        QCOMPARE(s.messages.texts(), QStringList{RetryInput});
        QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
        QCOMPARE(s.messages.calls[0].caption, msg::Title);
        QCOMPARE(s.messages.calls[0].buttons, QMessageBox::Ok);
    }
    QCOMPARE(child<QLabel>(w, "Label1")->text(), QString::number(id));
    QCOMPARE(shown(w, name), typed);
    QCOMPARE(shown(w, "DBCombo2"), QStringLiteral("新しい歌手"));
    QCOMPARE(s.albumValue(id, column).toString(), stored);
    QCOMPARE(s.albumValue(id, QStringLiteral("アーティスト名")).toString(), QStringLiteral("元の歌手"));
    QCOMPARE(s.albumValue(id, QStringLiteral("タイトル")).toString(), QStringLiteral("新しい題"));

    // The focus coming back to the window, as after the message box, is not
    // the user entering a field: no second message.
    QVERIFY(switchAwayAndBack(w));
    QCOMPARE(s.messages.calls.size(), how == QLatin1String("next") ? 0 : 1);

    click(w, "Command8");

    QCOMPARE(shown(w, name), stored);
    QCOMPARE(shown(w, "DBCombo2"), QStringLiteral("元の歌手"));
    QCOMPARE(shown(w, "Text1"), QStringLiteral("新しい題"));
    QCOMPARE(s.albumValue(id, column).toString(), stored);
    QCOMPARE(s.albumValue(id, QStringLiteral("アーティスト名")).toString(), QStringLiteral("元の歌手"));
    QCOMPARE(s.messages.calls.size(), how == QLatin1String("next") ? 0 : 1);

    // Once the bad value is gone the album moves and stores again.
    click(w, "Command5");
    QVERIFY(child<QLabel>(w, "Label1")->text() != QString::number(id));
}

// After a failed store, typing the stored value back is enough: no 取消 needed.
void Test_cd_write::retypingAfterAFailedStore()
{
    Session s;
    const qint64 id = Collection(s).album(QStringLiteral("一")).trackCount(10).add();
    addAlbum(s, QStringLiteral("二"));
    auto* w = openAlbums();
    QVERIFY(w);
    retype(w, "Text3", QStringLiteral("abc"));
    click(w, "Command7");
    QCOMPARE(s.messages.texts(), QStringList{RetryInput});
    retype(w, "Text3", QStringLiteral("10")); // entering the field still shows "abc": a second message
    QCOMPARE(s.messages.texts(), (QStringList{RetryInput, RetryInput}));
    enter(w, "Text1");
    click(w, "Command7");
    QCOMPARE(s.messages.calls.size(), 2);
    click(w, "Command5");
    QVERIFY(child<QLabel>(w, "Label1")->text() != QString::number(id));
    QCOMPARE(s.albumValue(id, QStringLiteral("収録曲数")).toInt(), 10);
}

// A whole number typed as text, in half or full width, is stored as a number.
void Test_cd_write::numberTypedAsText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored");

    const QString tracks = QStringLiteral("収録曲数");
    const QString price = QStringLiteral("購入価格");
    QTest::newRow("track count") << "Text3" << tracks << "12" << QVariant(qint64(12));
    QTest::newRow("track count in full width") << "Text3" << tracks << QStringLiteral("１２") << QVariant(qint64(12));
    QTest::newRow("zero tracks") << "Text3" << tracks << "0" << QVariant(qint64(0));
    QTest::newRow("price") << "Text5" << price << "2800" << QVariant(qint64(2800));
    QTest::newRow("price in full width") << "Text5" << price << QStringLiteral("２８００") << QVariant(qint64(2800));
    QTest::newRow("cleared track count stores nothing") << "Text3" << tracks << "" << QVariant();
}

void Test_cd_write::numberTypedAsText()
{
    QFETCH(QString, field);
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);

    Session s;
    const qint64 id = Collection(s).album(QStringLiteral("題")).trackCount(99).price(99).add();
    auto* w = openAlbums();
    QVERIFY(w);
    const QByteArray name = field.toLatin1();

    retype(w, name, typed);
    click(w, "Command7");

    QVERIFY(s.messages.calls.isEmpty());
    const auto row = s.query(QStringLiteral("SELECT typeof(%1), %1 FROM 音楽コレクション WHERE アルバムID = ?").arg(column),
                             {id});
    QCOMPARE(row[0][0].toString(), stored.isNull() ? QStringLiteral("null") : QStringLiteral("integer"));
    QCOMPARE(row[0][1], stored);
    QCOMPARE(shown(w, name), stored.isNull() ? QString() : stored.toString());
}

// Whatever the user types is stored as typed and shown back the same.
void Test_cd_write::textStoredUnchanged_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    for (const HostileText& h : hostileTexts())
        if (h.oneLine)
            QTest::newRow(qPrintable(QStringLiteral("title: ") + QLatin1String(h.name)))
                << "Text1" << QStringLiteral("タイトル") << h.text;
    QTest::newRow("artist with percent and underscore") << "DBCombo2" << QStringLiteral("アーティスト名")
                                                        << hostileText("LIKE wildcards");
    QTest::newRow("label with backslashes") << "DBCombo4" << QStringLiteral("レーベル") << hostileText("backslashes");
    QTest::newRow("genre that reads like SQL") << "DBCombo3" << QStringLiteral("ジャンル")
                                               << hostileText("statement after a quote");
    QTest::newRow("second artist text with a formula") << "DBCombo1" << QStringLiteral("ｱｰﾃｨｽﾄﾒｲ")
                                                       << hostileText("leading =");
    QTest::newRow("medium with emoji") << "DBCombo5" << QStringLiteral("収録メディア")
                                       << hostileText("emoji and surrogate pairs");
    QTest::newRow("title in full and half width") << "Text1" << QStringLiteral("タイトル")
                                                  << QStringLiteral("ＡＢＣ　ａｂｃ ｱｲｳｴｵ あいう 漢字");
    QTest::newRow("second artist text in half-width katakana") << "DBCombo1" << QStringLiteral("ｱｰﾃｨｽﾄﾒｲ")
                                                               << QStringLiteral("ｻﾝﾌﾟﾙ･ﾊﾞﾝﾄﾞ");
    QTest::newRow("medium in full-width letters") << "DBCombo5" << QStringLiteral("収録メディア")
                                                  << QStringLiteral("ＣＤ－Ｒ");
    QTest::newRow("release date as typed") << "Text2" << QStringLiteral("リリース日")
                                           << QStringLiteral("平成11年11月27日");
    QTest::newRow("purchase date as typed") << "Text4" << QStringLiteral("購入日") << QStringLiteral("1999/11/27");
    QTest::newRow("title with blanks around it") << "Text1" << QStringLiteral("タイトル")
                                                 << QStringLiteral("  間  ");
    QTest::newRow("long remarks on several lines")
        << "Text6" << QStringLiteral("備考")
        << QStringLiteral("一行目 'a' \"b\"\n二行目 50%\\\n") + QString(6000, QChar(u'長'));
}

void Test_cd_write::textStoredUnchanged()
{
    QFETCH(QString, field);
    QFETCH(QString, column);
    QFETCH(QString, text);

    Session s;
    const qint64 id = addAlbum(s, QStringLiteral("一"));
    addAlbum(s, QStringLiteral("二"));
    auto* w = openAlbums();
    QVERIFY(w);
    const QByteArray name = field.toLatin1();

    retype(w, name, text);
    QCOMPARE(shown(w, name), text);
    click(w, "Command7");

    QVERIFY(s.messages.calls.isEmpty());
    QCOMPARE(s.albumValue(id, column).toString(), text);
    QCOMPARE(s.albumCount(), 2);
    click(w, "Command5");
    QVERIFY(shown(w, name) != text);
    click(w, "Command4");
    QCOMPARE(shown(w, name), text);
}

// Closing the window, in whichever way, stores what is still pending.
void Test_cd_write::closingStoresPendingEdits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("終了") << "exit";
    QTest::newRow("window closed") << "close";
    QTest::newRow("closed by another window") << "unload";
}

void Test_cd_write::closingStoresPendingEdits()
{
    QFETCH(QString, how);
    Session s;
    const qint64 id = addAlbum(s, QStringLiteral("一"));
    auto* w = openAlbums();
    QVERIFY(w);
    retype(w, "Text6", QStringLiteral("閉じる前の備考"));
    retype(w, "DBCombo3", QStringLiteral("閉じる前のジャンル"));

    closeAlbums(w, how);

    QVERIFY(!Form::instance<CD_WRITE>());
    QCOMPARE(s.albumValue(id, QStringLiteral("備考")).toString(), QStringLiteral("閉じる前の備考"));
    QCOMPARE(s.albumValue(id, QStringLiteral("ジャンル")).toString(), QStringLiteral("閉じる前のジャンル"));
    QVERIFY(s.messages.calls.isEmpty());
}

// One value the file cannot take does not cost the others: they are stored,
// and the owner is told which field was not.
void Test_cd_write::closingWithABadValue_data()
{
    closingStoresPendingEdits_data();
}

void Test_cd_write::closingWithABadValue()
{
    QFETCH(QString, how);
    Session s;
    const qint64 id = Collection(s).album(QStringLiteral("一")).trackCount(10).add();
    auto* w = openAlbums();
    QVERIFY(w);
    retype(w, "Text1", QStringLiteral("新しい題"));
    retype(w, "DBCombo2", QStringLiteral("新しい歌手"));
    retype(w, "Text3", QStringLiteral("12曲"));

    closeAlbums(w, how);

    QVERIFY(!Form::instance<CD_WRITE>());
    QCOMPARE(s.albumValue(id, QStringLiteral("タイトル")).toString(), QStringLiteral("新しい題"));
    QCOMPARE(s.albumValue(id, QStringLiteral("アーティスト名")).toString(), QStringLiteral("新しい歌手"));
    QCOMPARE(s.albumValue(id, QStringLiteral("収録曲数")).toInt(), 10);
    QCOMPARE(s.messages.texts(), QStringList{QStringLiteral("次の項目は保存できませんでした。\r\n「収録曲数」")});
    QCOMPARE(s.messages.calls[0].caption, QStringLiteral("エラー"));
    QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
}

NUPIA_TEST_MAIN(Test_cd_write)
#include "tst_cd_write.moc"
