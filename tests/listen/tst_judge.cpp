// The rule of a heard play, driven by a player's events on a clock the test
// sets: what the scrobblers' trackers list as lost or doubled plays.
#include <QTest>

#include "listen/Judge.h"

using namespace nupia::listen;

namespace {

// One event of a player at a moment (seconds on the test's clock). Meta
// takes a length in seconds (-1: none given) and a title; Pos and Seek a
// position in seconds.
struct Step {
    // Meta and Placeholder both hand the judge a track built by trackOf; every other op maps onto
    // one call of the judge in run().
    enum Op { Meta, Placeholder, Play, Pause, Stop, Rate, Pos, Seek, Gone } op;
    // Seconds from the test's zero; at() turns them into the judge's clock.
    double at;
    double value = 0;
    // The track's id and url are built from the title, so steps with the same title name the same
    // track to the judge.
    const char* title = "A";
};

Track trackOf(const Step& s)
{
    Track t;
    t.id = QStringLiteral("/track/") + QLatin1String(s.title);
    t.url = QStringLiteral("file:///music/") + QLatin1String(s.title) + QStringLiteral(".flac");
    t.title = QLatin1String(s.title);
    // A Meta step carries tags; a Placeholder keeps the same id but gives only the file's name as
    // its title.
    if (s.op == Step::Meta) {
        t.artist = QStringLiteral("Artist");
        t.album = QStringLiteral("Album");
    } else {
        t.title += QStringLiteral(".flac"); // the file's name until its tags are read
    }
    // A negative value becomes -1 here without reaching plausibleLength; any other value goes in
    // as microseconds, e.g. 60 becomes 60'000'000, and plausibleLength turns 0 or more than a day
    // into -1.
    t.lengthUs = s.value < 0 ? -1 : plausibleLength(qint64(s.value * 1e6));
    return t;
}

// Both clocks come from one millisecond count, so 35 s is {35'000, 1'700'000'035'000}, and run()
// can subtract the offset back to seconds.
Judge::Now at(double s)
{
    const qint64 ms = qint64(s * 1000);
    return {ms, 1'700'000'000'000 + ms};
}

// The plays written, as "title@start" with the start in seconds from the
// test's zero, and "?" after a length that was unknown.
QString run(const QList<Step>& steps)
{
    // Each play the judge hands out is recorded at once, in the order written, e.g. "A@40" for a
    // play started at 40 s, or "A@0?" when its length was unknown.
    QStringList plays;
    Judge judge([&plays](const Play& p) {
        plays << QStringLiteral("%1@%2%3")
                     .arg(p.track.title)
                     .arg(double(p.startUtcMs - 1'700'000'000'000) / 1000)
                     .arg(p.track.lengthUs < 0 ? QStringLiteral("?") : QString());
    });
    // The clock only moves with each step's moment, so time between two steps exists only as the
    // judge measures it from their moments.
    for (const Step& s : steps) {
        const Judge::Now now = at(s.at);
        switch (s.op) {
        case Step::Meta:
        case Step::Placeholder: judge.track(now, trackOf(s)); break;
        case Step::Play: judge.status(now, Judge::Status::Playing); break;
        case Step::Pause: judge.status(now, Judge::Status::Paused); break;
        case Step::Stop: judge.status(now, Judge::Status::Stopped); break;
        case Step::Rate: judge.rate(now, s.value); break;
        // Pos is a position the player reports when asked, in microseconds; Seek below is the
        // player's own report of a jump.
        case Step::Pos: judge.position(now, qint64(s.value * 1e6)); break;
        case Step::Seek: judge.seeked(now, qint64(s.value * 1e6)); break;
        case Step::Gone: judge.gone(now); break;
        }
    }
    // An empty string when no play was written.
    return plays.join(QLatin1Char(' '));
}

} // namespace

class tst_Judge : public QObject {
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void nextLook_data();
    void nextLook();
    void impossibleLengths();
    void longTitlesAreCut();
};

using S = Step;

void tst_Judge::rule_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("plays");

    // The rule's moment.
    QTest::newRow("half of a 60 s track is heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 30, 30}} << "A@0";
    // The rule's edge: at 29.9 s of a 60 s track, half is not yet heard.
    QTest::newRow("a moment before half is not")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 29.9, 29.9}} << "";
    // Half of 600 s would be 300 s, yet the play comes at 240 s: four minutes is enough on a long
    // track.
    QTest::newRow("4 minutes of a 10-minute track")
        << QList<Step>{{S::Meta, 0, 600}, {S::Play, 0}, {S::Pos, 239.9, 239.9}, {S::Pos, 240, 240}} << "A@0";
    // Even heard to its end and left, a 30 s track gives no play.
    QTest::newRow("a track of 30 s is never heard")
        << QList<Step>{{S::Meta, 0, 30}, {S::Play, 0}, {S::Pos, 30, 30}, {S::Gone, 31}} << "";
    // Just over the shortest length: 31 s needs 15.5 s.
    QTest::newRow("a track of 31 s after 15.5 s")
        << QList<Step>{{S::Meta, 0, 31}, {S::Play, 0}, {S::Pos, 15.5, 15.5}} << "A@0";

    // Pauses.
    QTest::newRow("a pause keeps what was heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pause, 20}, {S::Play, 100}, {S::Pos, 110, 30}} << "A@0";
    // The play met at 30 s is written once; the 25 s after the pause add nothing new.
    QTest::newRow("resuming neither counts again nor starts over")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 30, 30}, {S::Pause, 35}, {S::Play, 50},
                       {S::Pos, 75, 60}}
        << "A@0";
    // Only 10 s before the pause and 5 after are heard, 15 in all, against the 30 needed.
    QTest::newRow("time paused is not heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pause, 10}, {S::Play, 300}, {S::Pos, 305, 15}} << "";
    // The clock says 100 s but the position only 10: the row expects what the position shows, not
    // the time that passed.
    QTest::newRow("a player that stalls while it says it plays")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 100, 10}} << "";
    QTest::newRow("paused from the start")
        << QList<Step>{{S::Meta, 0, 60}, {S::Pause, 0}, {S::Pos, 100, 0}, {S::Gone, 200}} << "";

    // Jumps.
    QTest::newRow("a seek forward is not heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Seek, 5, 50}, {S::Pos, 15, 60}, {S::Gone, 20}} << "";
    // The poll's position leaps 55 s in 10 s, so the jump is not counted as heard.
    QTest::newRow("a jump ahead seen by a poll is not heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 10, 55}, {S::Pos, 15, 60}, {S::Gone, 20}} << "";
    // 20 s before the seek and 10 after make the 30 needed.
    QTest::newRow("what was heard before a seek forward counts")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Seek, 20, 40}, {S::Pos, 30, 50}} << "A@0";
    // 20 s, then 10 s again over the same part: 30 counts.
    QTest::newRow("a seek back: the part heard again counts")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Seek, 20, 10}, {S::Pos, 30, 20}} << "A@0";

    // Rates.
    QTest::newRow("twice the rate counts the track's own time")
        << QList<Step>{{S::Meta, 0, 60}, {S::Rate, 0, 2}, {S::Play, 0}, {S::Pos, 15, 30}} << "A@0";
    // At half rate, by 59 s only about 29.5 s of the track is heard, under the 30 needed.
    QTest::newRow("half the rate takes twice as long")
        << QList<Step>{{S::Meta, 0, 60}, {S::Rate, 0, 0.5}, {S::Play, 0}, {S::Pos, 30, 15}, {S::Gone, 59}} << "";
    // 10 s at 1× and 5 s at 4× give 10 + 20 = 30 s of the track by 15 s.
    QTest::newRow("a rate changed mid-way")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Rate, 10, 4}, {S::Pos, 15, 30}} << "A@0";

    // Played again.
    QTest::newRow("repeat-one counts again (the player's seek to the start)")
        << QList<Step>{{S::Meta, 0, 40}, {S::Play, 0}, {S::Pos, 20, 20}, {S::Seek, 40, -1.4}, {S::Pos, 60, 20}}
        << "A@0 A@40";
    // A position of 1 s after 20 s at 41 s means the track began again, so a new play starts at
    // 41.
    QTest::newRow("repeat-one seen by a poll past the end")
        << QList<Step>{{S::Meta, 0, 40}, {S::Play, 0}, {S::Pos, 20, 20}, {S::Pos, 41, 1}, {S::Pos, 61, 21}}
        << "A@0 A@41";
    QTest::newRow("played again after a stop")
        << QList<Step>{{S::Meta, 0, 40}, {S::Play, 0}, {S::Pos, 20, 20}, {S::Stop, 45}, {S::Play, 50},
                       {S::Pos, 70, 20}}
        << "A@0 A@50";
    // 20 s before the stop and 10 after: the stop ended the first play, so nothing reaches 30.
    QTest::newRow("a stop ends a play not yet heard")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 20, 20}, {S::Stop, 20}, {S::Play, 30},
                       {S::Pos, 40, 10}, {S::Gone, 41}}
        << "";
    // The seek is to 0 before half was heard: one play, started at 0.
    QTest::newRow("a seek back to the start before the play counted is the same play")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Seek, 10, 0}, {S::Pos, 30, 20}} << "A@0";
    // Going back to 20 s after the play counted and playing to the end writes no second play.
    QTest::newRow("a seek back into the middle after the play counted is no new play")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 30, 30}, {S::Seek, 40, 20}, {S::Pos, 80, 60}}
        << "A@0";

    // Metadata.
    QTest::newRow("metadata sent twice")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Meta, 10, 60}, {S::Meta, 10, 60}, {S::Pos, 30, 30},
                       {S::Meta, 31, 60}, {S::Pos, 40, 40}}
        << "A@0";
    // The placeholder and the tagged track share an id, so the play goes on; it is written under
    // the tagged title.
    QTest::newRow("the file's name first, its tags a moment later")
        << QList<Step>{{S::Placeholder, 0, 60}, {S::Play, 0}, {S::Meta, 0.2, 60}, {S::Pos, 30, 30}} << "A@0";
    // The length is unknown at first; when it comes at 5 s, the 60 s rule applies.
    QTest::newRow("a length that comes late")
        << QList<Step>{{S::Meta, 0, -1}, {S::Play, 0}, {S::Meta, 5, 60}, {S::Pos, 30, 30}} << "A@0";
    // A heard only 20 s and B only 20 s by 40: no play.
    QTest::newRow("another track ends the play")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Meta, 20, 60, "B"}, {S::Pos, 40, 20}} << "";
    // A passed half at 30 s with no poll to see it; B's metadata at 35 still writes A, and B's 30
    // s by 65 write B.
    QTest::newRow("another track after the rule was met unseen")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Meta, 35, 60, "B"}, {S::Pos, 65, 30}} << "A@0 B@35";

    // Lengths.
    QTest::newRow("no length: 4 minutes")
        << QList<Step>{{S::Meta, 0, -1}, {S::Play, 0}, {S::Pos, 239, 239}, {S::Pos, 240, 240}} << "A@0?";
    // trackOf gives -1 for -60, so 30 s is not enough and 240 s is.
    QTest::newRow("a negative length is unknown")
        << QList<Step>{{S::Meta, 0, -60}, {S::Play, 0}, {S::Pos, 30, 30}, {S::Pos, 240, 240}} << "A@0?";
    // 86'401 s is over a day, which plausibleLength makes unknown.
    QTest::newRow("a length of more than a day is unknown")
        << QList<Step>{{S::Meta, 0, 86401}, {S::Play, 0}, {S::Pos, 239, 239}, {S::Pos, 240, 240}} << "A@0?";

    // Players going away.
    QTest::newRow("a player gone after the rule was met")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Gone, 35}} << "A@0";
    QTest::newRow("a player gone before")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Gone, 20}} << "";
    // Without a track, even 300 s of playing writes nothing.
    QTest::newRow("no metadata")
        << QList<Step>{{S::Play, 0}, {S::Pos, 300, 300}, {S::Gone, 301}} << "";
}

void tst_Judge::rule()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, plays);
    QCOMPARE(run(steps), plays);
}

// "now" is seconds on the test's clock; "ms" is the wait the judge names before it should look
// again, or -1.
void tst_Judge::nextLook_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<double>("now");
    QTest::addColumn<qint64>("ms");

    // Half of 60 s is 30; at 10 s, 20'000 ms are left.
    QTest::newRow("playing: when half is heard") << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}} << 10.0 << qint64(20'000);
    // 30 s of the track at 2× takes 15 s of the clock.
    QTest::newRow("at twice the rate, half as long")
        << QList<Step>{{S::Meta, 0, 60}, {S::Rate, 0, 2}, {S::Play, 0}} << 0.0 << qint64(15'000);
    QTest::newRow("no length: 4 minutes") << QList<Step>{{S::Meta, 0, -1}, {S::Play, 0}} << 0.0 << qint64(240'000);
    QTest::newRow("paused: nothing to look at") << QList<Step>{{S::Meta, 0, 60}, {S::Pause, 0}} << 10.0 << qint64(-1);
    // A 20 s track can never count, so there is nothing to wait for.
    QTest::newRow("too short: nothing to look at") << QList<Step>{{S::Meta, 0, 20}, {S::Play, 0}} << 0.0 << qint64(-1);
    QTest::newRow("nothing playing") << QList<Step>{} << 0.0 << qint64(-1);
    // Counted at 30 s of 60: the next look comes 31 s later, a second past the track's end, e.g.
    // to see it played again.
    QTest::newRow("counted: a second past the end")
        << QList<Step>{{S::Meta, 0, 60}, {S::Play, 0}, {S::Pos, 30, 30}} << 30.0 << qint64(31'000);
}

// Only Meta, Play, Pause, Rate and Pos are applied here; the rows above use no other op.
void tst_Judge::nextLook()
{
    QFETCH(QList<Step>, steps);
    QFETCH(double, now);
    QFETCH(qint64, ms);
    // The plays written don't matter here, only the next look.
    Judge judge([](const Play&) {});
    for (const Step& s : steps) {
        const Judge::Now t = at(s.at);
        if (s.op == S::Meta)
            judge.track(t, trackOf(s));
        else if (s.op == S::Play)
            judge.status(t, Judge::Status::Playing);
        else if (s.op == S::Pause)
            judge.status(t, Judge::Status::Paused);
        else if (s.op == S::Rate)
            judge.rate(t, s.value);
        else if (s.op == S::Pos)
            judge.position(t, qint64(s.value * 1e6));
    }
    QCOMPARE(judge.nextLookMs(at(now)), ms);
}

// Exactly one day in microseconds is kept, one microsecond more is not; an unknown length needs
// EnoughHeardUs.
void tst_Judge::impossibleLengths()
{
    QCOMPARE(plausibleLength(0), -1);
    QCOMPARE(plausibleLength(-5), -1);
    QCOMPARE(plausibleLength(86'400'000'001), -1);
    QCOMPARE(plausibleLength(86'400'000'000), 86'400'000'000);
    QCOMPARE(heardNeeded(-1), EnoughHeardUs);
}

void tst_Judge::longTitlesAreCut()
{
    // 100'000 characters are cut to 500, the last of them an ellipsis.
    const QString cut = readableName(QString(100'000, QLatin1Char('x')));
    QCOMPARE(cut.size(), 500);
    QVERIFY(cut.endsWith(QChar(0x2026)));
    // Never half of a character outside the first plane.
    QString emoji;
    // Each appended character lies outside the first plane, two UTF-16 units, so 400 of them make
    // 800 units and force a cut.
    for (int i = 0; i < 400; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x8E\xB5");
    const QString cutEmoji = readableName(emoji);
    // chopped(1) drops the ellipsis; what stays before it must not end on half of a pair.
    QVERIFY(!cutEmoji.chopped(1).back().isHighSurrogate());
    // Runs of spaces, tabs and line breaks become one space, and the ends are trimmed.
    QCOMPARE(readableName(QStringLiteral("  Kind \n of\tBlue ")), QStringLiteral("Kind of Blue"));
}

QTEST_GUILESS_MAIN(tst_Judge)
#include "tst_judge.moc"
