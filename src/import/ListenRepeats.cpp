/*
 * Takes out of a tally the listens that another part also gives, in four passes over the listens
 * in their order. First, each key gets the part that holds it most often. Second, the plays of
 * other parts are marked, and each kept play's day and track is noted. Third, summary listens are
 * marked when a kept play or an earlier summary part already gives their day and track. Finally,
 * the tally is compacted in place and emptied groups are removed.
 */
#include "import/ListenRepeats.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace nupia::import {

qint64 keepOnce(ListenTally& t)
{
    // With one part and no summary there is nothing another part could repeat.
    if (t.parts < 2 && std::none_of(t.seen.cbegin(), t.seen.cend(), [](const ListenTally::Seen& s) {
            return s.part & ListenTally::OnlyNewDays;
        }))
        return 0;
    const size_t n = t.groupDays.size();
    std::vector<bool> drop(n, false);
    // A play's key: of the parts that hold it, the one that holds it most
    // often (the first to, on a tie) gives it; the others' are repeats.
    struct Giver {
        quint32 part, count;
    };
    QHash<quint64, Giver> giver;
    {
        QHash<std::pair<quint64, quint32>, quint32> counts;
        for (size_t i = 0; i < n; ++i) {
            const ListenTally::Seen& s = t.seen[i];
            if (s.part & ListenTally::OnlyNewDays)
                continue;
            // The comparison is strict, so on a tie the part that reached the count first stays
            // the giver. For example, if part 1 holds a key twice and part 2 three times, part 2
            // gives it.
            const quint32 c = ++counts[{s.key, s.part}];
            auto it = giver.find(s.key);
            if (it == giver.end())
                giver.insert(s.key, {s.part, c});
            else if (c > it->count)
                *it = {s.part, c};
        }
    }
    QSet<quint64> playDays; // day and track of every play kept
    // The day is in the high 32 bits and the track in the low 32, so one key stands for a day and
    // track pair.
    const auto dayKey = [&](size_t i) { return (quint64(quint32(t.groupDays[i].day)) << 32) | t.seen[i].track; };
    for (size_t i = 0; i < n; ++i) {
        const ListenTally::Seen& s = t.seen[i];
        if (s.part & ListenTally::OnlyNewDays)
            continue;
        if (giver.value(s.key).part != s.part)
            drop[i] = true;
        else
            playDays.insert(dayKey(i));
    }
    QHash<quint64, quint32> summaryPart;
    for (size_t i = 0; i < n; ++i) {
        const ListenTally::Seen& s = t.seen[i];
        if (!(s.part & ListenTally::OnlyNewDays))
            continue;
        const quint64 day = dayKey(i);
        if (playDays.contains(day)) {
            drop[i] = true;
            continue;
        }
        const auto it = summaryPart.constFind(day);
        if (it == summaryPart.cend())
            summaryPart.insert(day, s.part);
        else if (it.value() != s.part)
            drop[i] = true;
    }
    qint64 dropped = 0;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!drop[i]) {
            // seen and groupDays are moved together so that index i still pairs them.
            t.groupDays[kept] = t.groupDays[i];
            t.seen[kept++] = t.seen[i];
            continue;
        }
        // The group index is still the old one here; it is remapped only after the groups are
        // compacted.
        ListenTally::Group& g = t.groups[t.groupDays[i].group];
        --g.listens;
        if (g.album.trimmed().isEmpty())
            --t.withoutAlbum;
        ++dropped;
    }
    if (dropped == 0)
        return 0;
    t.groupDays.resize(kept);
    t.seen.resize(kept);
    // A group whose every listen was another part's goes: it would show
    // as an album of no listens.
    std::vector<quint32> index(t.groups.size());
    size_t groups = 0;
    for (size_t g = 0; g < t.groups.size(); ++g) {
        index[g] = quint32(groups);
        if (t.groups[g].listens > 0) {
            if (groups != g)
                t.groups[groups] = std::move(t.groups[g]);
            ++groups;
        }
    }
    t.groups.resize(groups);
    for (ListenTally::GroupDay& d : t.groupDays)
        d.group = index[d.group];
    t.listens -= dropped;
    t.repeats += dropped;
    return dropped;
}

} // namespace nupia::import
