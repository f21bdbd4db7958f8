#include "import/music/TagText.h"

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

// Windows-1252 in 0x80-0x9F, where Latin-1 has control characters; 0 where
// Windows-1252 has nothing either.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString latin1(const QByteArray& bytes)
{
    QString s(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uchar(bytes[i]);
        const char16_t mapped = b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : 0;
        s[i] = QChar(mapped ? mapped : char16_t(b));
    }
    return s;
}

QString shiftJis(const QByteArray& bytes, bool* ok)
{
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(bytes);
    if (ok)
        *ok = !decoder.hasError();
    return s;
}

bool isKana(char16_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA);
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
        return shiftJis(bytes, nullptr);
    }
    return latin1(bytes);
}

TagEncoding choose(const QStringList& marked, bool* ambiguous)
{
    bool any = false, sjisValid = true, kana = false;
    qint64 high = 0, paired = 0;
    for (const QString& s : marked) {
        if (!hasRaw(s))
            continue;
        any = true;
        bool cut = false;
        QByteArray bytes = bytesOf(s, &cut);
        bool ok = false;
        QByteArray whole = bytes;
        if (cut)
            dropCutHalf(whole);
        const QString read = shiftJis(whole, &ok);
        sjisValid = sjisValid && ok;
        for (const QChar ch : read)
            kana = kana || isKana(ch.unicode());
        qsizetype run = 0;
        for (qsizetype i = 0; i <= bytes.size(); ++i) {
            if (i < bytes.size() && uchar(bytes[i]) >= 0x80) {
                ++run;
                ++high;
                continue;
            }
            if (run >= 2)
                paired += run;
            run = 0;
        }
    }
    if (ambiguous)
        *ambiguous = any && sjisValid;
    if (!any)
        return TagEncoding::Unicode;
    return sjisValid && (kana || paired * 2 > high) ? TagEncoding::ShiftJis : TagEncoding::Latin1;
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
