// FindIndex's search: each word's forms looked for in the folded texts.

#include "db/FindIndex.h"

#include "db/FindIndexData.h"
#include "db/FindRomaji.h"
#include "db/FoldedText.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nupia::db {

namespace {

// Finds where any of a word's forms begins in a piece of folded text: the
// first unit of every form compared eight units at a time, the rest only
// where one of those units stands.
class Matcher {
public:
    // Each view points into a string of the caller's forms list, so that list must outlive the
    // Matcher. Only distinct first units go into m_firsts, and m_isFirst is a 65536-bit set of
    // them: byte c >> 3, bit c & 7, so ア (0x30A2) sets bit 2 of byte 0x614.
    explicit Matcher(const QStringList& forms)
    {
        for (const QString& f : forms) {
            m_forms.emplace_back(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
            const char16_t c = m_forms.back().front();
            if (std::find(m_firsts.begin(), m_firsts.end(), c) == m_firsts.end())
                m_firsts.push_back(c);
        }
        // A std::array member starts uninitialised, so the bit set is cleared before any bit is
        // set.
        m_isFirst.fill(0);
        for (const char16_t c : m_firsts)
            m_isFirst[c >> 3] |= quint8(1u << (c & 7));
    }

    // Where a form begins in [p, e), or e.
    const char16_t* first(const char16_t* p, const char16_t* e) const
    {
#if defined(__SSE2__)
        // The vector path needs one register per first unit and has room for eight. With more
        // first units it is skipped and the bit-set loop below scans the whole range.
        if (m_firsts.size() <= 8) {
            __m128i want[8];
            const size_t n = m_firsts.size();
            for (size_t i = 0; i < n; ++i)
                want[i] = _mm_set1_epi16(short(m_firsts[i]));
            while (e - p >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i m = _mm_cmpeq_epi16(v, want[0]);
                for (size_t i = 1; i < n; ++i)
                    m = _mm_or_si128(m, _mm_cmpeq_epi16(v, want[i]));
                // The movemask gives two bits per 16-bit lane. A hit in lane 3 sets bits 6 and 7,
                // ctz gives 6, so k is 3, and clearing 3u << 6 drops both bits before the next
                // lane is tried.
                unsigned mask = unsigned(_mm_movemask_epi8(m));
                while (mask) {
                    const int k = __builtin_ctz(mask) / 2;
                    if (startsHere(p + k, e))
                        return p + k;
                    mask &= ~(3u << (2 * k));
                }
                // A form may begin in this block and run past it, because startsHere checks
                // against e and not against the block's end.
                p += 8;
            }
        }
#endif
        // Handles the fewer than eight units the vector loop leaves, or the whole range when that
        // loop did not run.
        for (; p < e; ++p)
            if ((m_isFirst[*p >> 3] >> (*p & 7)) & 1 && startsHere(p, e))
                return p;
        return e;
    }

private:
    // True when any form matches at p and fits before e, so a match never runs past the piece
    // being searched.
    bool startsHere(const char16_t* p, const char16_t* e) const
    {
        for (const std::u16string_view& f : m_forms)
            if (f.front() == *p && size_t(e - p) >= f.size()
                && std::memcmp(p, f.data(), f.size() * sizeof(char16_t)) == 0)
                return true;
        return false;
    }

    std::vector<std::u16string_view> m_forms; // views of the caller's strings
    std::vector<char16_t> m_firsts;
    std::array<quint8, 0x2000> m_isFirst;
};

// slot indexes m_d.albums.
struct Found {
    qint32 slot;
    qint32 track; // the first track through which a word was found, -1 none
};

// Every form of each new word holds a form of some old word: what the new
// words find, the old ones found.
bool narrows(const std::vector<QStringList>& before, const std::vector<QStringList>& now)
{
    // Each old word must be covered by some new word whose every form contains a form of that old
    // word. For example, old "ab" and new "abc": any text holding "abc" holds "ab", so the new
    // result can only be a subset of the old one.
    for (const QStringList& old : before) {
        const bool covered = std::any_of(now.begin(), now.end(), [&old](const QStringList& word) {
            return std::all_of(word.begin(), word.end(), [&old](const QString& form) {
                return std::any_of(old.begin(), old.end(), [&form](const QString& o) { return form.contains(o); });
            });
        });
        if (!covered)
            return false;
    }
    return true;
}

// Holds a reference to the index data, so it must not outlive it.
class Search {
public:
    explicit Search(const FindIndex::Data& d) : m_d(d) {}

    // The word in the album's fields (-1), in a track of it (the track), or not at all (-2).
    qint32 inAlbum(const Matcher& m, qint32 slot) const
    {
        const find::Album& a = m_d.albums[size_t(slot)];
        const find::Texts& f = m_d.fields;
        // The album's seven fields are one text, separated by 0 units, so a form cannot match
        // across two fields.
        if (m.first(text(f, a.fields), text(f, a.fields + 1)) != text(f, a.fields + 1))
            return -1;
        if (a.trackBegin == a.trackEnd)
            return -2;
        const find::Texts& t = m_d.tracks;
        // An album's tracks are consecutive texts, so one call searches all of them.
        const char16_t* end = text(t, a.trackEnd);
        const char16_t* hit = m.first(text(t, a.trackBegin), end);
        if (hit == end)
            return -2;
        const quint32 at = quint32(hit - t.chars.data());
        // The hit lies in the last text whose start is at or before it. With starts 0, 5, 12 and a
        // hit at 7, upper_bound returns index 2, giving track 1.
        const auto s = std::upper_bound(t.start.begin() + a.trackBegin, t.start.begin() + a.trackEnd, at);
        return qint32(s - t.start.begin()) - 1;
    }

    // One pass over all texts; the albums the word is found in, in slot order.
    std::vector<Found> everywhere(const Matcher& m) const
    {
        // Per album: -2 for not found, -1 for found in the fields, and otherwise the first track
        // where it was found.
        std::vector<qint32> where(m_d.albums.size(), -2);
        // Fields are scanned first so that a field hit wins. The track scan only fills albums that
        // are still -2, and since it goes forward, that is each album's lowest matching track.
        scan(m, m_d.fields, [&where](qint32 album, qint32) { where[size_t(album)] = -1; });
        scan(m, m_d.tracks, [&where](qint32 album, qint32 track) {
            if (where[size_t(album)] == -2)
                where[size_t(album)] = track;
        });
        std::vector<Found> found;
        for (size_t i = 0; i < where.size(); ++i)
            if (where[i] != -2 && m_d.albums[i].fields >= 0)
                found.push_back({qint32(i), where[i] >= 0 ? where[i] : -1});
        return found;
    }

private:
    static const char16_t* text(const find::Texts& t, qint32 i) { return t.chars.data() + t.start[size_t(i)]; }

    // Reports each text at most once: after a hit it jumps to the next text's start. The
    // upper_bound search begins at the current text, since hits only move forward. Texts with a
    // negative owner are passed over.
    template<typename Hit>
    void scan(const Matcher& m, const find::Texts& t, Hit&& hit) const
    {
        const char16_t* const base = t.chars.data();
        const char16_t* const end = base + t.chars.size();
        const char16_t* p = base;
        size_t segment = 0;
        for (;;) {
            p = m.first(p, end);
            if (p == end)
                return;
            const quint32 at = quint32(p - base);
            segment = size_t(std::upper_bound(t.start.begin() + qsizetype(segment), t.start.end(), at) - t.start.begin()) - 1;
            if (t.owner[segment] >= 0)
                hit(t.owner[segment], qint32(segment));
            p = base + t.start[segment + 1];
        }
    }

    const FindIndex::Data& m_d;
};

} // namespace

// Splits the folded text on blanks. Each word keeps only its minimal forms: if the forms are "a"
// and "ab", then "ab" contains "a" and is dropped, because any text holding "ab" holds "a". Equal
// forms do not exclude each other, so minimal.contains keeps a single copy.
std::vector<QStringList> FindIndex::wordForms(QStringView typed)
{
    const QString folded = foldForFind(typed);
    std::vector<QStringList> words;
    qsizetype i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && folded.at(i).isSpace())
            ++i;
        qsizetype j = i;
        while (j < folded.size() && !folded.at(j).isSpace())
            ++j;
        if (j > i) {
            const QString word = folded.mid(i, j - i);
            QStringList forms = QStringList{word} + kanaForRomaji(word);
            // A form that holds another finds nothing more.
            QStringList minimal;
            for (const QString& f : forms)
                if (std::none_of(forms.begin(), forms.end(), [&f](const QString& o) { return o != f && f.contains(o); })
                    && !minimal.contains(f))
                    minimal << f;
            words.push_back(minimal);
        }
        i = j;
    }
    return words;
}

std::vector<FindIndex::Hit> FindIndex::find(QStringView typed) const
{
    std::vector<Hit> hits;
    const std::vector<QStringList> words = wordForms(typed);
    // An empty or blank query lists every album that has fields.
    if (words.empty()) {
        for (const find::Album& a : d->albums)
            if (a.fields >= 0)
                hits.push_back({a.id, -1, {}});
        return hits;
    }

    // The last-find cache is read and written under this lock.
    std::lock_guard lock(d->lastMutex);
    find::LastFind& last = d->last;
    const Search search(*d);
    std::vector<Matcher> matchers;
    for (const QStringList& w : words)
        matchers.emplace_back(w);

    std::vector<Found> found;
    size_t nextWord = 0;
    // If the previous find was in the same generation and the new words narrow it, the search
    // starts from its albums. Every word, the first included, is then checked again inside them.
    // Otherwise the first word scans everything, and only the remaining words filter.
    if (last.generation == d->generation && !last.words.empty() && narrows(last.words, words)) {
        for (const qint32 slot : last.albums)
            found.push_back({slot, -1});
    } else {
        found = search.everywhere(matchers[0]);
        nextWord = 1;
    }
    for (size_t w = nextWord; w < matchers.size(); ++w) {
        std::vector<Found> kept;
        for (const Found& f : found) {
            const qint32 where = search.inAlbum(matchers[w], f.slot);
            if (where != -2)
                kept.push_back({f.slot, f.track >= 0 ? f.track : std::max(where, -1)});
        }
        found = std::move(kept);
    }

    // The cache is replaced after every non-empty query, even one that found nothing.
    last.generation = d->generation;
    last.words = words;
    last.albums.clear();
    hits.reserve(found.size());
    for (const Found& f : found) {
        last.albums.push_back(f.slot);
        const find::Album& a = d->albums[size_t(f.slot)];
        Hit h{a.id, -1, {}};
        if (f.track >= 0) {
            // Relative to the album's first track.
            h.trackRow = f.track - a.trackBegin;
            const auto& s = d->shown;
            // The displayed text is read from shown at the same index as the track.
            h.matchedTrack = QString::fromUtf16(s.chars.data() + s.start[size_t(f.track)],
                                                qsizetype(s.start[size_t(f.track) + 1] - s.start[size_t(f.track)]) - 1);
        }
        hits.push_back(std::move(h));
    }
    return hits;
}

} // namespace nupia::db
