#include "import/music/TagText.h"

#include "import/LegacyText.h"

#include <QStringDecoder>

namespace nupia::import::music::text {

namespace {

bool isRaw(char16_t c)
{
    return c >= RawBase && c < RawBase + 0x80;
}

bool isLead(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A kept text back to its bytes: it comes from a Latin-1 field, so every
// character is ASCII or a kept byte. `cut` tells a field that filled its size.
QByteArray bytesOf(const QString& marked, bool* cut = nullptr)
{
    QByteArray bytes;
    bytes.reserve(marked.size());
    bool filled = false;
    for (const QChar ch : marked) {
        const char16_t c = ch.unicode();
        if (c == CutMark)
            filled = true;
        else
            bytes.append(char(isRaw(c) ? 0x80 + (c - RawBase) : c));
    }
    if (cut)
        *cut = filled;
    return bytes;
}

// A field cut at its size may end in the first byte of a two-byte character:
// that half is no character of the text.
void dropCutHalf(QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size())
        i += isLead(uchar(bytes[i])) ? 2 : 1;
    if (i > bytes.size())
        bytes.chop(1);
}

bool isKana(char16_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA);
}

QString shiftJis(const QByteArray& bytes)
{
    // The owner may choose Shift_JIS for bytes not valid in it: what cannot be read is shown as such.
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QString markRaw(const char* bytes, qsizetype size, bool filled)
{
    QString s(size, Qt::Uninitialized);
    bool raw = false;
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = uchar(bytes[i]);
        raw = raw || b >= 0x80;
        s[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(RawBase + (b - 0x80)));
    }
    if (filled && raw)
        s += QChar(CutMark);
    return s;
}

bool hasRaw(const QString& marked)
{
    for (const QChar ch : marked)
        if (isRaw(ch.unicode()))
            return true;
    return false;
}

QString decode(const QString& marked, TagEncoding encoding)
{
    if (!hasRaw(marked))
        return marked;
    bool cut = false;
    QByteArray bytes = bytesOf(marked, &cut);
    if (encoding == TagEncoding::ShiftJis) {
        if (cut)
            dropCutHalf(bytes);
        return shiftJis(bytes);
    }
    return legacy::latin1(bytes);
}

TagEncoding choose(const QStringList& marked, bool* ambiguous)
{
    legacy::Evidence evidence;
    for (const QString& s : marked) {
        if (!hasRaw(s))
            continue;
        bool cut = false;
        QByteArray bytes = bytesOf(s, &cut);
        if (cut)
            dropCutHalf(bytes);
        evidence.add(bytes);
    }
    switch (legacy::choose(evidence, ambiguous)) {
    case legacy::Choice::Ascii: return TagEncoding::Unicode;
    case legacy::Choice::ShiftJis: return TagEncoding::ShiftJis;
    case legacy::Choice::Western: break;
    }
    return TagEncoding::Latin1;
}

QString halfWidthKana(const QString& text)
{
    // U+30A1 ァ to U+30FC ー, one entry each.
    static const QStringList katakana =
        QStringLiteral("ｧ ｱ ｨ ｲ ｩ ｳ ｪ ｴ ｫ ｵ ｶ ｶﾞ ｷ ｷﾞ ｸ ｸﾞ ｹ ｹﾞ ｺ ｺﾞ ｻ ｻﾞ ｼ ｼﾞ ｽ ｽﾞ ｾ ｾﾞ ｿ ｿﾞ "
                       "ﾀ ﾀﾞ ﾁ ﾁﾞ ｯ ﾂ ﾂﾞ ﾃ ﾃﾞ ﾄ ﾄﾞ ﾅ ﾆ ﾇ ﾈ ﾉ ﾊ ﾊﾞ ﾊﾟ ﾋ ﾋﾞ ﾋﾟ ﾌ ﾌﾞ ﾌﾟ ﾍ ﾍﾞ ﾍﾟ ﾎ ﾎﾞ ﾎﾟ "
                       "ﾏ ﾐ ﾑ ﾒ ﾓ ｬ ﾔ ｭ ﾕ ｮ ﾖ ﾗ ﾘ ﾙ ﾚ ﾛ ﾜ ﾜ ｲ ｴ ｦ ﾝ ｳﾞ ｶ ｹ ﾜﾞ ｲﾞ ｴﾞ ｦﾞ ･ ｰ")
            .split(u' ');
    bool kana = false;
    for (const QChar ch : text)
        kana = kana || isKana(ch.unicode());
    if (!kana)
        return text;
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar ch : text) {
        char16_t c = ch.unicode();
        if (c >= 0x3041 && c <= 0x3096)
            c += 0x60; // hiragana to katakana
        if (c >= 0x30A1 && c <= 0x30FC)
            out += katakana[c - 0x30A1];
        else if (c == u'、')
            out += u'､';
        else if (c == u'。')
            out += u'｡';
        else if (c == u'「')
            out += u'｢';
        else if (c == u'」')
            out += u'｣';
        else if (c == 0x309B)
            out += u'ﾞ';
        else if (c == 0x309C)
            out += u'ﾟ';
        else if (c == 0x3000)
            out += u' ';
        else if (c >= 0xFF01 && c <= 0xFF5E) // full-width ASCII
            out += QChar(char16_t(c - 0xFEE0));
        else
            out += QChar(c);
    }
    return out;
}

} // namespace nupia::import::music::text
