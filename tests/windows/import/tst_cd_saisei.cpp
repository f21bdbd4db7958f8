// 再生の記録: the tick that writes the autostart entry, the players on the
// bus, the plays in the journal and bringing them in.
#include "support/PrivateBus.h"
#include "support/Session.h"

#include "listen/Journal.h"
#include "state/AppState.h"
#include "windows/import/CD_SAISEI.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>

using namespace nupia;
using namespace nupia::test;

namespace {

// Builds one journal line for a play by "Artist A" of length 200,000,000 on player mpv, starting
// at noon UTC on the given day. listen::journalLine adds the play ID.
QByteArray line(const QString& id, const QString& album, const QString& title, int day)
{
    listen::Play p;
    p.track.artist = QStringLiteral("Artist A");
    p.track.album = album;
    p.track.title = title;
    p.track.lengthUs = 200'000'000;
    p.player = QStringLiteral("mpv");
    p.startUtcMs = QDateTime(QDate(2024, 3, day), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return listen::journalLine(p, id);
}

} // namespace

// Holds the private session bus and a temporary configuration folder shared by every slot in this
// class.
class tst_CD_SAISEI : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivateBus> m_bus;
    QTemporaryDir m_config;

private slots:
    // Must run before any window opens, because the environment variables point the window at this
    // bus and this folder.
    void initTestCase()
    {
        // The window asks the session bus: this test's own, and the autostart
        // entry goes under a configuration folder of the test's own.
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY(!m_bus->address().isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void cleanupTestCase() { m_bus.reset(); }

    void controlsAreNamed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("accessible");
        QTest::newRow("tick") << "Check1" << "再生を記録する";
        QTest::newRow("players") << "List1" << "今見えているプレーヤー";
        QTest::newRow("plays") << "Grid1" << "最近記録した再生";
        QTest::newRow("waiting") << "Label4" << "取り込みを待つ再生";
        QTest::newRow("bring in") << "Command1" << "今すぐ取り込む";
        QTest::newRow("close") << "Command2" << "閉じる";
    }
    void controlsAreNamed()
    {
        QFETCH(QString, control);
        QFETCH(QString, accessible);
        Session s;
        auto* w = Form::show<CD_SAISEI>();
        QWidget* c = w->findChild<QWidget*>(control);
        QVERIFY(c);
        // Buttons with no accessible name are checked by their text instead.
        QCOMPARE(c->accessibleName().isEmpty() ? qobject_cast<QPushButton*>(c)->text() : c->accessibleName(), accessible);
    }

    void journalIsSaidToBePlain()
    {
        // The label must still say the journal is not encrypted when the session is built with a
        // string argument.
        Session s(QStringLiteral("secret"));
        auto* w = Form::show<CD_SAISEI>();
        const QString text = child<QLabel>(w, "Label1")->text();
        QVERIFY(text.contains(QStringLiteral("プログラムのフォルダーの普通のファイル（NULISTEN.jsonl）")));
        QVERIFY(text.contains(QStringLiteral("データベースにパスワードがあっても暗号化されません。")));
    }

    // The entry is written under autostart in the test's configuration folder. Its Exec line may
    // quote the program path or not, so both forms are accepted.
    void tickWritesAndRemovesTheEntry()
    {
        Session s;
        const QString entry = m_config.filePath(QStringLiteral("autostart/nupia-listen.desktop"));
        auto* w = Form::show<CD_SAISEI>();
        auto* tick = child<QCheckBox>(w, "Check1");
        QVERIFY(!tick->isChecked());
        tick->click();
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Exec=") + QDir(s.path()).filePath(QStringLiteral("nupia-listen")) + "\n")
                || text.contains(QStringLiteral("Exec=\"") + QDir(s.path()).filePath(QStringLiteral("nupia-listen"))));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
        w->close();
        // Opened again, the tick shows the entry.
        w = Form::show<CD_SAISEI>();
        tick = child<QCheckBox>(w, "Check1");
        QVERIFY(tick->isChecked());
        tick->click();
        QVERIFY(!QFile::exists(entry));
    }

    void playersOnTheBus()
    {
        Session s;
        FakePlayer player(*m_bus, QStringLiteral("window-player"));
        // The window sees a player only once it has taken its bus name. QTRY waits because the
        // list fills asynchronously.
        QVERIFY(player.takeName(QStringLiteral("fakeplayer")));
        auto* w = Form::show<CD_SAISEI>();
        auto* list = child<QListWidget>(w, "List1");
        QTRY_VERIFY(!list->findItems(QStringLiteral("fakeplayer"), Qt::MatchExactly).isEmpty());
    }

    // The window follows what happens while it is open: a play the listener
    // appends and a player that comes show without opening it again.
    void followedWhileOpen()
    {
        Session s;
        auto* w = Form::show<CD_SAISEI>();
        auto* grid = child<QTableWidget>(w, "Grid1");
        auto* list = child<QListWidget>(w, "List1");
        QCOMPARE(grid->rowCount(), 0);
        // The placeholder item shows the player list has been read before the journal is changed.
        QTRY_VERIFY(!list->findItems(QStringLiteral("（プレーヤーは見えません）"), Qt::MatchExactly).isEmpty());
        QFile f(listen::journalPath(s.path()));
        QVERIFY(f.open(QIODevice::Append));
        // A line appended while the window is open must reach the grid and the waiting count
        // without reopening the window.
        f.write(line("p1", "Album A", "First", 1));
        f.close();
        QTRY_COMPARE(grid->rowCount(), 1);
        QTRY_COMPARE(child<QLabel>(w, "Label4")->text(), QStringLiteral("取り込みを待つ再生: 1 件"));
        FakePlayer player(*m_bus, QStringLiteral("later-player"));
        QVERIFY(player.takeName(QStringLiteral("laterplayer")));
        QTRY_VERIFY(!list->findItems(QStringLiteral("laterplayer"), Qt::MatchExactly).isEmpty());
    }

    void playsShownAndBroughtIn()
    {
        Session s;
        Collection(s).album().title(QStringLiteral("Album A")).artist(QStringLiteral("Artist A")).add();
        QFile f(listen::journalPath(s.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The damaged line is skipped, leaving two plays, and only "Album A" exists in the
        // collection.
        f.write(line("p1", "Album A", "First", 1) + "damaged line\n" + line("p2", "Nowhere", "Second", 2));
        f.close();
        auto* w = Form::show<CD_SAISEI>();
        auto* grid = child<QTableWidget>(w, "Grid1");
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("Second")); // the newest first
        QCOMPARE(grid->item(0, 4)->text(), QStringLiteral("mpv"));
        QCOMPARE(grid->item(1, 2)->text(), QStringLiteral("Album A"));
        QCOMPARE(child<QLabel>(w, "Label4")->text(), QStringLiteral("取り込みを待つ再生: 2 件"));
        auto* bringIn = child<QPushButton>(w, "Command1");
        bringIn->click();
        // Bringing plays in runs asynchronously; the button is enabled again once it has finished.
        QTRY_VERIFY(bringIn->isEnabled());
        QCOMPARE(s.messages.texts(), QStringList{QStringLiteral("再生の記録から視聴日を 1 件追加しました。")});
        QCOMPARE(s.scalar(QStringLiteral("SELECT 日付 FROM 視聴日")).toString(), QStringLiteral("2024-03-01"));
        // The play whose album was not found waits.
        QCOMPARE(child<QLabel>(w, "Label4")->text(), QStringLiteral("取り込みを待つ再生: 1 件"));
        QCOMPARE(grid->rowCount(), 1);
    }
};

QTEST_MAIN(tst_CD_SAISEI)
#include "tst_cd_saisei.moc"
