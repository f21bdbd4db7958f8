#include "listen/Judge.h"

#include <algorithm>
#include <cmath>

namespace nupia::listen {

QString readableName(const QString& text)
{
    QString t = text.simplified();
    if (t.size() <= LongestName)
        return t;
    qsizetype cut = LongestName - 1;
    if (t.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return t.left(cut) + QChar(0x2026);
}

qint64 plausibleLength(qint64 us)
{
    constexpr qint64 day = 86'400'000'000;
    return us > 0 && us <= day ? us : -1;
}

qint64 heardNeeded(qint64 lengthUs)
{
    if (lengthUs < 0)
        return EnoughHeardUs;
    if (lengthUs <= ShortestTrackUs)
        return -1;
    return std::min(lengthUs / 2, EnoughHeardUs);
}

qint64 Judge::expectedUs(Now now) const
{
    if (m_status != Status::Playing)
        return m_anchorUs;
    qint64 at = m_anchorUs + qint64(std::llround(double(now.ms - m_anchorMs) * 1000.0 * m_rate));
    if (m_track.lengthUs > 0)
        at = std::min(at, std::max(m_track.lengthUs, m_anchorUs));
    return at;
}

qint64 Judge::heardUs(Now now) const
{
    return m_heardUs + std::max<qint64>(0, expectedUs(now) - m_anchorUs);
}

void Judge::anchor(Now now, qint64 us)
{
    m_anchorMs = now.ms;
    m_anchorUs = std::max<qint64>(0, us);
}

// What the open stretch played by now is heard; a new stretch starts where
// the player should be.
void Judge::closeStretch(Now now)
{
    const qint64 at = expectedUs(now);
    m_heardUs += std::max<qint64>(0, at - m_anchorUs);
    anchor(now, at);
}

void Judge::newPlay(Now now)
{
    m_heardUs = 0;
    m_written = false;
    m_startUtcMs = m_status == Status::Playing && m_hasTrack ? now.utcMs : -1;
}

void Judge::judge(Now now)
{
    if (!m_hasTrack || m_written)
        return;
    const qint64 needed = heardNeeded(m_track.lengthUs);
    if (needed < 0 || heardUs(now) < needed)
        return;
    m_written = true;
    m_heard(Play{m_track, m_player, m_startUtcMs >= 0 ? m_startUtcMs : now.utcMs});
}

void Judge::track(Now now, const Track& t)
{
    judge(now);
    // Players show the file's name first and its tags a moment later, under
    // the same track id and file: still the same play.
    const bool tagsLate = m_hasTrack && !m_written && m_track.artist.isEmpty() && m_track.album.isEmpty()
        && !t.artist.isEmpty() && !m_track.url.isEmpty() && m_track.url == t.url && m_track.id == t.id;
    if (tagsLate || (m_hasTrack && t.sameAs(m_track))) {
        m_track.lengthUs = t.lengthUs;
        if (tagsLate)
            m_track = t;
        judge(now);
        return;
    }
    m_track = t;
    m_hasTrack = !t.empty();
    anchor(now, 0);
    newPlay(now);
}

void Judge::status(Now now, Status s)
{
    judge(now);
    if (s == m_status)
        return;
    closeStretch(now);
    const bool fromStop = m_status == Status::Stopped;
    m_status = s;
    if (s == Status::Stopped) {
        // A stop ends the play; playing again starts from the start.
        anchor(now, 0);
        newPlay(now);
        return;
    }
    if (s == Status::Playing) {
        // Played again from the start after the play was written: a new play.
        if (!fromStop && m_anchorUs < StartUs && m_written)
            newPlay(now);
        if (m_startUtcMs < 0 && m_hasTrack)
            m_startUtcMs = now.utcMs;
    }
}

void Judge::rate(Now now, double r)
{
    judge(now);
    closeStretch(now);
    m_rate = std::isfinite(r) && r > 0 && r <= 100 ? r : 0;
}

void Judge::position(Now now, qint64 us)
{
    if (m_status != Status::Playing) {
        seeked(now, us);
        return;
    }
    const qint64 expected = expectedUs(now);
    if (us > expected + JumpToleranceUs) {
        // Ahead of the time that passed: only that time was heard.
        seeked(now, us);
        return;
    }
    // Behind: the player stalled or went back; what it shows as played
    // since the stretch began is all that is sure.
    m_heardUs += std::max<qint64>(0, us - m_anchorUs);
    const bool back = us < m_anchorUs - JumpToleranceUs;
    anchor(now, us);
    if (back && us < StartUs && m_written)
        newPlay(now);
    judge(now);
}

void Judge::seeked(Now now, qint64 us)
{
    judge(now);
    closeStretch(now);
    anchor(now, us);
    if (us < StartUs && m_written)
        newPlay(now);
}

void Judge::gone(Now now)
{
    judge(now);
    closeStretch(now);
    m_status = Status::Stopped;
    m_hasTrack = false;
}

qint64 Judge::nextLookMs(Now now) const
{
    if (m_status != Status::Playing || !m_hasTrack || m_rate <= 0)
        return -1;
    const auto wall = [this](qint64 trackUs) { return qint64(std::ceil(double(trackUs) / 1000.0 / m_rate)); };
    if (!m_written) {
        const qint64 needed = heardNeeded(m_track.lengthUs);
        if (needed < 0)
            return -1;
        return std::max<qint64>(0, wall(needed - heardUs(now)));
    }
    // Played: the next look is past the track's end, where repeat-one or
    // the player's next track shows.
    if (m_track.lengthUs > 0)
        return std::max<qint64>(0, wall(m_track.lengthUs - expectedUs(now))) + 1000;
    return 60'000;
}

} // namespace nupia::listen
