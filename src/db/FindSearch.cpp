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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define NUPIA_FIND_AVX2 1
#endif

namespace nupia::db {

namespace {

// Finds where any of a word's forms begins in a piece of folded text: the
// first unit of every form compared eight units at a time, the rest only
// where one of those units stands.
class Matcher {
public:
    explicit Matcher(const QStringList& forms)
    {
        for (const QString& f : forms) {
            m_forms.emplace_back(reinterpret_cast<const char16_t*>(f.utf16()), size_t(f.size()));
            const char16_t c = m_forms.back().front();
            if (std::find(m_firsts.begin(), m_firsts.end(), c) == m_firsts.end())
                m_firsts.push_back(c);
        }
        m_isFirst.fill(0);
        for (const char16_t c : m_firsts)
            m_isFirst[c >> 3] |= quint8(1u << (c & 7));
    }

    // Where a form begins in [p, e), or e.
    const char16_t* first(const char16_t* p, const char16_t* e) const
    {
#if defined(NUPIA_FIND_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && m_firsts.size() <= 8 && e - p >= 16)
            p = wide(p, e);
        if (p == e || startsHere(p, e))
            return p;
#endif
#if defined(__SSE2__)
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
                unsigned mask = unsigned(_mm_movemask_epi8(m));
                while (mask) {
                    const int k = __builtin_ctz(mask) / 2;
                    if (startsHere(p + k, e))
                        return p + k;
                    mask &= ~(3u << (2 * k));
                }
                p += 8;
            }
        }
#endif
        for (; p < e; ++p)
            if ((m_isFirst[*p >> 3] >> (*p & 7)) & 1 && startsHere(p, e))
                return p;
        return e;
    }

private:
#if defined(NUPIA_FIND_AVX2)
    // Sixteen units at a time where the processor can: where a form begins,
    // or where fewer than sixteen units are left to look at.
    __attribute__((target("avx2"))) const char16_t* wide(const char16_t* p, const char16_t* e) const
    {
        __m256i want[8];
        const size_t n = m_firsts.size();
        for (size_t i = 0; i < n; ++i)
            want[i] = _mm256_set1_epi16(short(m_firsts[i]));
        while (e - p >= 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            __m256i m = _mm256_cmpeq_epi16(v, want[0]);
            for (size_t i = 1; i < n; ++i)
                m = _mm256_or_si256(m, _mm256_cmpeq_epi16(v, want[i]));
            unsigned mask = unsigned(_mm256_movemask_epi8(m));
            while (mask) {
                const int k = __builtin_ctz(mask) / 2;
                if (startsHere(p + k, e))
                    return p + k;
                mask &= ~(3u << (2 * k));
            }
            p += 16;
        }
        return p;
    }
#endif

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

struct Found {
    qint32 slot;
    qint32 track; // the first track through which a word was found, -1 none
};

// Every form of each new word holds a form of some old word: what the new
// words find, the old ones found.
bool narrows(const std::vector<QStringList>& before, const std::vector<QStringList>& now)
{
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

class Search {
public:
    explicit Search(const FindIndex::Data& d) : m_d(d) {}

    // The word in the album's fields (-1), in a track of it (the track), or not at all (-2).
    qint32 inAlbum(const Matcher& m, qint32 slot) const
    {
        const find::Album& a = m_d.albums[size_t(slot)];
        const find::Texts& f = m_d.fields;
        if (m.first(text(f, a.fields), text(f, a.fields + 1)) != text(f, a.fields + 1))
            return -1;
        const qint32 track = inTracks(m, a);
        return track >= 0 ? track : -2;
    }

    // The album's first track that holds the word, or -1.
    qint32 inTracks(const Matcher& m, const find::Album& a) const
    {
        if (a.trackBegin == a.trackEnd)
            return -1;
        const find::Texts& t = m_d.tracks;
        const char16_t* end = text(t, a.trackEnd);
        const char16_t* hit = m.first(text(t, a.trackBegin), end);
        if (hit == end)
            return -1;
        const quint32 at = quint32(hit - t.chars.data());
        const auto s = std::upper_bound(t.start.begin() + a.trackBegin, t.start.begin() + a.trackEnd, at);
        return qint32(s - t.start.begin()) - 1;
    }

    // One pass over all fields, then the tracks of the albums their fields
    // did not find; the albums the word is found in, in slot order.
    std::vector<Found> everywhere(const Matcher& m) const
    {
        std::vector<qint32> where(m_d.albums.size(), -2);
        scan(m, m_d.fields, [&where](qint32 album, qint32) { where[size_t(album)] = -1; });
        std::vector<Found> found;
        for (size_t i = 0; i < where.size(); ++i) {
            const find::Album& a = m_d.albums[i];
            if (a.fields < 0)
                continue;
            if (where[i] == -1)
                found.push_back({qint32(i), -1});
            else if (const qint32 track = inTracks(m, a); track >= 0)
                found.push_back({qint32(i), track});
        }
        return found;
    }

private:
    static const char16_t* text(const find::Texts& t, qint32 i) { return t.chars.data() + t.start[size_t(i)]; }

    // hit(album, text) for each text that holds the word.
    template<typename Hit>
    void scan(const Matcher& m, const find::Texts& t, Hit&& hit) const
    {
        const char16_t* const base = t.chars.data();
        const char16_t* const end = base + t.chars.size();
        const char16_t* p = base;
        size_t text = 0;
        const size_t texts = t.owner.size();
        for (;;) {
            p = m.first(p, end);
            if (p == end)
                return;
            const quint32 at = quint32(p - base);
            // The text holding the hit: a few steps on as a rule, a search
            // when the hit lies far ahead.
            size_t step = 1;
            while (text + step < texts && t.start[text + step] <= at) {
                text += step;
                step *= 2;
            }
            text = size_t(std::upper_bound(t.start.begin() + qsizetype(text),
                                           t.start.begin() + qsizetype(std::min(text + step, texts)), at)
                          - t.start.begin()) - 1;
            if (t.owner[text] >= 0)
                hit(t.owner[text], qint32(text));
            if (++text >= texts)
                return;
            p = base + t.start[text];
        }
    }

    const FindIndex::Data& m_d;
};

} // namespace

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
    if (words.empty()) {
        for (const find::Album& a : d->albums)
            if (a.fields >= 0)
                hits.push_back({a.id, -1, {}});
        return hits;
    }

    std::lock_guard lock(d->lastMutex);
    find::LastFind& last = d->last;
    const Search search(*d);
    const size_t k = words.size();
    std::vector<qint32> albums;
    std::vector<std::vector<qint32>> where(k);
    std::vector<bool> known(k, false);
    const bool narrowing = last.generation == d->generation && !last.words.empty() && narrows(last.words, words);
    if (narrowing) {
        // A word typed as before found each of these albums where it did.
        albums = last.albums;
        for (size_t w = 0; w < k && w < last.words.size(); ++w)
            if (words[w] == last.words[w]) {
                where[w] = last.where[w];
                known[w] = true;
            }
    } else {
        for (const Found& f : search.everywhere(Matcher(words[0]))) {
            albums.push_back(f.slot);
            where[0].push_back(f.track);
        }
        known[0] = true;
    }
    for (size_t w = 0; w < k; ++w) {
        if (known[w])
            continue;
        const Matcher m(words[w]);
        std::vector<qint32> kept;
        std::vector<std::vector<qint32>> keptWhere(k);
        for (size_t i = 0; i < albums.size(); ++i) {
            const qint32 at = search.inAlbum(m, albums[i]);
            if (at == -2)
                continue;
            kept.push_back(albums[i]);
            for (size_t v = 0; v < k; ++v)
                if (known[v])
                    keptWhere[v].push_back(where[v][i]);
            keptWhere[w].push_back(at);
        }
        albums = std::move(kept);
        keptWhere[w].shrink_to_fit();
        where = std::move(keptWhere);
        known[w] = true;
    }

    // The track shown is the first word's that was found in a track; a hit
    // the last key found the same way keeps its text.
    hits.reserve(albums.size());
    size_t before = 0;
    for (size_t i = 0; i < albums.size(); ++i) {
        const find::Album& a = d->albums[size_t(albums[i])];
        qint32 track = -1;
        for (size_t w = 0; w < k && track < 0; ++w)
            track = where[w][i];
        Hit h{a.id, -1, {}};
        if (track >= 0) {
            h.trackRow = track - a.trackBegin;
            while (narrowing && before < last.hits.size() && last.albums[before] < albums[i])
                ++before;
            if (narrowing && before < last.hits.size() && last.albums[before] == albums[i]
                && last.hits[before].trackRow == h.trackRow)
                h.matchedTrack = last.hits[before].matchedTrack;
            else
                h.matchedTrack = d->shown.text(track);
        }
        hits.push_back(std::move(h));
    }
    last.generation = d->generation;
    last.words = words;
    last.albums = std::move(albums);
    last.where = std::move(where);
    last.hits = hits;
    return hits;
}

} // namespace nupia::db
