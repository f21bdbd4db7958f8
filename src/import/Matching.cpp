#include "import/Matching.h"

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

// Whether a qualifier names an edition of the same music. Words that make
// other music (a live recording, a demo, a karaoke) win over any edition
// word beside them: "(Live / Remastered)" is still the live album.
bool namesEdition(QStringView part)
{
    const QString words = collapsed(part);
    if (words.isEmpty())
        return false;
    bool edition = false, year = false, mix = false;
    QStringView previous;
    for (QStringView w : QStringView(words).split(u' ')) {
        if (isOneOf(w, {u"live", u"demo", u"demos", u"instrumental", u"instrumentals", u"karaoke", u"acoustic"})
            || w.startsWith(u"remix"))
            return false;
        if (w.startsWith(u"remaster")
            || isOneOf(w, {u"deluxe", u"expanded", u"legacy", u"anniversary", u"edition", u"editions", u"mono",
                           u"stereo", u"version", u"versions", u"reissue"})
            || (previous == QStringView(u"bonus") && w.startsWith(u"track")))
            edition = true;
        year = year || isYear(w);
        mix = mix || w == QStringView(u"mix");
        previous = w;
    }
    QString joined = words;
    joined.remove(QLatin1Char(' '));
    if (containsAny(joined, {u"ライブ", u"ライヴ", u"デモ", u"カラオケ", u"インスト", u"アコースティック", u"リミックス"}))
        return false;
    return edition || (year && mix)
        || containsAny(joined, {u"リマスター", u"限定盤", u"初回盤", u"通常盤", u"紙ジャケ", u"生産限定", u"shmcd",
                                u"bluspeccd", u"デラックス", u"記念盤", u"周年", u"エディション", u"バージョン",
                                u"ヴァージョン", u"ボーナストラック", u"復刻"});
}

QString withoutEditions(QStringView title)
{
    const QString f = folded(title);
    QStringView rest = QStringView(f).trimmed();
    while (!rest.isEmpty()) {
        const Part part = trailingPart(rest);
        if (part.start < 0 || !namesEdition(part.inner))
            break;
        const QStringView before = rest.left(part.start).trimmed();
        if (collapsed(before).isEmpty()) // a title that is nothing but a qualifier keeps it
            break;
        rest = before;
    }
    return collapsed(rest);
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
    // Shing02", "X (ft. Y)", "X with Y"; never "Withered" or a name that is
    // only "With".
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
            && (isOneOf(word, {u"feat", u"ft", u"featuring", u"with"}) || word.startsWith(u"feat.")
                || word.startsWith(u"ft."))) {
            cut = start;
            break;
        }
        start = end;
    }
    QString key = collapsed(QStringView(f).left(cut));
    if (key.isEmpty())
        key = collapsed(f);
    if (key.startsWith(u"the ") && key.size() > 4)
        key.remove(0, 4);
    return key;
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
        || artistKey.contains(u" with");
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
    return collapsed(folded(text));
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
    const QString looseTitle = editionFreeKey(title, titleKey);
    const QString artistKey = matchKey(artist);
    addName(ByArtist, artistKey, firstArtistKey(artist, artistKey), titleKey, looseTitle, id);
    const QString readingKey = matchKey(reading);
    if (!readingKey.isEmpty() && readingKey != artistKey)
        addName(ByReading, readingKey, firstArtistKey(reading, readingKey), titleKey, looseTitle, id);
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

AlbumIndex::Found AlbumIndex::atStep(Step step, const QString& artistKey, const QString& titleKey) const
{
    const Key pair = pairKey(artistKey, titleKey);
    Found found = lookup(step, ByArtist, pair);
    if (found.kind == Found::None)
        found = lookup(step, ByReading, pair);
    if (found.kind != Found::None)
        found.step = step;
    return found;
}

AlbumIndex::Found AlbumIndex::findKey(const QString& artistKey, const QString& titleKey) const
{
    return atStep(Exact, artistKey, titleKey);
}

AlbumIndex::Found AlbumIndex::find(const QString& artist, const QString& title) const
{
    return findKey(matchKey(artist), matchKey(title));
}

AlbumIndex::Found AlbumIndex::findLoose(const QString& artistKey, const QString& titleKey,
                                        const QString& looseArtistKey, const QString& looseTitleKey) const
{
    Found found = atStep(Edition, artistKey, looseTitleKey);
    if (found.kind == Found::None)
        found = atStep(Credit, looseArtistKey, titleKey);
    if (found.kind == Found::None)
        found = atStep(CreditEdition, looseArtistKey, looseTitleKey);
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
