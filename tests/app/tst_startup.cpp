/*
 * Drives ZEBOKAMA::startUp on a temporary program folder and checks what each path through
 * start-up leaves behind. The paths cover whether the password prompt appears for a given settings
 * entry, how the typed answers decide the start, the database copy into "Back Up", failures
 * reported as one message with an exit code, and the folder lock that keeps out a second copy.
 * MessageRecorder collects the message calls start-up makes, with their text, caption, icon and
 * buttons. PromptAnswers answers the prompt from a zero-delay timer that fires while startUp waits
 * on it. init clears the settings entry before each test, and cleanup closes windows, ends the run
 * and resets ZEBOKAMA's static state, so no row sees another's state.
 */
#include "support/Collection.h"
#include "support/TestSupport.h"

#include "app/CD_MAIN.h"
#include "app/ZEBOKAMA.h"

#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include "listen/Journal.h"
#include "windows/security/DB_PASWARD.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>
#include <csignal>
#include <sys/resource.h>

using namespace nupia;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

namespace {

// Used as a sentinel in an answer list: where it appears, キャンセル is pressed instead of anything
// being typed.
const QString Cancel = QStringLiteral("<cancel>");
// The message holds a carriage return between its two halves, so comparisons must include it.
const QString StartFailure = QStringLiteral("起動出来ません。ハードディスクの") + QLatin1Char('\r')
    + QStringLiteral("容量などを確認して下さい。");
const QString WrongPassword = QStringLiteral("パスワードが違います。");

// The settings store entry that makes start-up ask for the password; a null
// value means no entry.
QVariant flag()
{
    return test::passwordFlag();
}

void setFlag(const QVariant& value)
{
    test::setPasswordFlag(value);
}

// Gives a marker instead of an empty array when the file cannot be read, so a missing file never
// compares equal to an empty one.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed QVERIFY here only returns from this helper; the failure is recorded, but the calling
// test keeps running.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Types text as the user would: plain keys, or through the input method for
// Japanese.
void type(QLineEdit* edit, const QString& text)
{
    // A single character at or above 0x80 sends the whole text as one committed input method
    // string, as a Japanese input method would. For example, "ひみつ" arrives in one event rather
    // than key by key.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(edit, text);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
}

// Lists the object names of visible top-level widgets. Tests compare this list with exactly
// {"CD_MAIN"}, so a prompt or box still showing makes them fail.
QStringList visibleWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names << w->objectName();
    }
    return names;
}

// Answers the password prompt while start-up waits for it. Each answer is
// typed into Text1 and confirmed with ＯＫ or with the Enter key; Cancel
// presses キャンセル. A prompt still waiting after the last answer is
// cancelled, so that a start-up that keeps asking returns all the same.
class PromptAnswers {
public:
    // The single-shot timer fires on the first turn of the event loop, which is expected to happen
    // inside startUp while it waits on the prompt. If no prompt is visible at that moment,
    // answer() returns and is never retried, so shown stays false.
    PromptAnswers(const QStringList& answers, bool withEnter) : m_answers(answers), m_withEnter(withEnter)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(0);
    }

    bool shown = false;
    QString caption;
    QVariant flagWhenShown;
    // Each entry reads like "open Text1=wrong PAS_OK=0 DB_PAS=wrong", or "closed Text1=- PAS_OK=55
    // DB_PAS=secret" once the prompt has gone.
    QStringList afterEachTry; // what the prompt and the state show after each try
    // Set only when every answer was used and the prompt was still open, just before it is
    // cancelled.
    bool leftWaiting = false;

private:
    void answer()
    {
        QPointer<DB_PASWARD> prompt = Form::instance<DB_PASWARD>();
        if (!prompt || !prompt->isVisible())
            return;
        shown = true;
        caption = prompt->windowTitle();
        // Taken at the moment the prompt is seen, so a test can tell whether the settings entry
        // was written before the user was asked.
        flagWhenShown = flag();
        auto* text = prompt->findChild<QLineEdit*>(QStringLiteral("Text1"));
        auto* ok = prompt->findChild<QPushButton*>(QStringLiteral("Command1"));
        auto* cancel = prompt->findChild<QPushButton*>(QStringLiteral("Command2"));
        for (const QString& a : m_answers) {
            if (a == Cancel) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
            // Clears whatever the previous wrong answer left in Text1 before the next answer is
            // typed.
            text->selectAll();
            QTest::keyClick(text, Qt::Key_Backspace);
            type(text, a);
            if (m_withEnter)
                QTest::keyClick(text, Qt::Key_Return);
            else
                QTest::mouseClick(ok, Qt::LeftButton);
            // The prompt counts as open only if it was not deleted, is still the current
            // DB_PASWARD instance and is visible. A wrong answer leaves it open with the typed
            // text still in Text1.
            const bool open = prompt && Form::instance<DB_PASWARD>() == prompt && prompt->isVisible();
            afterEachTry << QStringLiteral("%1 Text1=%2 PAS_OK=%3 DB_PAS=%4")
                                .arg(open ? QStringLiteral("open") : QStringLiteral("closed"),
                                     open ? text->text() : QStringLiteral("-"))
                                .arg(ZEBOKAMA::PAS_OK)
                                .arg(ZEBOKAMA::DB_PAS);
            // Once the prompt has closed, any remaining answers are ignored.
            if (!open)
                return;
        }
        // A prompt that keeps asking after the last answer is cancelled, so startUp returns
        // instead of waiting forever.
        leftWaiting = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    QStringList m_answers;
    bool m_withEnter;
    QTimer m_timer;
};

QString stillAsking(const QString& typed)
{
    // Describes the state a wrong answer leaves: the typed text is still in Text1 and in DB_PAS,
    // and PAS_OK is 0. For example, stillAsking("a") gives "open Text1=a PAS_OK=0 DB_PAS=a".
    return QStringLiteral("open Text1=%1 PAS_OK=0 DB_PAS=%1").arg(typed);
}

// The folder's lock as a copy of the program that crashed leaves it: naming a
// process of this machine that is gone.
void leaveLockOfACrashedCopy(const TempProgramFolder& folder)
{
    // Runs a shell that exits at once, so the pid it had belongs to no running process.
    QProcess crashed;
    crashed.setProgram(QStringLiteral("/bin/sh"));
    crashed.setArguments({QStringLiteral("-c"), QStringLiteral("exit 0")});
    crashed.start();
    QVERIFY(crashed.waitForFinished());
    // If processId() reports 0 for the finished shell, 999999 is written instead.
    const qint64 deadPid = crashed.processId() ? crashed.processId() : 999999;
    // Writes the lock as pid, application name and host name on separate lines, the layout
    // QLockFile uses. The lock therefore names a process of this machine that no longer runs.
    writeFile(QDir(folder.path()).filePath(QStringLiteral(".nupia.lock")),
              QByteArray::number(deadPid) + "\nnupia\n" + QSysInfo::machineHostName().toUtf8() + "\n");
}

} // namespace

class Test_startup : public QObject {
    Q_OBJECT
private slots:
    // Every test starts with no settings entry unless its row sets one.
    void init()
    {
        setFlag({});
    }
    void cleanup()
    {
        test::closeAllWindows();
        // The run is ended only after all windows are closed, and the static state is reset last.
        ZEBOKAMA::endRun();
        ZEBOKAMA::resetState();
    }

    void unprotectedDatabaseGoesStraightToMainMenu()
    {
        TempProgramFolder folder;
        MessageRecorder messages;
        // A leftover value is planted in DB_PAS to show that a start without the prompt empties
        // it.
        ZEBOKAMA::DB_PAS = QStringLiteral("left over");
        PromptAnswers prompt({}, false);

        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));

        QVERIFY(!prompt.shown);
        QVERIFY(messages.calls.isEmpty());
        QCOMPARE(ZEBOKAMA::DB_PAS, QString());
        QVERIFY(flag().isNull());
        QCOMPARE(ZEBOKAMA::APP_DIR, folder.path());
        QCOMPARE(ZEBOKAMA::DB_NAME, folder.path() + QStringLiteral("/NUDATA.mdb"));
        QCOMPARE(ZEBOKAMA::BACKUP_DIR, folder.path() + QStringLiteral("/Back Up"));
        QCOMPARE(ZEBOKAMA::HELP_FILE, folder.path() + QStringLiteral("/NUPIA.HLP"));
        auto* menu = Form::instance<CD_MAIN>();
        QVERIFY(menu);
        QCOMPARE(visibleWindows(), QStringList{QStringLiteral("CD_MAIN")});
        QCOMPARE(menu->windowTitle(), QStringLiteral("ヌーピア"));
        // The main menu must open neither minimised nor maximised.
        QCOMPARE(menu->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowNoState);
    }

    // The plays the listener recorded come in once the password opened the
    // file, and the owner hears one line.
    void recordedPlaysBecomeDatesAfterThePassword()
    {
        // The database is protected with "secret" and holds one album. One play of a track from
        // that album, at 2024-03-01 12:00 UTC, is appended to the listener's journal before
        // start-up.
        TempProgramFolder folder(QStringLiteral("secret"));
        test::Collection(folder).album().title(QStringLiteral("Album A")).artist(QStringLiteral("Artist A")).add();
        listen::Play play;
        play.track.artist = QStringLiteral("Artist A");
        play.track.album = QStringLiteral("Album A");
        play.track.title = QStringLiteral("Track");
        play.player = QStringLiteral("mpv");
        play.startUtcMs = QDateTime(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        const QString journal = listen::journalPath(folder.path());
        QString error;
        QVERIFY(listen::appendLine(journal, listen::journalLine(play, QStringLiteral("p1")), &error));
        MessageRecorder messages;
        PromptAnswers prompt({QStringLiteral("secret")}, false);

        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));

        // The message may come only after startUp has returned, so the check polls. After it, the
        // play must have become one 視聴日 row dated 2024-03-01, and the journal must be emptied to 0
        // bytes.
        QTRY_COMPARE(messages.texts(), QStringList{QStringLiteral("再生の記録から視聴日を 1 件追加しました。")});
        QCOMPARE(folder.scalar(QStringLiteral("SELECT 日付 FROM 視聴日")).toString(), QStringLiteral("2024-03-01"));
        QCOMPARE(QFileInfo(journal).size(), 0);
    }

    // The rows show that only an absent entry or one reading "ERROR" skips the prompt. Any other
    // value asks, even on a database without a password, where the empty answer opens it. A
    // protected database gets the entry "1" written when the entry is absent or reads "ERROR", and
    // keeps it on later starts.
    void settingsEntryDecidesWhetherToAsk_data()
    {
        QTest::addColumn<QString>("dbPassword");
        QTest::addColumn<QVariant>("entryBefore");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QVariant>("entryAfter");

        const QVariant none;
        const QVariant one = QStringLiteral("1");
        const QVariant error = QStringLiteral("ERROR");
        QTest::newRow("no password, no entry: not asked, nothing written") << QString() << none << false << none;
        QTest::newRow("entry reading ERROR counts as absent") << QString() << error << false << error;
        QTest::newRow("entry kept after the password was emptied: empty answer opens")
            << QString() << one << true << one;
        QTest::newRow("any other entry value asks") << QString() << QVariant(QStringLiteral("0")) << true
                                                    << QVariant(QStringLiteral("0"));
        QTest::newRow("empty entry value asks") << QString() << QVariant(QString()) << true << QVariant(QString());
        QTest::newRow("protected database at first start: entry written")
            << QStringLiteral("secret") << none << true << one;
        QTest::newRow("protected database with entry reading ERROR: entry written")
            << QStringLiteral("secret") << error << true << one;
        QTest::newRow("protected database at a later start: asked again")
            << QStringLiteral("secret") << one << true << one;
    }

    void settingsEntryDecidesWhetherToAsk()
    {
        QFETCH(QString, dbPassword);
        QFETCH(QVariant, entryBefore);
        QFETCH(bool, asks);
        QFETCH(QVariant, entryAfter);

        // An empty dbPassword gives an unprotected database. The single prepared answer is that
        // same password, so an empty answer is typed if the prompt appears.
        TempProgramFolder folder(dbPassword);
        setFlag(entryBefore);
        MessageRecorder messages;
        PromptAnswers prompt({dbPassword}, false);

        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));

        QCOMPARE(prompt.shown, asks);
        QVERIFY(messages.calls.isEmpty());
        QCOMPARE(ZEBOKAMA::DB_PAS, dbPassword);
        QCOMPARE(flag(), entryAfter);
        QCOMPARE(visibleWindows(), QStringList{QStringLiteral("CD_MAIN")});
        if (asks) {
            QCOMPARE(prompt.caption, QStringLiteral("パスワード入力"));
            // The entry already held its final value when the prompt appeared, so it is written
            // before the user is asked.
            QCOMPARE(prompt.flagWhenShown, entryAfter);
            QCOMPARE(ZEBOKAMA::PAS_OK, ZEBOKAMA::PasOpened);
            // A successful answer leaves no prompt instance behind.
            QVERIFY(!Form::instance<DB_PASWARD>());
        }
    }

    // In each row every answer but the last is wrong. The last is the right password or Cancel,
    // and started says whether startUp should succeed.
    void promptAnswerDecidesStartUp_data()
    {
        QTest::addColumn<QString>("dbPassword");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("withEnter");
        QTest::addColumn<bool>("started");

        const QString pw = QStringLiteral("secret");
        QTest::newRow("right password with ＯＫ") << pw << QStringList{pw} << false << true;
        QTest::newRow("right password with Enter") << pw << QStringList{pw} << true << true;
        QTest::newRow("wrong password, then the right one") << pw << QStringList{QStringLiteral("wrong"), pw}
                                                            << false << true;
        QTest::newRow("wrong passwords with Enter never make the prompt give up")
            << pw << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), pw} << true << true;
        QTest::newRow("empty answer on a protected database is wrong") << pw << QStringList{QString(), pw} << false
                                                                       << true;
        QTest::newRow("password in Japanese") << QStringLiteral("ひみつ の 合言葉")
                                              << QStringList{QStringLiteral("ひみつ"), QStringLiteral("ひみつ の 合言葉")}
                                              << true << true;
        QTest::newRow("cancel ends start-up") << pw << QStringList{Cancel} << false << false;
        QTest::newRow("wrong password, then cancel") << pw << QStringList{QStringLiteral("wrong"), Cancel} << false
                                                     << false;
    }

    void promptAnswerDecidesStartUp()
    {
        QFETCH(QString, dbPassword);
        QFETCH(QStringList, answers);
        QFETCH(bool, withEnter);
        QFETCH(bool, started);

        TempProgramFolder folder(dbPassword);
        MessageRecorder messages;
        PromptAnswers prompt(answers, withEnter);

        QCOMPARE(ZEBOKAMA::startUp(folder.programPath()), started);

        QVERIFY(prompt.shown);
        QVERIFY(!prompt.leftWaiting);
        // Each wrong answer adds one still-open state and one WrongPassword message. A final
        // Cancel adds no state, because answer() returns before recording. For example, {"wrong",
        // Cancel} expects only "open Text1=wrong PAS_OK=0 DB_PAS=wrong" and one message.
        QStringList wrong = answers;
        wrong.removeLast();
        QStringList expectedStates;
        for (const QString& typed : wrong)
            expectedStates << stillAsking(typed);
        if (started)
            expectedStates << QStringLiteral("closed Text1=- PAS_OK=55 DB_PAS=%1").arg(dbPassword);
        QCOMPARE(prompt.afterEachTry, expectedStates);

        QCOMPARE(messages.calls.size(), wrong.size());
        for (const msg::Call& call : messages.calls) {
            QCOMPARE(call.text, WrongPassword);
            QCOMPARE(call.caption, QStringLiteral("エラー"));
            QCOMPARE(call.icon, msg::Icon::Exclamation);
        }

        if (started) {
            QCOMPARE(ZEBOKAMA::DB_PAS, dbPassword);
            QCOMPARE(visibleWindows(), QStringList{QStringLiteral("CD_MAIN")});
        } else {
            QCOMPARE(ZEBOKAMA::PAS_OK, ZEBOKAMA::PasCancelled);
            QVERIFY(!Form::instance<CD_MAIN>());
            QCOMPARE(visibleWindows(), QStringList());
        }
    }

    // The second row plants an earlier copy and an unrelated file in the backup folder before
    // start-up.
    void backupCopiesDatabaseAtEveryStart_data()
    {
        QTest::addColumn<bool>("earlierStart");
        QTest::newRow("first start creates the backup folder") << false;
        QTest::newRow("later start keeps the earlier copy as the next older one, and the folder") << true;
    }

    void backupCopiesDatabaseAtEveryStart()
    {
        QFETCH(bool, earlierStart);

        TempProgramFolder folder;
        MessageRecorder messages;
        const QDir backup(folder.path() + QStringLiteral("/Back Up"));
        QStringList expectedFiles{QStringLiteral("NUDATA.mdb")};
        if (earlierStart) {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Back Up")));
            writeFile(backup.filePath(QStringLiteral("NUDATA.mdb")), "copy of an earlier run");
            writeFile(backup.filePath(QStringLiteral("notes.txt")), "kept");
            expectedFiles.prepend(QStringLiteral("notes.txt"));
            // Worked through QDir's reversed name order, the expected list is "notes.txt",
            // "NUDATA.mdb", "NUDATA-1.mdb". Lowercase 'n' sorts after 'N', and '-' sorts before
            // '.'.
            expectedFiles.append(QStringLiteral("NUDATA-1.mdb"));
        }

        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));

        QVERIFY(messages.calls.isEmpty());
        QVERIFY(backup.exists());
        // The fresh copy must be byte-identical to the database as it stands after start-up.
        QCOMPARE(contents(backup.filePath(QStringLiteral("NUDATA.mdb"))), contents(folder.dbPath()));
        QCOMPARE(backup.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed),
                 expectedFiles);
        if (earlierStart) {
            QCOMPARE(contents(backup.filePath(QStringLiteral("notes.txt"))), QByteArray("kept"));
            QCOMPARE(contents(backup.filePath(QStringLiteral("NUDATA-1.mdb"))), QByteArray("copy of an earlier run"));
        }
    }

    // Each row breaks start-up before the password probe; on a protected
    // database a probe that ran would write the settings entry.
    void failedStartShowsMessageAndNoWindow_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<bool>("hasEarlierBackup");

        QTest::newRow("database missing; earlier backup survives") << QStringLiteral("no database") << true;
        QTest::newRow("database path is a folder; earlier backup survives") << QStringLiteral("database folder")
                                                                            << true;
        QTest::newRow("backup folder cannot be created") << QStringLiteral("backup folder is a file") << false;
        QTest::newRow("backup copy cannot be written") << QStringLiteral("backup copy is a folder") << false;
    }

    // Rows that break the database use an unprotected folder. The others are protected with
    // "secret", so a password probe that ran would write the settings entry, and the null entry
    // checked below proves it never ran.
    void failedStartShowsMessageAndNoWindow()
    {
        QFETCH(QString, breakage);
        QFETCH(bool, hasEarlierBackup);

        const bool databaseBroken = breakage.startsWith(QStringLiteral("no database"))
            || breakage == QStringLiteral("database folder");
        TempProgramFolder folder(databaseBroken ? QString() : QStringLiteral("secret"), !databaseBroken);
        const QDir app(folder.path());
        const QString backupCopy = app.filePath(QStringLiteral("Back Up/NUDATA.mdb"));
        if (breakage == QStringLiteral("database folder"))
            QVERIFY(app.mkdir(QStringLiteral("NUDATA.mdb")));
        if (breakage == QStringLiteral("backup folder is a file"))
            writeFile(app.filePath(QStringLiteral("Back Up")), "not a folder");
        else
            QVERIFY(app.mkdir(QStringLiteral("Back Up")));
        if (breakage == QStringLiteral("backup copy is a folder"))
            QVERIFY(app.mkpath(backupCopy));
        if (hasEarlierBackup)
            writeFile(backupCopy, "copy of an earlier run");
        MessageRecorder messages;
        PromptAnswers prompt({}, false);

        QVERIFY(!ZEBOKAMA::startUp(folder.programPath()));

        QCOMPARE(messages.calls.size(), 1);
        QCOMPARE(messages.calls[0].text, StartFailure);
        QCOMPARE(messages.calls[0].caption, QStringLiteral("ヌーピア"));
        QCOMPARE(messages.calls[0].icon, msg::Icon::None);
        QCOMPARE(messages.calls[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!prompt.shown);
        QVERIFY(flag().isNull());
        QVERIFY(!Form::instance<CD_MAIN>());
        QCOMPARE(visibleWindows(), QStringList());
        if (hasEarlierBackup)
            QCOMPARE(contents(backupCopy), QByteArray("copy of an earlier run"));
        // A failed start gives exit code 1; the tests below expect 0 after a cancelled prompt and
        // 2 when another copy holds the lock.
        QCOMPARE(ZEBOKAMA::startExitCode(), 1);
    }

    void cancelledPromptEndsWithoutFailure()
    {
        TempProgramFolder folder(QStringLiteral("secret"));
        MessageRecorder messages;
        PromptAnswers prompt({Cancel}, false);
        QVERIFY(!ZEBOKAMA::startUp(folder.programPath()));
        QVERIFY(prompt.shown);
        QCOMPARE(ZEBOKAMA::startExitCode(), 0);
    }

    // A second copy of the program on the same folder says so and ends
    // before it touches the database or the backup.
    void secondCopyOnTheSameFolderEnds()
    {
        TempProgramFolder folder;
        const QDir app(folder.path());
        const QByteArray before = test::fileHash(folder.dbPath());
        // The test holds the folder's lock itself to stand for the other copy; tryLock(0) does not
        // wait.
        QLockFile otherCopy(app.filePath(QStringLiteral(".nupia.lock")));
        QVERIFY(otherCopy.tryLock(0));
        MessageRecorder messages;

        QVERIFY(!ZEBOKAMA::startUp(folder.programPath()));

        QCOMPARE(messages.texts(), QStringList{QStringLiteral("ヌーピアは既に起動しています。")});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("ヌーピア"));
        QCOMPARE(ZEBOKAMA::startExitCode(), 2);
        // No "Back Up" folder means the backup step never ran.
        QVERIFY(!QFileInfo::exists(app.filePath(QStringLiteral("Back Up"))));
        QCOMPARE(test::fileHash(folder.dbPath()), before);
        QCOMPARE(visibleWindows(), QStringList());

        // Once the other copy has ended, the program starts.
        otherCopy.unlock();
        messages.calls.clear();
        // After the lock is released, the same folder starts normally with no message.
        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));
        QVERIFY(messages.calls.isEmpty());
    }

    // A disk that takes no more bytes cannot hold the folder's lock: that is a
    // failed start, not another copy running, also where a copy that crashed
    // left its lock behind.
    void lockThatCannotBeWrittenFailsTheStart_data()
    {
        QTest::addColumn<bool>("crashedCopysLock");
        QTest::newRow("no lock before") << false;
        QTest::newRow("lock of a crashed copy") << true;
    }

    void lockThatCannotBeWrittenFailsTheStart()
    {
        QFETCH(bool, crashedCopysLock);
        TempProgramFolder folder;
        if (crashedCopysLock)
            leaveLockOfACrashedCopy(folder);
        const QByteArray before = test::fileHash(folder.dbPath());
        MessageRecorder messages;
        // With a file size limit of 0, every write that grows a file fails. SIGXFSZ is ignored so
        // such a write returns an error instead of ending the test process.
        struct rlimit limit;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = limit;
        full.rlim_cur = 0; // every write that grows a file fails, as on a full disk
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);

        // The result is only stored here. The limit and the signal handler are restored before any
        // check, because a failing check returns early and would otherwise leave later tests
        // unable to write.
        const bool started = ZEBOKAMA::startUp(folder.programPath());

        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!started);
        QCOMPARE(messages.texts(), QStringList{StartFailure});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("ヌーピア"));
        QCOMPARE(ZEBOKAMA::startExitCode(), 1);
        // The database must be unchanged by the failed start.
        QCOMPARE(test::fileHash(folder.dbPath()), before);
        QCOMPARE(visibleWindows(), QStringList());
    }

    // A copy that crashed leaves its lock behind; the next start takes it over.
    void lockOfACrashedCopyIsTakenOver()
    {
        TempProgramFolder folder;
        // The stale lock names a pid that is gone on this host, so start-up is expected to take it
        // over without any message.
        leaveLockOfACrashedCopy(folder);
        MessageRecorder messages;
        QVERIFY(ZEBOKAMA::startUp(folder.programPath()));
        QVERIFY(messages.calls.isEmpty());
    }
};

NUPIA_TEST_MAIN(Test_startup)
#include "tst_startup.moc"
