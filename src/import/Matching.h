#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace nupia::import {

// Which names are one album: the import's one join policy. Every caller that
// asks "is this the collection's album?" (a history's preview, a collection
// list, a music folder, the albums an import adds, the write's re-check)
// asks AlbumIndex::match. A false join is worse than a miss: a miss is listed
// under 「見つからないアルバム」 and linked once, a false join silently moves
// dates to another album. So:
// - names are compared as match keys (below); a title whose key would be
//   empty, because it is signs only ("÷", "×", "☆", "…"), is compared as
//   written, and a name without a title never joins;
// - an edition is looked past only where it is the same recording sold
//   another way (remaster, deluxe / expanded / anniversary edition, mono or
//   stereo mix, bonus tracks, 紙ジャケット, SHM-CD and such media, a box
//   set's name); a version that is other music ("Taylor's Version",
//   "(Orchestral Version)", live, demo, remix, acoustic, karaoke, another
//   volume) stays part of the title;
// - a credit is looked past only on the side of the name looked for, and
//   only where the collection has its first artist alone: "Nujabes feat.
//   Shing02" finds Nujabes's album, "Simon" never finds Simon & Garfunkel's;
// - two albums that fit alike are ambiguous: neither is joined.
// The case table of true and false joins is tests/import/tst_matching.cpp.

// The form in which names are compared: compatibility forms unified (NFKC:
// full-width Latin, half-width katakana), case folded, and every run of
// blanks, punctuation and symbols made one blank, none at the ends. "AC/DC",
// "ＡＣ／ＤＣ" and "ac dc" are one name. A name that is signs only before its
// qualifiers keeps its signs ("÷", "÷ (deluxe)"): it is compared as written.
QString matchKey(QStringView text);

// The key of an album or track title without the trailing parts that name an
// edition of the same music: "(Remastered)", "[Deluxe Edition]",
// "（2019リマスター）", " - 2019 Mix", " -40th Anniversary Ultimate Edition-",
// "(VOX)", " 40th Anniversary Edition". A part that names other music
// ("(Live)", "（ライブ）", "(Taylor's Version)", "Vol. 2") stays, so the key
// still tells that album apart.
QString editionFreeKey(QStringView title);
QString editionFreeKey(QStringView title, const QString& titleKey); // titleKey: matchKey(title)

// The key of the first credited artist without a leading "The":
// "Nujabes feat. Shing02" → "nujabes", "The Beatles" → "beatles",
// "山下達郎、竹内まりや" → "山下達郎".
QString firstArtistKey(QStringView artist);
QString firstArtistKey(QStringView artist, const QString& artistKey); // artistKey: matchKey(artist)

// The albums of the file (or the tracks of its albums), found by artist and
// title. A name is looked for by its アーティスト名 first; only when that
// finds nothing, by its reading ｱｰﾃｨｽﾄﾒｲ. Two albums found at the same step
// are ambiguous.
//
// match() goes on, only while a step found nothing, from the exact keys to
// looser ones: titles without edition qualifiers on both sides, then the
// first credited artist of the name looked for (against the album's artist
// as written, less a leading "The") with the title as written, then both
// loosened. find() is the exact keys only.
//
// Keys are kept as two independent 64-bit hashes of the pair rather than as
// text: a collection's tracks run to a million names, and a false match would
// need both hashes of two different names to agree.
class AlbumIndex {
public:
    enum Step { NoStep, Exact, Edition, Credit, CreditEdition };
    struct Found {
        enum Kind { None, One, Ambiguous } kind = None;
        qint64 id = 0;
        Step step = NoStep; // where match() found it
    };
    void add(qint64 id, const QString& title, const QString& artist, const QString& reading);
    // The exact keys only.
    Found find(const QString& artist, const QString& title) const;
    Found findKey(const QString& artistKey, const QString& titleKey) const;
    // The exact keys, then the looser steps.
    Found match(const QString& artist, const QString& title) const;
    // The looser steps only, for a caller that tried the exact keys already
    // and keeps the loose keys of names it meets often.
    Found findLoose(const QString& artistKey, const QString& titleKey, const QString& looseArtistKey,
                    const QString& looseTitleKey) const;
    qsizetype size() const { return m_names; }

    struct Key {
        quint64 a = 0, b = 0;
        friend bool operator==(const Key& x, const Key& y) { return x.a == y.a && x.b == y.b; }
    };

private:
    enum Source { ByArtist, ByReading };
    struct Entry {
        qint64 id = 0;
        bool ambiguous = false;
    };
    static Key pairKey(const QString& artistKey, const QString& titleKey);
    static Key tagged(const Key& pair, Step step, Source source);
    void put(const Key& key, qint64 id);
    void addName(Source source, const QString& artistKey, const QString& looseArtist, const QString& titleKey,
                 const QString& looseTitle, qint64 id);
    // The albums under the pair at this step: at a loose step, those whose
    // exact keys already read so as well as those whose loose keys do.
    Found lookup(Step step, Source source, const Key& pair) const;
    Found atPair(Step step, const Key& pair) const;
    QHash<Key, Entry> m_keys;
    qsizetype m_names = 0;
};

size_t qHash(const AlbumIndex::Key& key, size_t seed = 0) noexcept;

} // namespace nupia::import
