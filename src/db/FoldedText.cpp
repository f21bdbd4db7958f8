/*
 * Builds a 65536-entry fold table once, from the rules in foldOne, plus tables for kana with
 * voiced and semi-voiced marks. foldForFindInto then maps each UTF-16 unit through the table. It
 * skips units that fold to Drop and composes a voiced mark onto the katakana written just before
 * it.
 */
#include "db/FoldedText.h"

#include <array>
#include <memory>

namespace nupia::db {

namespace {

// Nothing else folds to 0, because controls below 0x20 become blanks.
constexpr char16_t Drop = 0; // a character that leaves no trace (a combining accent)
constexpr char16_t Voiced = 0x3099, SemiVoiced = 0x309A;

bool isLatinWithAccent(char16_t c)
{
    return (c >= 0x00C0 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool isDashOrWave(char16_t c)
{
    switch (c) {
    case u'-': case u'~': case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014:
    case 0x2015: case 0x2053: case 0x2212: case 0x223C: case 0x301C: case 0x3030: case 0x30FC:
    case 0xFE58: case 0xFE63:
        return true;
    default:
        return false;
    }
}

char16_t largeKana(char16_t c)
{
    switch (c) {
    case u'ァ': case u'ィ': case u'ゥ': case u'ェ': case u'ォ': case u'ッ': case u'ャ': case u'ュ':
    case u'ョ':
        return char16_t(c + 1);
    case u'ヮ': return u'ワ';
    case u'ヵ': return u'カ';
    case u'ヶ': return u'ケ';
    default: return c;
    }
}

// One character's width step: the compatibility forms that only differ in
// width or style, as one character.
char16_t widthFolded(char16_t c)
{
    // Spacing marks become the combining ones so that the composition step handles them too.
    if (c == 0x309B) // the spacing voiced marks compose like the combining ones
        return Voiced;
    if (c == 0x309C)
        return SemiVoiced;
    const QChar q(c);
    switch (q.decompositionTag()) {
    case QChar::Wide: case QChar::Narrow: case QChar::Font: case QChar::Circle: case QChar::Super:
    case QChar::Sub: case QChar::Small: case QChar::Compat: case QChar::NoBreak: {
        const QString d = q.decomposition();
        if (d.size() == 1)
            return d.at(0).unicode();
        return c;
    }
    default:
        return c;
    }
}

char16_t foldOne(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return u' ';
    // Lone surrogate units have no decomposition or case mapping that applies to them, so they are
    // kept as they are.
    if (QChar::isSurrogate(c))
        return c;
    c = widthFolded(c);
    if (c >= 0x0300 && c <= 0x036F)
        return Drop;
    // Repeats the canonical decomposition's first character: ǖ (U+01D6) becomes ü (U+00FC), which
    // becomes u.
    while (isLatinWithAccent(c)) {
        const QChar q(c);
        if (q.decompositionTag() != QChar::Canonical)
            break;
        c = q.decomposition().at(0).unicode();
    }
    if (isDashOrWave(c))
        return FoldedLongVowel;
    // Hiragana sits 0x60 below katakana: あ (0x3042) becomes ア (0x30A2). The iteration marks ゝ and
    // ゞ move the same way.
    if (c >= 0x3041 && c <= 0x3096)
        c = char16_t(c + 0x60);
    else if (c == 0x309D || c == 0x309E)
        c = char16_t(c + 0x60);
    // Runs after the hiragana shift, so small hiragana also become large katakana.
    c = largeKana(c);
    return QChar(c).toCaseFolded().unicode();
}

struct Tables {
    std::array<char16_t, 0x10000> fold;
    // The kana with a voiced or semi-voiced mark, by the folded kana.
    std::array<char16_t, 0x60> voiced{}, semiVoiced{};
};

const Tables& tables()
{
    // A static local is initialised once, even with threads. The table costs 128 KB.
    static const std::unique_ptr<Tables> t = [] {
        auto t = std::make_unique<Tables>();
        for (uint c = 0; c < 0x10000; ++c)
            t->fold[c] = foldOne(char16_t(c));
        // The composed form is found through NFC, so カ with the voiced mark gives ガ. The entry is
        // 0 where no single character results.
        for (char16_t k = 0x30A0; k < 0x3100; ++k) {
            const QString v = (QString(QChar(k)) + QChar(Voiced)).normalized(QString::NormalizationForm_C);
            const QString s = (QString(QChar(k)) + QChar(SemiVoiced)).normalized(QString::NormalizationForm_C);
            t->voiced[k - 0x30A0] = v.size() == 1 ? v.at(0).unicode() : 0;
            t->semiVoiced[k - 0x30A0] = s.size() == 1 ? s.at(0).unicode() : 0;
        }
        return t;
    }();
    return *t;
}

} // namespace

qsizetype foldForFindInto(QStringView text, char16_t* out)
{
    const Tables& t = tables();
    char16_t* o = out;
    char16_t* const begin = o;
    for (const QChar q : text) {
        const char16_t c = t.fold[q.unicode()];
        if (c == Drop)
            continue;
        // o[-1] is already folded, so a hiragana or half-width base is already katakana here. A
        // mark that composes with nothing stays as its own unit.
        if ((c == Voiced || c == SemiVoiced) && o != begin && o[-1] >= 0x30A0 && o[-1] < 0x3100) {
            const char16_t composed = (c == Voiced ? t.voiced : t.semiVoiced)[o[-1] - 0x30A0];
            if (composed) {
                o[-1] = composed;
                continue;
            }
        }
        *o++ = c;
    }
    // Each input unit writes at most one unit, so the result is never longer than the input.
    return o - begin;
}

QString foldForFind(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    out.truncate(foldForFindInto(text, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

} // namespace nupia::db
