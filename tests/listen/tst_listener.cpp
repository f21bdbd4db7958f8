// The listener on a private session bus with players the test drives, on a
// clock the test sets: what reaches the journal.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "listen/Journal.h"
#include "listen/Listener.h"
#include "support/PrivateBus.h"

#include <memory>
#include <sys/stat.h>

using namespace nupia;
using namespace nupia::listen;
using test::FakePlayer;

namespace {

// Positions and lengths on the bus are microseconds.
constexpr qint64 Second = 1'000'000;
// Milliseconds UTC of the test's zero; plays() subtracts it back.
constexpr qint64 Zero = 1'700'000'000'000;

// A listener on its own bus and folder, its clock in the test's hands.
struct Rig {
    test::PrivateBus bus;
    QTemporaryDir dir;
    // Declared after dir, so dir exists when this is initialised.
    QString journal = journalPath(dir.path());
    // The listener's clock, moved only by at().
    qint64 ms = 0;
    // Made in start(), not at construction, so a test can first prepare the folder, as
    // fullDiskKeepsThePlay does.
    std::unique_ptr<Listener> listener;
    std::unique_ptr<QSignalSpy> applied;
    // How many applied signals the test has waited for so far, in all.
    int seen = 0;

    // The clock and the spy are set before start(), so no event is stamped by another clock or
    // missed by the spy.
    bool start()
    {
        listener = std::make_unique<Listener>(bus.connect(QStringLiteral("listener")), journal);
        // Both clocks come from ms, offset as in the judge's tests.
        listener->setClock([this] { return Judge::Now{ms, Zero + ms}; });
        applied = std::make_unique<QSignalSpy>(listener.get(), &Listener::applied);
        // False when the listener cannot start; secondListenerEnds relies on this.
        return listener->start();
    }
    // Waits until the listener took in `n` more events of its players.
    bool took(int n = 1)
    {
        seen += n;
        // Counts are cumulative: signals that came early satisfy later calls. Gives up after 10 s
        // and returns false.
        return QTest::qWaitFor([this] { return applied->size() >= seen; }, 10'000);
    }
    void at(double seconds) { ms = qint64(seconds * 1000); }
    // The journal's plays as "title@start", "?" after an unknown length.
    QStringList plays() const
    {
        QStringList out;
        // Integer division: the start is whole seconds from the test's zero.
        for (const Entry& e : readJournal(journal))
            out << QStringLiteral("%1@%2%3")
                       .arg(e.play.track.title)
                       .arg((e.play.startUtcMs - Zero) / 1000)
                       .arg(e.lengthKnown ? QString() : QStringLiteral("?"));
        return out;
    }
};

// A player that joined the bus and was read by the listener.
std::unique_ptr<FakePlayer> joined(Rig& rig, const QString& name, const QString& identity = QStringLiteral("Fake Player"))
{
    // The player takes its name on the bus, and the listener reading it is one applied event.
    auto player = std::make_unique<FakePlayer>(rig.bus, name, identity);
    player->takeName(name);
    rig.took();
    return player;
}

} // namespace

class tst_Listener : public QObject {
    Q_OBJECT
private slots:
    void playThroughTheBus();
    void lengths_data();
    void lengths();
    void playerEvents_data();
    void playerEvents();
    void oneTrackTwoNames();
    void twoPlayersOneMoment();
    void playerLeavesMidTrack();
    void longTitles();
    void secondListenerEnds();
    void fullDiskKeepsThePlay();
    void busGoing();
};

void tst_Listener::playThroughTheBus()
{
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("fake"));
    player->setMetadata(FakePlayer::track(QStringLiteral("Song"), 60 * Second));
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(30);
    player->setPosition(30 * Second);
    // look() makes the listener read the player's position now; its result is the applied event
    // waited for next.
    rig.listener->look();
    QVERIFY(rig.took());
    const QList<Entry> lines = readJournal(rig.journal);
    QCOMPARE(lines.size(), 1);
    const Entry& e = lines.first();
    QCOMPARE(e.fault, QString());
    QCOMPARE(e.play.track.title, QStringLiteral("Song"));
    QCOMPARE(e.play.track.artist, QStringLiteral("Artist"));
    QCOMPARE(e.play.track.album, QStringLiteral("Album"));
    QCOMPARE(e.play.player, QStringLiteral("Fake Player"));
    QCOMPARE(e.play.track.url, QStringLiteral("file:///music/Song.flac"));
    QCOMPARE(e.play.track.lengthUs, 60 * Second);
    // The play started at ms 0, so its utc is Zero in seconds, 1'700'000'000.
    QCOMPARE(e.utc, Zero / 1000);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(rig.journal).constData(), &st), 0);
    // The journal is readable and writable by its owner only.
    QCOMPARE(st.st_mode & 0777, 0600u);
}

void tst_Listener::lengths_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<double>("heardAt");
    QTest::addColumn<QStringList>("plays");
    QTest::newRow("known: half") << 60 * Second << 30.0 << QStringList{"Song@0"};
    // A length of 0 counts as none: four minutes and a "?" in the journal.
    QTest::newRow("none given: 4 minutes") << qint64(0) << 240.0 << QStringList{"Song@0?"};
    QTest::newRow("negative: 4 minutes") << -60 * Second << 240.0 << QStringList{"Song@0?"};
    QTest::newRow("more than a day: 4 minutes") << 86'401 * Second << 240.0 << QStringList{"Song@0?"};
    // Two minutes is not enough without a length.
    QTest::newRow("none given: not at 2 minutes") << qint64(0) << 120.0 << QStringList{};
}

void tst_Listener::lengths()
{
    QFETCH(qint64, length);
    QFETCH(double, heardAt);
    QFETCH(QStringList, plays);
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("fake"));
    player->setMetadata(FakePlayer::track(QStringLiteral("Song"), length));
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(heardAt);
    player->setPosition(qint64(heardAt * Second));
    rig.listener->look();
    QVERIFY(rig.took());
    QCOMPARE(rig.plays(), plays);
}

// A script of one player: m(etadata) t(itle) l(ength s), p(lay), z (pause),
// r(ate), s(eek to), a (look at the position, from the clock's second).
struct Event {
    // One of the letters listed above; "at" is the clock's second set before the event.
    char op;
    double at;
    double value = 0;
    const char* title = "Song";
};

void tst_Listener::playerEvents_data()
{
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<QStringList>("plays");
    QTest::newRow("a pause keeps what was heard")
        << QList<Event>{{'m', 0, 60}, {'p', 0}, {'z', 20}, {'p', 100}, {'a', 110, 30}} << QStringList{"Song@0"};
    QTest::newRow("a seek forward is not heard")
        << QList<Event>{{'m', 0, 60}, {'p', 0}, {'s', 5, 50}, {'a', 15, 60}} << QStringList{};
    QTest::newRow("twice the rate counts the track's time")
        << QList<Event>{{'m', 0, 60}, {'r', 0, 2}, {'p', 0}, {'a', 15, 30}} << QStringList{"Song@0"};
    // The seek to 0 at 40 s and 20 s heard again by 60 give a second play started at 40.
    QTest::newRow("repeat-one counts again")
        << QList<Event>{{'m', 0, 40}, {'p', 0}, {'a', 20, 20}, {'s', 40, 0}, {'a', 60, 20}}
        << QStringList{"Song@0", "Song@40"};
    QTest::newRow("metadata sent twice")
        << QList<Event>{{'m', 0, 60}, {'p', 0}, {'m', 10, 60}, {'a', 30, 30}, {'m', 31, 60}, {'a', 40, 40}}
        << QStringList{"Song@0"};
    // Song counted at 30 s; Next starts at 40 and is half heard by 70.
    QTest::newRow("another track")
        << QList<Event>{{'m', 0, 60}, {'p', 0}, {'a', 30, 30}, {'m', 40, 60, "Next"}, {'a', 70, 30}}
        << QStringList{"Song@0", "Next@40"};
}

void tst_Listener::playerEvents()
{
    QFETCH(QList<Event>, events);
    QFETCH(QStringList, plays);
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("fake"));
    for (const Event& e : events) {
        rig.at(e.at);
        switch (e.op) {
        case 'm': player->setMetadata(FakePlayer::track(QLatin1String(e.title), qint64(e.value * Second))); break;
        case 'p': player->setStatus(QStringLiteral("Playing")); break;
        case 'z': player->setStatus(QStringLiteral("Paused")); break;
        case 'r': player->setRate(e.value); break;
        case 's': player->seek(qint64(e.value * Second)); break;
        case 'a':
            player->setPosition(qint64(e.value * Second));
            rig.listener->look();
            break;
        }
        // Every event, a look included, is expected to bring exactly one applied event.
        QVERIFY(rig.took());
    }
    QCOMPARE(rig.plays(), plays);
}

void tst_Listener::oneTrackTwoNames()
{
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("browser"));
    // The same connection under a second name: one player.
    QVERIFY(player->takeName(QStringLiteral("browser.instance42")));
    // The second name reaches the listener later, so the count is waited for.
    QTRY_VERIFY(rig.listener->players() == 1);
    player->setMetadata(FakePlayer::track(QStringLiteral("Song"), 60 * Second));
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(30);
    player->setPosition(30 * Second);
    rig.listener->look();
    QVERIFY(rig.took());
    QCOMPARE(rig.plays(), QStringList{"Song@0"});
    QCOMPARE(rig.listener->players(), 1);
}

void tst_Listener::twoPlayersOneMoment()
{
    Rig rig;
    QVERIFY(rig.start());
    auto first = joined(rig, QStringLiteral("one"));
    auto second = joined(rig, QStringLiteral("two"));
    // Both players give the same 60 s track, each change one applied event.
    for (FakePlayer* p : {first.get(), second.get()}) {
        p->setMetadata(FakePlayer::track(QStringLiteral("Song"), 60 * Second));
        QVERIFY(rig.took());
    }
    first->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(1);
    second->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    // By 31 s both have been heard 30 s: the same track at almost the same moment.
    rig.at(31);
    for (FakePlayer* p : {first.get(), second.get()})
        p->setPosition(30 * Second);
    rig.listener->look();
    // One look reads both players: two applied events.
    QVERIFY(rig.took(2));
    // One play, started by the first player at 0, not two.
    QCOMPARE(rig.plays(), QStringList{"Song@0"});
}

void tst_Listener::playerLeavesMidTrack()
{
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("fake"));
    player->setMetadata(FakePlayer::track(QStringLiteral("Song"), 60 * Second));
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    QSignalSpy written(rig.listener.get(), &Listener::written);
    rig.at(35); // past half, before any look
    // Past half with no look yet: leaving alone must get the play written.
    player->leave();
    QVERIFY(written.wait(10'000));
    QCOMPARE(rig.plays(), QStringList{"Song@0"});
    QTRY_COMPARE(rig.listener->players(), 0);
}

void tst_Listener::longTitles()
{
    Rig rig;
    QVERIFY(rig.start());
    auto player = joined(rig, QStringLiteral("fake"));
    // The third argument ends up as the album, as the checks below show.
    QVariantMap m = FakePlayer::track(QString(100'000, QLatin1Char('t')), 60 * Second, QString(100'000, QLatin1Char('a')));
    player->setMetadata(m);
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(30);
    player->setPosition(30 * Second);
    rig.listener->look();
    QVERIFY(rig.took());
    const QList<Entry> lines = readJournal(rig.journal);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().play.track.title.size(), 500);
    QCOMPARE(lines.first().play.track.album.size(), 500);
    // Cut to 500 characters each, the whole journal stays under 4096 bytes.
    QVERIFY(QFileInfo(rig.journal).size() < 4096);
}

void tst_Listener::secondListenerEnds()
{
    Rig rig;
    QVERIFY(rig.start());
    // Same bus and same journal as the running listener: its start() fails.
    Listener second(rig.bus.connect(QStringLiteral("second")), rig.journal);
    QVERIFY(!second.start());
}

void tst_Listener::fullDiskKeepsThePlay()
{
    Rig rig;
    // A journal that cannot be written: a folder in its place.
    QVERIFY(QDir().mkdir(rig.journal));
    QVERIFY(rig.start());
    // Retries every 50 ms, so the play is written well within QTRY_COMPARE's default wait.
    rig.listener->setRetryInterval(50);
    auto player = joined(rig, QStringLiteral("fake"));
    player->setMetadata(FakePlayer::track(QStringLiteral("Song"), 60 * Second));
    QVERIFY(rig.took());
    player->setStatus(QStringLiteral("Playing"));
    QVERIFY(rig.took());
    rig.at(30);
    player->setPosition(30 * Second);
    rig.listener->look();
    QVERIFY(rig.took());
    // The failed write keeps the play waiting in the listener.
    QCOMPARE(rig.listener->pendingPlays(), 1);
    QVERIFY(QDir().rmdir(rig.journal));
    // With the folder gone, a retry writes the waiting play.
    QTRY_COMPARE(rig.plays(), QStringList{"Song@0"});
    QCOMPARE(rig.listener->pendingPlays(), 0);
}

void tst_Listener::busGoing()
{
    Rig rig;
    QVERIFY(rig.start());
    QSignalSpy gone(rig.listener.get(), &Listener::busGone);
    // Stopping the private bus must reach the listener as busGone within 10 s.
    rig.bus.stop();
    QVERIFY(gone.wait(10'000));
}

QTEST_GUILESS_MAIN(tst_Listener)
#include "tst_listener.moc"
