#include "import/TextCsv.h"

#include "import/ImportError.h"

#include <QStringDecoder>

namespace nupia::import {

namespace {

// Windows-1252 by hand: the decoders differ on the five bytes the code page
// leaves undefined, which here make a file invalid in it.
bool decode1252(QByteArrayView bytes, QString* out)
{
    static constexpr char16_t High[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* to = text.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        char16_t u = b;
        if (b >= 0x80 && b < 0xA0) {
            u = High[b - 0x80];
            if (u == 0)
                return false;
        }
        *to++ = QChar(u);
    }
    *out = std::move(text);
    return true;
}

// Code page 932 as valid text: no byte the decoder could not read, and no
// character of the vendors' private area, which real Shift_JIS text never
// holds but bytes of another encoding often decode to.
bool decodeSjis(QByteArrayView bytes, QString* out)
{
    QStringDecoder sjis("windows-31j", QStringDecoder::Flag::Stateless);
    if (!sjis.isValid())
        return false;
    QString text = sjis(bytes);
    if (sjis.hasError())
        return false;
    for (QChar c : std::as_const(text))
        if (c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF))
            return false;
    *out = std::move(text);
    return true;
}

bool decodeUtf8(QByteArrayView bytes, QString* out)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    *out = std::move(text);
    return true;
}

} // namespace

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Auto: return QStringLiteral("自動");
    case Encoding::Utf8: return QStringLiteral("UTF-8");
    case Encoding::ShiftJis: return QStringLiteral("Shift_JIS");
    case Encoding::Windows1252: break;
    }
    return QStringLiteral("Windows-1252");
}

DecodedText decodeText(QByteArrayView bytes, Encoding wanted)
{
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    const bool marked = bytes.startsWith(QByteArrayView(Bom, 3));
    DecodedText d;
    if (wanted == Encoding::Auto || wanted == Encoding::Utf8) {
        if (decodeUtf8(marked ? bytes.sliced(3) : bytes, &d.text)) {
            d.encoding = marked ? QStringLiteral("UTF-8（BOM付き）") : QStringLiteral("UTF-8");
            return d;
        }
        if (marked && wanted == Encoding::Auto)
            throw ImportError{QStringLiteral("UTF-8 の印があるのに UTF-8 として読めない文字があります。")};
    }
    if ((wanted == Encoding::Auto || wanted == Encoding::ShiftJis) && decodeSjis(bytes, &d.text)) {
        d.encoding = encodingName(Encoding::ShiftJis);
        return d;
    }
    if ((wanted == Encoding::Auto || wanted == Encoding::Windows1252) && decode1252(bytes, &d.text)) {
        d.encoding = encodingName(Encoding::Windows1252);
        return d;
    }
    if (wanted != Encoding::Auto)
        throw ImportError{QStringLiteral("このファイルは %1 としては読めない文字を含んでいます。ほかの文字コードを選んでください。")
                              .arg(encodingName(wanted))};
    throw ImportError{
        QStringLiteral("文字コードが分かりません（UTF-8、Shift_JIS、Windows-1252 のどれとしても読めない文字があります）。")};
}

QString sampleOf(QStringView text)
{
    constexpr int Lines = 4;
    QStringList lines;
    qsizetype at = 0;
    while (lines.size() < Lines && at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r' && end - at <= 80)
            ++end;
        QString line = text.sliced(at, end - at).toString();
        for (QChar& c : line)
            if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                c = QChar(0x00B7);
        if (!line.trimmed().isEmpty())
            lines << cutForScreen(line, 80);
        while (end < text.size() && text[end] != u'\n')
            ++end;
        at = end + 1;
    }
    return lines.join(QLatin1Char('\n'));
}

QString cutForScreen(QStringView text, int width)
{
    if (text.size() <= width)
        return text.toString();
    qsizetype n = width - 1;
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n; // never half a character
    return text.first(n).toString() + QChar(0x2026);
}

void readCsv(QStringView text, const std::function<bool(CsvRecord&)>& onRecord)
{
    csv::Reader reader(text);
    CsvRecord record;
    while (reader.next(record)) {
        if (record.cells.size() == 1 && record.cells.first().isEmpty())
            continue; // a blank line
        if (!onRecord(record))
            return;
    }
    if (reader.unclosedQuoteLine() > 0)
        throw ImportError{QStringLiteral("%1行目: 引用符（\"）で始まった値が閉じられていません。").arg(reader.unclosedQuoteLine())};
}

} // namespace nupia::import
