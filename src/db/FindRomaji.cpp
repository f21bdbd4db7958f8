/*
 * Turns a word typed in Latin letters into the katakana spellings it may stand for, folded as the
 * find index folds its texts. kanaForRomaji walks the word left to right and cuts it into pieces:
 * vowels with their long-vowel alternatives, the syllabic n, doubled consonants as a small tsu,
 * the longest syllable of the table, and at the end a syllable typed only half-way. Each piece
 * holds alternatives, and the result is their combinations, capped at MaxRomajiForms, folded and
 * without duplicates. An empty list means the word is not read as romaji.
 */
#include "db/FindRomaji.h"

#include "db/FoldedText.h"

#include <QSet>
#include <vector>

namespace nupia::db {

namespace {

// One romaji spelling and the katakana it may write.
struct Syllable {
    const char* latin;
    const char16_t* kana; // alternatives separated by '|'
};

// Hepburn and kunrei side by side, and the spellings IMEs take for loanword
// kana. Vowels, n and doubled consonants are handled before this table.
constexpr Syllable Syllables[] = {
    {"ka", u"カ"}, {"ki", u"キ"}, {"ku", u"ク"}, {"ke", u"ケ"}, {"ko", u"コ"},
    {"kya", u"キャ"}, {"kyu", u"キュ"}, {"kyo", u"キョ"},
    {"ga", u"ガ"}, {"gi", u"ギ"}, {"gu", u"グ"}, {"ge", u"ゲ"}, {"go", u"ゴ"},
    {"gya", u"ギャ"}, {"gyu", u"ギュ"}, {"gyo", u"ギョ"},
    {"sa", u"サ"}, {"si", u"シ"}, {"shi", u"シ"}, {"su", u"ス"}, {"se", u"セ"}, {"so", u"ソ"},
    {"sha", u"シャ"}, {"shu", u"シュ"}, {"sho", u"ショ"}, {"she", u"シェ"},
    {"sya", u"シャ"}, {"syu", u"シュ"}, {"syo", u"ショ"},
    {"za", u"ザ"}, {"zi", u"ジ"}, {"ji", u"ジ"}, {"zu", u"ズ"}, {"ze", u"ゼ"}, {"zo", u"ゾ"},
    {"ja", u"ジャ"}, {"ju", u"ジュ"}, {"jo", u"ジョ"}, {"je", u"ジェ"},
    {"zya", u"ジャ"}, {"zyu", u"ジュ"}, {"zyo", u"ジョ"}, {"jya", u"ジャ"}, {"jyu", u"ジュ"}, {"jyo", u"ジョ"},
    {"ta", u"タ"}, {"ti", u"チ"}, {"chi", u"チ"}, {"tu", u"ツ"}, {"tsu", u"ツ"}, {"te", u"テ"}, {"to", u"ト"},
    {"cha", u"チャ"}, {"chu", u"チュ"}, {"cho", u"チョ"}, {"che", u"チェ"},
    {"tya", u"チャ"}, {"tyu", u"チュ"}, {"tyo", u"チョ"}, {"cya", u"チャ"}, {"cyu", u"チュ"}, {"cyo", u"チョ"},
    {"thi", u"ティ"},
    {"da", u"ダ"}, {"di", u"ヂ|ディ"}, {"du", u"ヅ|ドゥ"}, {"de", u"デ"}, {"do", u"ド"}, {"dhi", u"ディ"},
    {"na", u"ナ"}, {"ni", u"ニ"}, {"nu", u"ヌ"}, {"ne", u"ネ"}, {"no", u"ノ"},
    {"nya", u"ニャ"}, {"nyu", u"ニュ"}, {"nyo", u"ニョ"},
    {"ha", u"ハ"}, {"hi", u"ヒ"}, {"hu", u"フ"}, {"fu", u"フ"}, {"he", u"ヘ"}, {"ho", u"ホ"},
    {"hya", u"ヒャ"}, {"hyu", u"ヒュ"}, {"hyo", u"ヒョ"},
    {"fa", u"ファ"}, {"fi", u"フィ"}, {"fe", u"フェ"}, {"fo", u"フォ"},
    {"ba", u"バ"}, {"bi", u"ビ"}, {"bu", u"ブ"}, {"be", u"ベ"}, {"bo", u"ボ"},
    {"bya", u"ビャ"}, {"byu", u"ビュ"}, {"byo", u"ビョ"},
    {"pa", u"パ"}, {"pi", u"ピ"}, {"pu", u"プ"}, {"pe", u"ペ"}, {"po", u"ポ"},
    {"pya", u"ピャ"}, {"pyu", u"ピュ"}, {"pyo", u"ピョ"},
    {"ma", u"マ"}, {"mi", u"ミ"}, {"mu", u"ム"}, {"me", u"メ"}, {"mo", u"モ"},
    {"mya", u"ミャ"}, {"myu", u"ミュ"}, {"myo", u"ミョ"},
    {"ya", u"ヤ"}, {"yu", u"ユ"}, {"yo", u"ヨ"}, {"ye", u"イェ"},
    {"ra", u"ラ"}, {"ri", u"リ"}, {"ru", u"ル"}, {"re", u"レ"}, {"ro", u"ロ"},
    {"rya", u"リャ"}, {"ryu", u"リュ"}, {"ryo", u"リョ"},
    {"la", u"ラ"}, {"li", u"リ"}, {"lu", u"ル"}, {"le", u"レ"}, {"lo", u"ロ"},
    {"wa", u"ワ"}, {"wi", u"ウィ"}, {"we", u"ウェ"}, {"wo", u"ヲ|オ"},
    {"va", u"ヴァ"}, {"vi", u"ヴィ"}, {"vu", u"ヴ"}, {"ve", u"ヴェ"}, {"vo", u"ヴォ"},
};

using Part = QStringList; // the alternatives of one piece of the word

bool isVowel(char16_t c)
{
    return c == u'a' || c == u'i' || c == u'u' || c == u'e' || c == u'o';
}

bool isLetter(char16_t c)
{
    // Only lowercase ASCII counts, so an uppercase letter makes kanaForRomaji return nothing.
    return c >= u'a' && c <= u'z';
}

Part alternatives(const char16_t* kana)
{
    // "ヂ|ディ" gives two alternatives; a text without '|' gives one.
    return QString::fromUtf16(kana).split(u'|');
}

QString vowelKana(char16_t v)
{
    switch (v) {
    case u'a': return QStringLiteral("ア");
    case u'i': return QStringLiteral("イ");
    case u'u': return QStringLiteral("ウ");
    case u'e': return QStringLiteral("エ");
    // Also reached for 'o'; callers pass only the five letters isVowel accepts.
    default: return QStringLiteral("オ");
    }
}

// A vowel after a syllable of a vowel it may lengthen: also the long-vowel
// mark, and oo as ou (とおる and とうきょう are both typed with either).
Part vowelAfter(char16_t previous, char16_t v)
{
    // Example: after "to" (previous 'o') an 'o' offers オ, ウ and the mark, so "too" can find トオ, トウ
    // and ト with the long-vowel mark.
    Part p{vowelKana(v)};
    const QString mark{QChar(FoldedLongVowel)};
    if (previous == u'o' && v == u'o')
        p << QStringLiteral("ウ") << mark;
    else if ((previous == u'o' && v == u'u') || previous == v || (previous == u'e' && v == u'i'))
        p << mark;
    return p;
}

// The longest syllable at the start of rest.
const Syllable* syllableAt(QStringView rest)
{
    const Syllable* best = nullptr;
    int bestLength = 0;
    // Every entry is tried and the longest match kept, so the table's order does not decide the
    // result.
    for (const Syllable& s : Syllables) {
        const int n = int(qstrlen(s.latin));
        if (n > bestLength && rest.startsWith(QLatin1StringView(s.latin, n))) {
            best = &s;
            bestLength = n;
        }
    }
    return best;
}

// A syllable typed half-way: the kana it can begin, none contained in another
// (シ covers シャ, シュ and ショ once small kana are folded).
Part begunSyllable(QStringView rest)
{
    QStringList kana;
    // Example: rest "k" collects the folded kana of every k syllable, カ, キ, キャ and the rest.
    for (const Syllable& s : Syllables)
        if (QLatin1StringView(s.latin).startsWith(rest) && qstrlen(s.latin) > size_t(rest.size()))
            for (const QString& k : alternatives(s.kana))
                kana << foldForFind(k);
    Part minimal;
    for (const QString& k : kana) {
        bool covered = false;
        for (const QString& other : kana)
            covered = covered || (other != k && k.startsWith(other));
        if (!covered && !minimal.contains(k))
            minimal << k;
    }
    return minimal;
}

} // namespace

QStringList kanaForRomaji(QStringView word)
{
    // Words over 64 units are not read, which bounds the pieces and the combinations.
    if (word.isEmpty() || word.size() > 64)
        return {};
    bool anyLetter = false;
    for (const QChar c : word) {
        // The apostrophe only ends an n; the long-vowel mark stands for itself.
        if (!isLetter(c.unicode()) && c != u'\'' && c != QChar(FoldedLongVowel))
            return {};
        anyLetter = anyLetter || isLetter(c.unicode());
    }
    // A word of marks and apostrophes alone has no reading.
    if (!anyLetter)
        return {};

    const QString small = QStringLiteral("ツ"); // ッ as folded
    const QString n = QStringLiteral("ン");
    std::vector<Part> parts;
    char16_t previousVowel = 0;
    const int size = int(word.size());
    for (int i = 0; i < size;) {
        const char16_t c = word[i].unicode();
        const char16_t next = i + 1 < size ? word[i + 1].unicode() : 0;
        const char16_t after = i + 2 < size ? word[i + 2].unicode() : 0;
        if (c == FoldedLongVowel) {
            parts.push_back({QString(QChar(FoldedLongVowel))});
            ++i;
            continue;
        }
        if (c == u'\'') {
            ++i;
            // Example: "n'a" gives ン then ア; clearing previousVowel also keeps the next vowel from
            // counting as a lengthening.
            previousVowel = 0;
            continue;
        }
        if (isVowel(c)) {
            parts.push_back(vowelAfter(previousVowel, c));
            previousVowel = c;
            ++i;
            continue;
        }
        previousVowel = 0;
        // n before a consonant, or at the end of the word, is ン; before a vowel or y it starts a
        // syllable of the n row instead.
        if (c == u'n' && !isVowel(next) && next != u'y') {
            if (next == 0) { // typed half-way: ン or a syllable of the n row
                parts.push_back(Part{n} + begunSyllable(u"n"));
                break;
            }
            parts.push_back({n});
            // "nn" before a consonant is one ン; before a vowel only the first n is taken, so
            // "onna" reads オ, ン, ナ.
            i += (next == u'n' && !isVowel(after) && after != u'y') ? 2 : 1;
            continue;
        }
        if (c == u'm' && (next == u'b' || next == u'p' || next == u'm')) { // Hepburn's shimbun, namba
            parts.push_back({n});
            ++i;
            continue;
        }
        // "kk" in "gakkou" or "tch" gives the small tsu, and the second consonant then begins the
        // next syllable; a doubled n never gets here.
        if ((next == c && !isVowel(c)) || (c == u't' && next == u'c' && after == u'h')) {
            parts.push_back({small});
            ++i;
            continue;
        }
        if (const Syllable* s = syllableAt(word.mid(i))) {
            parts.push_back(alternatives(s->kana));
            const int length = int(qstrlen(s->latin));
            // Every table spelling ends in a vowel, so "ko" then "u" offers コウ as well as コ with
            // the mark.
            previousVowel = s->latin[length - 1];
            i += length;
            continue;
        }
        // Letters no syllable matches are read as one begun at the end of the word; if none can
        // begin with them, the word is no romaji.
        const Part begun = begunSyllable(word.mid(i));
        if (begun.isEmpty())
            return {};
        parts.push_back(begun);
        break;
    }

    // Every combination of the alternatives, the first spelling of each piece first.
    QStringList forms{QString()};
    for (const Part& part : parts) {
        QStringList longer;
        for (const QString& prefix : forms)
            for (const QString& alternative : part)
                if (longer.size() < MaxRomajiForms)
                    longer << prefix + alternative;
        forms = longer;
    }
    QStringList folded;
    for (const QString& f : forms) {
        // Different spellings can fold to the same text; only distinct non-empty forms are
        // returned.
        const QString k = foldForFind(f);
        if (!k.isEmpty() && !folded.contains(k))
            folded << k;
    }
    return folded;
}

} // namespace nupia::db
