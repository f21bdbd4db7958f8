/*
 * Decides whether undeclared legacy bytes are Shift_JIS or Windows-1252, and decodes them.
 * Evidence::add counts the bytes above ASCII and the runs of two or more of them. It also decodes
 * each added text with shiftJis to track whether all texts were valid and whether any held kana,
 * and choose turns that into a Choice. windows1252 and latin1 share the High table, indexed by
 * byte minus 0x80, for 0x80-0x9F.
 */
#include "import/LegacyText.h"

#include <QStringDecoder>

namespace nupia::import::legacy {

namespace {

// Windows-1252 in 0x80-0x9F, where Latin-1 has control characters; 0 where
// Windows-1252 has nothing either.
constexpr char16_t High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Full-width kana only: Latin-1's capitals with accents (Ä, É, Ö, Ü) are
// Shift_JIS's half-width kana.
bool isKana(char16_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA);
}

} // namespace

bool shiftJis(QByteArrayView bytes, QString* out)
{
    // A new decoder for each call, with no state kept between calls, so nothing left over from an
    // earlier text carries into this one. An unavailable codec counts as not Shift_JIS.
    QStringDecoder sjis("windows-31j", QStringDecoder::Flag::Stateless);
    if (!sjis.isValid())
        return false;
    QString text = sjis(bytes);
    if (sjis.hasError())
        return false;
    // Decoding without error is not enough: a replacement character or any code point in
    // U+E000-U+F8FF also rejects the text.
    for (QChar c : std::as_const(text))
        if (c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF))
            return false;
    if (out)
        *out = std::move(text);
    return true;
}

bool windows1252(QByteArrayView bytes, QString* out)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only bytes 0x80-0x9F can be undefined. For example, byte 0x81 looks up High[1], which is
        // 0, so the whole text is refused.
        if (b >= 0x80 && b < 0xA0 && High[b - 0x80] == 0)
            return false;
    }
    if (out)
        *out = latin1(bytes);
    return true;
}

QString latin1(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* to = text.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes outside 0x80-0x9F, and table entries of 0, keep the byte's own value. For example,
        // 0x81 becomes U+0081 and 0xE9 stays U+00E9.
        const char16_t mapped = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : 0;
        *to++ = QChar(mapped ? mapped : char16_t(b));
    }
    return text;
}

void Evidence::add(QByteArrayView bytes)
{
    qsizetype run = 0;
    bool high = false;
    // The loop runs one index past the end so that a run ending on the last byte is still closed
    // and counted. For example, bytes 41 E3 81 82 41 C3 add 4 to m_high and 3 to m_paired, because
    // the lone C3 pairs with nothing.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ++run;
            ++m_high;
            high = true;
            continue;
        }
        if (run >= 2)
            m_paired += run;
        run = 0;
    }
    // Pure ASCII adds nothing, and validity only ever goes from true to false, so after one
    // invalid text the rest are not decoded.
    if (!high || !m_valid)
        return;
    QString read;
    m_valid = shiftJis(bytes, &read);
    for (QChar c : std::as_const(read))
        m_kana = m_kana || isKana(c.unicode());
}

Choice choose(const Evidence& e, bool* both)
{
    // both is true whenever there are high bytes and no text failed Shift_JIS, whichever Choice is
    // returned.
    if (both)
        *both = e.any() && e.shiftJisValid();
    if (!e.any())
        return Choice::Ascii;
    return e.shiftJisLikely() ? Choice::ShiftJis : Choice::Western;
}

} // namespace nupia::import::legacy
