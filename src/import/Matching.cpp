#include "import/Matching.h"

#include <QSet>

#include <initializer_list>

namespace nupia::import {

namespace {

bool separates(QChar c)
{
    if (c.isSpace())
        return true;
    switch (c.category()) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

QString folded(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString collapsed(QStringView folded)
{
    QString key;
    key.reserve(folded.size());
    bool gap = false;
    for (QChar c : folded) {
        if (separates(c)) {
            gap = !key.isEmpty();
            continue;
        }
        if (gap)
            key.append(QLatin1Char(' '));
        gap = false;
        key.append(c);
    }
    return key;
}

// A folded text with its blanks made one, none at the ends: the key of a
// title that is signs only ("÷", "×", "☆", "…"), which letters alone would
// turn into the empty key that every such title shares.
QString asWritten(QStringView folded)
{
    QString key;
    key.reserve(folded.size());
    bool gap = false;
    for (QChar c : folded) {
        if (c.isSpace()) {
            gap = !key.isEmpty();
            continue;
        }
        if (gap)
            key.append(QLatin1Char(' '));
        gap = false;
        key.append(c);
    }
    return key;
}

// Dashes and waves that set off a qualifier, after NFKC (which turns the
// full-width forms into these).
bool isDash(char16_t c)
{
    return c == u'-' || (c >= 0x2010 && c <= 0x2015) || c == u'~' || c == 0x301C;
}

// The opening bracket of a closing one, after NFKC; null for anything else.
char16_t openerOf(char16_t c)
{
    switch (c) {
    case u')': return u'(';
    case u']': return u'[';
    case u'}': return u'{';
    case u'】': return u'【';
    case u'〕': return u'〔';
    case u'〗': return u'〖';
    case u'〉': return u'〈';
    case u'》': return u'《';
    case u'」': return u'「';
    case u'』': return u'『';
    default: return 0;
    }
}

struct Part {
    qsizetype start = -1; // where the part begins; -1: none
    QStringView inner;
};

// The last bracketed, dash-enclosed or dash-led part of a folded name.
Part trailingPart(QStringView s)
{
    const char16_t last = s.back().unicode();
    if (const char16_t open = openerOf(last)) {
        int depth = 0;
        for (qsizetype i = s.size() - 1; i >= 0; --i) {
            if (s[i] == QChar(last))
                ++depth;
            else if (s[i] == QChar(open) && --depth == 0)
                return {i, s.mid(i + 1, s.size() - i - 2)};
        }
        return {};
    }
    if (isDash(last)) { // "SONGS -40th Anniversary Ultimate Edition-"
        for (qsizetype i = s.size() - 2; i > 0; --i)
            if (isDash(s[i].unicode()) && s[i - 1].isSpace())
                return {i, s.mid(i + 1, s.size() - i - 2)};
        return {};
    }
    for (qsizetype i = s.size() - 2; i > 0; --i) // "Abbey Road - 2019 Mix"
        if (isDash(s[i].unicode()) && s[i - 1].isSpace() && s[i + 1].isSpace())
            return {i, s.mid(i + 1)};
    return {};
}

// Whether the name before its trailing parts is signs only: "÷", "÷
// (Deluxe)", "- (Live)". Such a name is compared as written, so that "× (Deluxe)"
// never shares the key "deluxe" with "÷ (Deluxe)".
bool signHeaded(QStringView f)
{
    QStringView rest = f.trimmed();
    if (rest.isEmpty() || !separates(rest.front()))
        return false; // a letter or digit first: the name has them
    while (!rest.isEmpty()) {
        const Part part = trailingPart(rest);
        if (part.start <= 0)
            break;
        rest = rest.left(part.start).trimmed();
    }
    return !rest.isEmpty() && collapsed(rest).isEmpty();
}

QString keyOfFolded(QStringView f)
{
    return signHeaded(f) ? asWritten(f) : collapsed(f);
}

bool isOneOf(QStringView word, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (word == QStringView(w))
            return true;
    return false;
}

bool containsAny(QStringView text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (text.contains(QStringView(w)))
            return true;
    return false;
}

bool isYear(QStringView w)
{
    if (w.size() != 4 || !(w.startsWith(u"19") || w.startsWith(u"20")))
        return false;
    for (QChar c : w)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Words of a qualifier that make it other music (a live recording, a demo,
// a karaoke, another volume) and win over any edition word beside them:
// "(Live / Remastered)" is still the live album, "- Vol. 2 Deluxe" another
// volume.
bool otherMusic(QStringView w)
{
    static const QSet<QStringView> words = {
        u"live", u"demo", u"demos", u"instrumental", u"instrumentals", u"karaoke", u"acoustic", u"unplugged",
        u"orchestral", u"orchestra", u"symphonic", u"cappella", u"acapella", u"vol", u"volume", u"part", u"pt",
        u"chapter", u"disc", u"session", u"sessions", u"rerecorded", u"dub", u"edit", u"edits", u"rework",
        u"reworks", u"reimagined", u"cover", u"covers", u"tribute", u"off", u"vocal", u"single", u"singles", u"ep"};
    return words.contains(w) || w.startsWith(u"remix");
}

// Words that name the same recording sold another way: a remaster, a longer
// edition, a mix of the same takes, a medium, a box set's name. Words that
// also qualify other music ("Special Mix", "Super Mix", "DJ Set") are not
// among them: "Special Edition" has its "Edition".
bool editionWord(QStringView w)
{
    static const QSet<QStringView> words = {
        u"deluxe", u"expanded", u"legacy", u"anniversary", u"edition", u"editions", u"mono", u"stereo", u"reissue",
        u"explicit", u"sacd", u"hybrid", u"shm", u"cd", u"hqcd", u"uhqcd", u"blu", u"cd2", u"xrcd",
        u"k2hd", u"vox", u"box", u"boxset"};
    return w.startsWith(u"remaster") || words.contains(w);
}

// Japanese words of the same kinds, looked for inside the qualifier's words
// joined (a qualifier needs no blanks between them).
constexpr std::initializer_list<const char16_t*> OtherMusicJa = {
    u"ライブ", u"ライヴ", u"デモ", u"カラオケ", u"インスト", u"アコースティック", u"リミックス", u"オーケストラ",
    u"オフボーカル", u"弾き語り"};
constexpr std::initializer_list<const char16_t*> EditionJa = {
    u"リマスター", u"限定盤", u"初回盤", u"通常盤", u"紙ジャケ", u"生産限定", u"shmcd", u"bluspeccd", u"デラックス",
    u"記念盤", u"周年", u"エディション", u"ボーナストラック", u"復刻", u"モノラル", u"ステレオ"};

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool endsWithAny(QStringView text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (text.endsWith(QStringView(w)))
            return true;
    return false;
}

// Whether a qualifier names an edition of the same music. "Version" names
// one only after an edition word ("Deluxe Version", "2009 Remastered
// Version"): "Taylor's Version", "English Version", "オーケストラ・バージョン"
// are other music under the same title.
bool namesEdition(QStringView part)
{
    const QString words = collapsed(part);
    if (words.isEmpty())
        return false;
    bool edition = false, year = false, mix = false, afterEdition = false;
    QStringView previous;
    for (QStringView w : QStringView(words).split(u' ')) {
        if (otherMusic(w))
            return false;
        const bool version = isOneOf(w, {u"version", u"versions"});
        const bool ja = w.endsWith(u"バージョン") || w.endsWith(u"ヴァージョン");
        if (ja) {
            const QStringView before = w.left(w.size() - (w.endsWith(u"バージョン") ? 5 : 6));
            if (!(before.isEmpty() ? afterEdition : endsWithAny(before, EditionJa)))
                return false;
        } else if (version && !afterEdition) {
            return false;
        }
        const bool bonusTrack = previous == QStringView(u"bonus") && w.startsWith(u"track");
        const bool isEdition = editionWord(w) || bonusTrack || (!isAscii(w) && containsAny(w, EditionJa));
        edition = edition || isEdition;
        afterEdition = isEdition || isYear(w) || bonusTrack || ((version || ja) && afterEdition);
        year = year || isYear(w);
        mix = mix || w == QStringView(u"mix");
        previous = w;
    }
    if (isAscii(words))
        return edition || (year && mix);
    QString joined = words;
    joined.remove(QLatin1Char(' '));
    if (containsAny(joined, OtherMusicJa))
        return false;
    return edition || (year && mix) || containsAny(joined, EditionJa);
}

// Words after the title without brackets or a dash that still name an
// edition: "A LONG VACATION 40th Anniversary Edition", "Rumours Deluxe
// Edition". Taken only when one of them is an edition word that no title
// ends with by chance; "Edition" alone ("Fearless Edition") is the title's.
qsizetype bareEditionStart(QStringView f)
{
    static const std::initializer_list<const char16_t*> strong = {u"deluxe", u"expanded", u"remastered", u"remaster"};
    static const std::initializer_list<const char16_t*> weak = {
        u"edition", u"special", u"super", u"legacy", u"definitive", u"collector's", u"collectors", u"ultimate",
        u"anniversary", u"limited"};
    qsizetype cut = -1, words = 0;
    bool strongSeen = false, lastIsEdition = false;
    qsizetype end = f.size();
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && !f[start - 1].isSpace())
            --start;
        const QStringView w = f.mid(start, end - start);
        const bool ordinal = w.size() >= 3 && w.front().isDigit()
            && (w.endsWith(u"th") || w.endsWith(u"st") || w.endsWith(u"nd") || w.endsWith(u"rd"));
        const bool isStrong = isOneOf(w, strong);
        if (!isStrong && !isOneOf(w, weak) && !ordinal && !isYear(w))
            break;
        if (words == 0) // the last word: the run must end as an edition's name does
            lastIsEdition = isStrong || w == QStringView(u"edition");
        strongSeen = strongSeen || isStrong;
        ++words;
        cut = start;
        end = start;
        while (end > 0 && f[end - 1].isSpace())
            --end;
    }
    return lastIsEdition && (strongSeen || words >= 2) ? cut : -1;
}

QString withoutEditions(QStringView title)
{
    const QString f = folded(title);
    QStringView rest = QStringView(f).trimmed();
    while (!rest.isEmpty()) {
        const Part part = trailingPart(rest);
        qsizetype start = -1;
        if (part.start >= 0 && namesEdition(part.inner))
            start = part.start;
        else if (part.start < 0)
            start = bareEditionStart(rest);
        if (start < 0)
            break;
        const QStringView before = rest.left(start).trimmed();
        if (before.isEmpty()) // a title that is nothing but a qualifier keeps it
            break;
        rest = before;
    }
    return keyOfFolded(rest);
}

QString withoutThe(QString key)
{
    if (key.startsWith(u"the ") && key.size() > 4)
        key.remove(0, 4);
    return key;
}

QString firstCredited(QStringView artist)
{
    const QString f = folded(artist);
    qsizetype cut = f.size();
    for (qsizetype i = 0; i < f.size(); ++i) {
        const char16_t c = f[i].unicode();
        if (c == u'&' || c == u',' || c == u'、' || c == u'×') {
            cut = i;
            break;
        }
    }
    // Credit words count as whole words after the first one: "Nujabes feat.
    // Shing02", "X (ft. Y)", "X with Y", "X x Y", "X vs. Y"; never "Withered"
    // or a name that is only "With".
    qsizetype start = 0;
    while (start < cut) {
        while (start < cut && f[start].isSpace())
            ++start;
        qsizetype end = start;
        while (end < f.size() && !f[end].isSpace())
            ++end;
        QStringView word = QStringView(f).mid(start, end - start);
        while (!word.isEmpty() && (word.front() == u'(' || word.front() == u'['))
            word = word.mid(1);
        if (start > 0
            && (isOneOf(word, {u"feat", u"ft", u"featuring", u"with", u"x", u"vs", u"vs."})
                || word.startsWith(u"feat.") || word.startsWith(u"ft."))) {
            cut = start;
            break;
        }
        start = end;
    }
    QString key = collapsed(QStringView(f).left(cut));
    if (key.isEmpty())
        key = keyOfFolded(f);
    return withoutThe(key);
}

// Cheap tests on the name as written, so that the loose keys of the many
// names that have nothing to loosen cost no more than a scan. They err on the
// side of looking: the small and vertical forms (U+FE30…FE6F) turn into
// brackets, dashes and credit signs under NFKC.
bool isSmallForm(QChar c)
{
    return c.unicode() >= 0xFE30 && c.unicode() <= 0xFE6F;
}

bool mayHaveQualifier(QStringView title)
{
    qsizetype end = title.size();
    while (end > 0 && title[end - 1].isSpace())
        --end;
    if (end == 0)
        return false;
    const char16_t last = title[end - 1].unicode();
    if (openerOf(last) || last == 0xFF09 || last == 0xFF3D || last == 0xFF5D)
        return true;
    for (QChar c : title)
        if (isDash(c.unicode()) || c == QChar(0xFF0D) || c == QChar(0xFF5E) || isSmallForm(c))
            return true;
    // Edition words without brackets at the end: the last letter first, so
    // most titles cost one comparison.
    const QStringView t = title.left(end);
    switch (QChar(last).toLower().unicode()) {
    case u'n': case u'e': case u'd': case u'r':
        for (const char16_t* w : {u"edition", u"deluxe", u"expanded", u"remastered", u"remaster"})
            if (t.endsWith(QStringView(w), Qt::CaseInsensitive))
                return true;
        break;
    default:
        break;
    }
    return false;
}

bool mayHaveCredit(QStringView artist, const QString& artistKey)
{
    for (QChar c : artist) {
        switch (c.unicode()) {
        case u'&': case u',': case u'、': case u'×': case 0xFF06: case 0xFF0C: case 0xFF64:
            return true;
        default:
            if (isSmallForm(c))
                return true;
        }
    }
    return artistKey.startsWith(u"the ") || artistKey.contains(u" feat") || artistKey.contains(u" ft")
        || artistKey.contains(u" with") || artistKey.contains(u" x ") || artistKey.contains(u" vs");
}

AlbumIndex::Found merged(AlbumIndex::Found a, AlbumIndex::Found b)
{
    if (a.kind == AlbumIndex::Found::None)
        return b;
    if (b.kind == AlbumIndex::Found::None)
        return a;
    if (a.kind == AlbumIndex::Found::One && b.kind == AlbumIndex::Found::One && a.id == b.id)
        return a;
    return {AlbumIndex::Found::Ambiguous, 0};
}

} // namespace

QString matchKey(QStringView text)
{
    return keyOfFolded(folded(text));
}

QString editionFreeKey(QStringView title, const QString& titleKey)
{
    return mayHaveQualifier(title) ? withoutEditions(title) : titleKey;
}

QString editionFreeKey(QStringView title)
{
    return editionFreeKey(title, matchKey(title));
}

QString firstArtistKey(QStringView artist, const QString& artistKey)
{
    return mayHaveCredit(artist, artistKey) ? firstCredited(artist) : artistKey;
}

QString firstArtistKey(QStringView artist)
{
    return firstArtistKey(artist, matchKey(artist));
}

size_t qHash(const AlbumIndex::Key& key, size_t seed) noexcept
{
    return size_t(key.a) ^ seed;
}

AlbumIndex::Key AlbumIndex::pairKey(const QString& artistKey, const QString& titleKey)
{
    // Two seeds give two independent hashes of the pair.
    return {quint64(qHash(QStringView(titleKey), qHash(QStringView(artistKey), size_t(0x9E3779B97F4A7C15ull)))),
            quint64(qHash(QStringView(titleKey), qHash(QStringView(artistKey), size_t(0xC2B2AE3D27D4EB4Full))))};
}

AlbumIndex::Key AlbumIndex::tagged(const Key& pair, Step step, Source source)
{
    // The step and source make one pair's keys differ between the tables
    // they stand for; the mix is one-to-one, so it adds no collisions.
    auto mix = [](quint64 x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    const quint64 tag = quint64(step) * 2 + quint64(source) + 1;
    return {mix(pair.a ^ (tag * 0x9E3779B97F4A7C15ull)), mix(pair.b ^ (tag * 0xC2B2AE3D27D4EB4Full))};
}

void AlbumIndex::put(const Key& key, qint64 id)
{
    const auto it = m_keys.find(key);
    if (it == m_keys.end())
        m_keys.insert(key, {id, false});
    else if (it->id != id)
        it->ambiguous = true;
}

void AlbumIndex::addName(Source source, const QString& artistKey, const QString& looseArtist,
                         const QString& titleKey, const QString& looseTitle, qint64 id)
{
    put(tagged(pairKey(artistKey, titleKey), Exact, source), id);
    // A loose step looks under the exact keys too, so only a name that
    // loosens into another key needs an entry of its own there.
    if (looseTitle != titleKey)
        put(tagged(pairKey(artistKey, looseTitle), Edition, source), id);
    if (looseArtist != artistKey)
        put(tagged(pairKey(looseArtist, titleKey), Credit, source), id);
    if (looseTitle != titleKey || looseArtist != artistKey)
        put(tagged(pairKey(looseArtist, looseTitle), CreditEdition, source), id);
}

void AlbumIndex::add(qint64 id, const QString& title, const QString& artist, const QString& reading)
{
    ++m_names;
    const QString titleKey = matchKey(title);
    if (titleKey.isEmpty())
        return; // no title: nothing to find it by
    const QString looseTitle = editionFreeKey(title, titleKey);
    // The album's own credit stays whole: a name that credits only the
    // first of "Simon & Garfunkel" is not their album. Only a leading "The"
    // is looked past.
    const QString artistKey = matchKey(artist);
    addName(ByArtist, artistKey, withoutThe(artistKey), titleKey, looseTitle, id);
    const QString readingKey = matchKey(reading);
    if (!readingKey.isEmpty() && readingKey != artistKey)
        addName(ByReading, readingKey, withoutThe(readingKey), titleKey, looseTitle, id);
}

AlbumIndex::Found AlbumIndex::lookup(Step step, Source source, const Key& pair) const
{
    auto get = [this, source, &pair](Step s) -> Found {
        const auto it = m_keys.constFind(tagged(pair, s, source));
        if (it == m_keys.cend())
            return {};
        return it->ambiguous ? Found{Found::Ambiguous, 0} : Found{Found::One, it->id};
    };
    const Found exact = get(Exact);
    return step == Exact ? exact : merged(exact, get(step));
}

AlbumIndex::Found AlbumIndex::atPair(Step step, const Key& pair) const
{
    Found found = lookup(step, ByArtist, pair);
    if (found.kind == Found::None)
        found = lookup(step, ByReading, pair);
    if (found.kind != Found::None)
        found.step = step;
    return found;
}

AlbumIndex::Found AlbumIndex::findKey(const QString& artistKey, const QString& titleKey) const
{
    if (titleKey.isEmpty())
        return {};
    return atPair(Exact, pairKey(artistKey, titleKey));
}

AlbumIndex::Found AlbumIndex::find(const QString& artist, const QString& title) const
{
    return findKey(matchKey(artist), matchKey(title));
}

AlbumIndex::Found AlbumIndex::findLoose(const QString& artistKey, const QString& titleKey,
                                        const QString& looseArtistKey, const QString& looseTitleKey) const
{
    if (titleKey.isEmpty())
        return {};
    // Most names have nothing to loosen: their pair is hashed once for the
    // three steps.
    const bool sameTitle = looseTitleKey == titleKey, sameArtist = looseArtistKey == artistKey;
    const Key exact = pairKey(artistKey, titleKey);
    const Key edition = sameTitle ? exact : pairKey(artistKey, looseTitleKey);
    Found found = atPair(Edition, edition);
    if (found.kind != Found::None)
        return found;
    const Key credit = sameArtist ? exact : pairKey(looseArtistKey, titleKey);
    found = atPair(Credit, credit);
    if (found.kind == Found::None)
        found = atPair(CreditEdition, sameArtist ? edition
                                          : sameTitle ? credit
                                                      : pairKey(looseArtistKey, looseTitleKey));
    return found;
}

AlbumIndex::Found AlbumIndex::match(const QString& artist, const QString& title) const
{
    const QString artistKey = matchKey(artist);
    const QString titleKey = matchKey(title);
    const Found found = findKey(artistKey, titleKey);
    if (found.kind != Found::None)
        return found;
    return findLoose(artistKey, titleKey, firstArtistKey(artist, artistKey), editionFreeKey(title, titleKey));
}

} // namespace nupia::import
