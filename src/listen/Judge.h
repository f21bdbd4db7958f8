#pragma once

#include "listen/Track.h"

#include <functional>

namespace nupia::listen {

// A track is heard once it is longer than 30 s and has been heard for half
// its length or 4 minutes, whichever comes first; a track of unknown length
// after 4 minutes.
inline constexpr qint64 ShortestTrackUs = 30'000'000;
inline constexpr qint64 EnoughHeardUs = 240'000'000;
qint64 heardNeeded(qint64 lengthUs); // -1: never heard (too short)

// How far a reported position may lie from the one expected before it is
// taken as a jump: players report with some delay.
inline constexpr qint64 JumpToleranceUs = 2'000'000;
// A jump back to within this of the start after the play was written is the
// track played again (repeat-one, a restart).
inline constexpr qint64 StartUs = 3'000'000;

// One player's playing, judged from the events the player sends and a clock
// the caller gives: the player's own position and rate count, never the time
// that passed on the wall while the position did not move. Heard time is the
// track's own time, so a faster rate counts what it plays. A jump ends a
// stretch at the moment it is seen: what was skipped is not heard. A pause
// keeps what was heard. The judge writes nothing itself: `heard` is called
// once per play at the moment the rule is met.
class Judge {
public:
    enum class Status { Stopped, Paused, Playing };

    explicit Judge(std::function<void(const Play&)> heard) : m_heard(std::move(heard)) {}

    void setPlayer(const QString& name) { m_player = name; }

    // Times are the caller's clock in milliseconds (monotonic) and the wall
    // clock's UTC milliseconds at the same moment.
    struct Now {
        qint64 ms = 0;
        qint64 utcMs = 0;
    };

    // Metadata: a different track starts a new play; the same track again
    // (metadata sent twice, a late length) changes nothing but the length.
    void track(Now now, const Track& t);
    void status(Now now, Status s);
    void rate(Now now, double r);
    // The position the player reports when asked (a poll).
    void position(Now now, qint64 us);
    // The player jumped (the Seeked signal): a new stretch from `us`.
    void seeked(Now now, qint64 us);
    // The player left the bus: what was heard by now is judged.
    void gone(Now now);

    // Milliseconds until the rule could be met, or the track's end (where
    // repeat-one starts it again) is due, while playing; -1 when nothing
    // needs a look (paused, stopped, nothing to judge).
    qint64 nextLookMs(Now now) const;
    bool playing() const { return m_status == Status::Playing; }

    // What the judge knows, for tests and the window.
    qint64 heardUs(Now now) const;
    bool written() const { return m_written; }
    const Track& current() const { return m_track; }

private:
    qint64 expectedUs(Now now) const;
    void closeStretch(Now now);
    void anchor(Now now, qint64 us);
    void newPlay(Now now);
    void judge(Now now);

    std::function<void(const Play&)> m_heard;
    QString m_player;
    Track m_track;
    bool m_hasTrack = false;
    Status m_status = Status::Stopped;
    double m_rate = 1.0;
    qint64 m_heardUs = 0;   // in closed stretches of this play
    qint64 m_anchorMs = 0;  // clock at the open stretch's start
    qint64 m_anchorUs = 0;  // position there
    qint64 m_startUtcMs = -1; // when this play was first heard; -1 before
    bool m_written = false;
};

} // namespace nupia::listen
