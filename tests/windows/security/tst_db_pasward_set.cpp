/*
 * Drives the password window from the main menu and checks what each kind of change does to the
 * database file, the stored password, the settings flag and the messages shown. Most tests build a
 * temporary program folder, fill it through fill(), snapshot every row with everything(), type
 * into the two boxes with typePasswords() and click 変更. A success must keep every row under the
 * new password and leave one kept copy readable under the old one. A refusal must leave the file's
 * hash, its password and the typed boxes as they were. A second process started by
 * test::startHolder keeps the file open to test changes while it is in use.
 */
#include "support/Hostile.h"
#include "support/Collection.h"
#include "support/TestSupport.h"
#include "support/Typing.h"
#include "security/ChildProcess.h"

#include "app/CD_MAIN.h"
#include "db/DataSource.h"
#include "state/AppState.h"
#include "windows/HelpViewer.h"
#include "windows/registration/CD_WRITE.h"
#include "windows/security/DB_PASWARD_SET.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace nupia;
using nupia::test::child;
using nupia::test::click;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

namespace {

// Expected message texts, compared with what MessageRecorder captured: the first after a change,
// the second after any refusal.
const QString Changed = QStringLiteral("パスワードが変更されました。");
const QString Failed = QStringLiteral("パスワードが変更できませんでした。");

// A successful change must set this flag to "1"; a refused one must leave it null.
QVariant flag()
{
    return test::passwordFlag();
}

void clearFlag()
{
    // Resetting to an empty QVariant before each test makes the null check in
    // refusedChangeChangesNothing mean that this test's refusal set nothing.
    test::setPasswordFlag({});
}

// A small collection with the values that break careless code: quotes,
// Japanese, an empty text, numbers, and a deleted album whose number must
// not come back.
void fill(const TempProgramFolder& f)
{
    test::Collection c(f);
    // Every title gets the same chain: 12 tracks, a price of 2800, one track, one listening date
    // and two totals. The empty QString row checks that empty text survives the rewrite.
    for (const QString& title : {QStringLiteral("O'Brien's \"best\""), QStringLiteral("ひみつ の 合言葉"),
                                 QString(), QStringLiteral("消える一枚")})
        c.album(title)
            .trackCount(12)
            .price(2800)
            .track(QStringLiteral("1"), title)
            .listened(QStringLiteral("2023-02-28"), title)
            .total(QStringLiteral("2023"), 1)
            .total(QStringLiteral("総合"), 1)
            .add();
    // Three albums are left, but the deleted one's number stays counted in sqlite_sequence, so the
    // next album added gets number 5 and the collection counts 3.
    c.database().exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE タイトル = '消える一枚'"));
}

// Every row of every table, the counters of the numbered keys, and the
// schema version, read with the password given.
QStringList everything(const QString& path, const QString& password)
{
    db::Database db(path, password);
    // The schema version comes first, so a rewrite that loses it shows up as a difference from the
    // snapshot.
    QStringList out{QStringLiteral("user_version=") + db.scalar(QStringLiteral("PRAGMA user_version")).toString()};
    // sqlite_sequence is included so the numbered-key counters are compared along with the data.
    for (const char* table : {"音楽コレクション", "収録曲", "視聴日", "視聴合計", "sqlite_sequence"}) {
        // Ordering by the first column makes two reads of the same data list their rows in the
        // same order, whatever physical order the rewritten file has.
        db::Statement st(db.handle(), QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QString::fromUtf8(table)));
        while (st.step()) {
            // Each row becomes "table|value|value…", with NULL written as <null> so that it
            // differs from empty text.
            QStringList row{QString::fromUtf8(table)};
            for (int c = 0; c < st.columnCount(); ++c)
                row << (st.value(c).isNull() ? QStringLiteral("<null>") : st.value(c).toString());
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

bool isPlainFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

QStringList keptCopies(const QString& app)
{
    // Returns bare file names of kept copies in "Back Up", not paths, so callers join them to the
    // folder themselves.
    return QDir(QDir(app).filePath(QStringLiteral("Back Up")))
        .entryList({QStringLiteral("NUDATA_パスワード変更前_*")}, QDir::Files);
}

DB_PASWARD_SET* openFromMenu()
{
    // Command8 on the main menu opens this window; the instance is null if the click opened
    // nothing.
    auto* menu = Form::show<CD_MAIN>();
    click(menu, "Command8");
    return Form::instance<DB_PASWARD_SET>();
}

// Types into the two boxes the way the owner does.
void typePasswords(DB_PASWARD_SET* w, const QString& oldPassword, const QString& newPassword)
{
    // Focus comes before typing so each box gets keys the way a typed password does: the old one
    // into MaskEdBox1(0), the new one into MaskEdBox1(1).
    for (auto [name, text] : {std::pair{"MaskEdBox1(0)", oldPassword}, std::pair{"MaskEdBox1(1)", newPassword}}) {
        auto* box = child<QLineEdit>(w, name);
        box->setFocus();
        test::typeText(box, text);
    }
}

} // namespace

class Test_db_pasward_set : public QObject {
    Q_OBJECT
private slots:
    void init() { clearFlag(); }
    // Windows, the help viewer and ZEBOKAMA state are reset after every test, so a failing test
    // cannot leave a window holding the file for the next one.
    void cleanup()
    {
        test::closeAllWindows();
        HelpViewer::closeFile();
        ZEBOKAMA::resetState();
    }

    void controlsAndPlace()
    {
        TempProgramFolder folder;
        auto* w = openFromMenu();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("パスワード設定"));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        const QList<std::pair<const char*, QString>> captions = {
            {"Label1", QStringLiteral("パスワード入力")}, {"Label2", QStringLiteral("旧")},
            {"Label3", QStringLiteral("新")}};
        for (const auto& [name, caption] : captions)
            QCOMPARE(child<QLabel>(w, name)->text(), caption);
        QCOMPARE(child<QPushButton>(w, "Command1")->text(), QStringLiteral("変更"));
        QCOMPARE(child<QPushButton>(w, "Command2")->text(), QStringLiteral("ヘルプ"));
        QCOMPARE(child<QPushButton>(w, "Command3")->text(), QStringLiteral("終了"));
        QCOMPARE(child<QLineEdit>(w, "MaskEdBox1(0)")->toolTip(), QStringLiteral("旧パスワード"));
        QCOMPARE(child<QLineEdit>(w, "MaskEdBox1(1)")->toolTip(), QStringLiteral("新パスワード"));
        for (const char* box : {"MaskEdBox1(0)", "MaskEdBox1(1)"}) {
            QCOMPARE(child<QLineEdit>(w, box)->echoMode(), QLineEdit::Password);
            QCOMPARE(child<QLineEdit>(w, box)->text(), QString());
        }
        auto* menu = Form::instance<CD_MAIN>();
        // frameGeometry().bottom() is the last row of the frame, so bottom + 1 equal to the menu's
        // top puts the window right above the menu, left edges aligned.
        QCOMPARE(w->frameGeometry().left(), menu->frameGeometry().left());
        QCOMPARE(w->frameGeometry().bottom() + 1, menu->frameGeometry().top());
        // Shown again, the open window only comes to the front.
        click(menu, "Command8");
        QCOMPARE(Form::instance<DB_PASWARD_SET>(), w);
    }

    // Return in the old box stores the text in ZEBOKAMA::DB_PAS without a message and moves focus
    // to the new box; Return there runs the change.
    void enterKeys()
    {
        TempProgramFolder folder(QStringLiteral("old"));
        MessageRecorder messages;
        auto* w = openFromMenu();
        QVERIFY(test::activate(w));
        auto* oldBox = child<QLineEdit>(w, "MaskEdBox1(0)");
        oldBox->setFocus();
        test::typeText(oldBox, QStringLiteral("old"));
        QTest::keyClick(oldBox, Qt::Key_Return);
        QVERIFY(messages.calls.isEmpty());
        QCOMPARE(ZEBOKAMA::DB_PAS, QStringLiteral("old"));
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(w, "MaskEdBox1(1)"));
        test::typeText(QApplication::focusWidget(), QStringLiteral("new"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(messages.texts(), QStringList{Changed});
        QCOMPARE(ZEBOKAMA::DB_PAS, QStringLiteral("new"));
    }

    // The rows cover adding, changing, removing and repeating a password, none to none, and
    // passwords made of hostile text, which must be stored as given and nothing more.
    void everyKindOfChangeKeepsEveryRow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("none to a password") << QString() << QStringLiteral("secret");
        QTest::newRow("password to another") << QStringLiteral("secret") << QStringLiteral("ひみつ の 合言葉");
        QTest::newRow("password to none") << QStringLiteral("secret") << QString();
        QTest::newRow("same password again") << QStringLiteral("secret") << QStringLiteral("secret");
        QTest::newRow("none to none") << QString() << QString();
        QTest::newRow("quotes and semicolons are only a password") << QStringLiteral("a")
                                                                   << test::hostileText("statement after a quote");
        QTest::newRow("control characters and emoji are only a password")
            << test::hostileText("control characters") << test::hostileText("emoji and surrogate pairs");
    }

    void everyKindOfChangeKeepsEveryRow()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        TempProgramFolder folder(before);
        fill(folder);
        // The snapshot is read with the old password before the window opens, while nothing else
        // holds the file.
        const QStringList rows = everything(folder.dbPath(), before);
        MessageRecorder messages;
        auto* w = openFromMenu();
        QVERIFY(test::activate(w));
        typePasswords(w, before, after);

        // Command1 is the 変更 button, as controlsAndPlace checks.
        click(w, "Command1");

        QCOMPARE(messages.texts(), QStringList{Changed});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("ヌーピア"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::Information);
        QCOMPARE(ZEBOKAMA::DB_PAS, after);
        QCOMPARE(flag(), QVariant(QStringLiteral("1")));
        // A success also opens the help viewer on the window's topic.
        QVERIFY(HelpViewer::window());
        QCOMPARE(HelpViewer::topic(), QStringLiteral("DB_PASWARD_SET"));
        // Read before closing windows, while the window still exists.
        const QString kept = w->keptCopy();
        // Closing first releases the file, which the window holds while open, so the reads below
        // can open it.
        test::closeAllWindows();

        QCOMPARE(everything(folder.dbPath(), after), rows);
        QCOMPARE(isPlainFile(folder.dbPath()), after.isEmpty());
        // With the same password before and after, the old one still opens the file, so the check
        // applies only when they differ.
        if (before != after)
            QVERIFY(!db::Database::canOpen(folder.dbPath(), before));
        db::Database changed(folder.dbPath(), after);
        QCOMPARE(changed.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Album numbers go on where they were, the deleted one not handed out again.
        QCOMPARE(test::Collection(changed).album(QStringLiteral("次")).add(), 5);
        // The copy of the file as it was, under the old password.
        QCOMPARE(keptCopies(folder.path()).size(), 1);
        // keptCopy() returns the full path of the single file found in "Back Up".
        QCOMPARE(QDir(folder.path()).filePath(QStringLiteral("Back Up/")) + keptCopies(folder.path())[0], kept);
        QCOMPARE(everything(kept, before), rows);
        // No leftover ".new" file may remain next to the database after the change.
        QVERIFY(!QFileInfo::exists(folder.dbPath() + QStringLiteral(".new")));
    }

    // Nothing changes: not the file, its password, DB_PAS or the entry; the
    // boxes keep what was typed.
    void refusedChangeChangesNothing_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("typedOld");
        // Empty means no other process; "shared" starts a reader and "exclusive" a writer.
        QTest::addColumn<QString>("holder"); // another program on the file
        QTest::newRow("wrong old password") << QStringLiteral("secret") << QStringLiteral("Secret") << QString();
        QTest::newRow("old password left empty") << QStringLiteral("secret") << QString() << QString();
        QTest::newRow("a password typed for a file without one") << QString() << QStringLiteral("x") << QString();
        QTest::newRow("another program reading the file") << QStringLiteral("secret") << QStringLiteral("secret")
                                                           << QStringLiteral("shared");
        QTest::newRow("another program writing the file") << QString() << QString() << QStringLiteral("exclusive");
    }

    void refusedChangeChangesNothing()
    {
        QFETCH(QString, password);
        QFETCH(QString, typedOld);
        QFETCH(QString, holder);
        TempProgramFolder folder(password);
        fill(folder);
        // Hashing the whole file catches any write at all, even one that leaves the rows the same.
        const QByteArray hash = test::fileHash(folder.dbPath());
        QProcess other;
        if (!holder.isEmpty())
            QVERIFY(test::startHolder(other, folder.dbPath(), password, 0, holder == QLatin1String("exclusive")));
        MessageRecorder messages;
        auto* w = openFromMenu();
        typePasswords(w, typedOld, QStringLiteral("new"));

        click(w, "Command1");

        QCOMPARE(messages.texts(), QStringList{Failed});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::Exclamation);
        QCOMPARE(ZEBOKAMA::DB_PAS, password);
        QVERIFY(flag().isNull());
        // The boxes keep what was typed so the owner can correct one and try again.
        QCOMPARE(child<QLineEdit>(w, "MaskEdBox1(0)")->text(), typedOld);
        QCOMPARE(child<QLineEdit>(w, "MaskEdBox1(1)")->text(), QStringLiteral("new"));
        QVERIFY(!HelpViewer::window());
        QVERIFY(Form::instance<DB_PASWARD_SET>());
        test::closeAllWindows();
        if (!holder.isEmpty()) {
            // Closing the holder's input lets it finish; exit code 0 shows it held the file
            // without error through the attempt.
            other.closeWriteChannel();
            QVERIFY(other.waitForFinished());
            QCOMPARE(other.exitCode(), 0);
        }
        // Compared only after the holder has exited and the windows are closed, so nothing can
        // still be writing.
        QCOMPARE(test::fileHash(folder.dbPath()), hash);
        QVERIFY(db::Database::canOpen(folder.dbPath(), password));
        QCOMPARE(keptCopies(folder.path()), QStringList());
        QVERIFY(!QFileInfo::exists(folder.dbPath() + QStringLiteral(".new")));
    }

    // Once the other program has let go, 変更 takes the file and succeeds.
    void changeSucceedsOnceTheOtherProgramLetsGo()
    {
        TempProgramFolder folder(QStringLiteral("secret"));
        QProcess other;
        QVERIFY(test::startHolder(other, folder.dbPath(), QStringLiteral("secret"), 0, false));
        MessageRecorder messages;
        auto* w = openFromMenu();
        typePasswords(w, QStringLiteral("secret"), QStringLiteral("new"));
        // The first click fails while the reader holds the file; once it exits, the same window,
        // with the same text in its boxes, succeeds on the next click.
        click(w, "Command1");
        QCOMPARE(messages.texts(), QStringList{Failed});
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());
        click(w, "Command1");
        QCOMPARE(messages.texts(), (QStringList{Failed, Changed}));
        test::closeAllWindows();
        QVERIFY(db::Database::canOpen(folder.dbPath(), QStringLiteral("new")));
    }

    // The file is renamed into place, then opened again. An open that fails
    // once is tried again and the change is done; one that keeps failing is
    // no success: the owner is told that the file has the new password and
    // that the program must be started again.
    void failedReopenIsToldNotCalledDone_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("done");
        // The count goes to db::testing::failReopens: one failure is absorbed by the retry, 1000
        // outlast it.
        QTest::newRow("fails once: tried again, done") << 1 << true;
        QTest::newRow("keeps failing: told, not done") << 1000 << false;
    }

    void failedReopenIsToldNotCalledDone()
    {
        QFETCH(int, failures);
        QFETCH(bool, done);
        TempProgramFolder folder(QStringLiteral("secret"));
        fill(folder);
        MessageRecorder messages;
        auto* w = openFromMenu();
        typePasswords(w, QStringLiteral("secret"), QStringLiteral("new"));
        db::testing::failReopens(failures);
        click(w, "Command1");
        // Reset right after the click so the reads below and later tests open normally.
        db::testing::failReopens(0);

        // The expected text ends with the database error in parentheses, so the owner sees why the
        // reopen failed.
        const QString told = QStringLiteral(
            "パスワードは変更されましたが、データベースファイルを開き直せませんでした。\r\n"
            "このままではデータを表示も保存も出来ません。\r\n"
            "ヌーピアを終了し、起動し直して新しいパスワードを入力して下さい。\r\n"
            "（database or disk is full）");
        QCOMPARE(messages.texts(), QStringList{done ? Changed : told});
        // Even when the reopen fails, the flag, DB_PAS and the kept copy show that the change
        // itself was made.
        QCOMPARE(flag(), QVariant(QStringLiteral("1")));
        QCOMPARE(ZEBOKAMA::DB_PAS, QStringLiteral("new"));
        QCOMPARE(keptCopies(folder.path()).size(), 1);
        // The window's data connection is open only when the reopen succeeded.
        auto db = w->Data1->database();
        QCOMPARE(db->isOpen(), done);
        if (done) {
            // Open and held again: no other program reads the file.
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 3);
            QProcess reader;
            // Started with mode 1, a reader must fail while the window holds the reopened file.
            QVERIFY(!test::startHolder(reader, folder.dbPath(), QStringLiteral("new"), 1, false));
            reader.waitForFinished();
        }
        test::closeAllWindows();
        // More than the user_version line means the rows are readable under the new password.
        QCOMPARE(everything(folder.dbPath(), QStringLiteral("new")).size() > 1, true);
        QVERIFY(!db::Database::canOpen(folder.dbPath(), QStringLiteral("secret")));
    }

    // While the window is open no other program reads the file; once it is
    // closed they do again.
    void windowHoldsTheFileWhileOpen()
    {
        TempProgramFolder folder(QStringLiteral("secret"));
        auto* w = openFromMenu();
        QVERIFY(w);
        QProcess reader;
        // The reader must fail while the window is open and, after close(), a new one must
        // succeed.
        QVERIFY(!test::startHolder(reader, folder.dbPath(), QStringLiteral("secret"), 1, false));
        reader.waitForFinished();
        w->close();
        QProcess later;
        QVERIFY(test::startHolder(later, folder.dbPath(), QStringLiteral("secret"), 1, false));
        QVERIFY(later.waitForFinished());
    }

    // The album window, open before the change, reads and stores through the
    // same connection afterwards; windows opened later use the new password.
    void openWindowsKeepWorkingAfterTheChange()
    {
        TempProgramFolder folder(QStringLiteral("secret"));
        // The album's number, used at the end to read its title back under the new password.
        const qint64 id = test::addAlbum(folder, QStringLiteral("前の題"));
        MessageRecorder messages;
        auto* menu = Form::show<CD_MAIN>();
        // Command1 on the menu opens the album window on the stored album, before any change.
        click(menu, "Command1");
        auto* album = Form::instance<CD_WRITE>();
        QVERIFY(album);
        QCOMPARE(child<QLineEdit>(album, "Text1")->text(), QStringLiteral("前の題"));

        auto* w = openFromMenu();
        typePasswords(w, QStringLiteral("secret"), QStringLiteral("新しい"));
        click(w, "Command1");
        QCOMPARE(messages.texts(), QStringList{Changed});
        w->close();

        auto* title = child<QLineEdit>(album, "Text1");
        title->setFocus();
        title->selectAll();
        test::typeText(title, QStringLiteral("後の題"));
        click(album, "Command7"); // 保存
        click(album, "Command9"); // 追加: stores and reads the new album back
        // Saving and adding after the change add no message, so the old connection still works.
        QCOMPARE(messages.texts(), QStringList{Changed});
        album->close();
        click(menu, "Command1"); // opened anew with the new password
        QVERIFY(Form::instance<CD_WRITE>());
        // The album window opened after the change reads with the new password and shows the title
        // saved through the old connection.
        QCOMPARE(child<QLineEdit>(Form::instance<CD_WRITE>(), "Text1")->text(), QStringLiteral("後の題"));
        QCOMPARE(messages.texts(), QStringList{Changed});
        test::closeAllWindows();

        db::Database changed(folder.dbPath(), QStringLiteral("新しい"));
        QCOMPARE(changed.scalar(QStringLiteral("SELECT タイトル FROM 音楽コレクション WHERE アルバムID = ?"), {id}),
                 QVariant(QStringLiteral("後の題")));
        QVERIFY(changed.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt() > 1); // 追加's album
    }
};

NUPIA_TEST_MAIN(Test_db_pasward_set)
#include "tst_db_pasward_set.moc"
