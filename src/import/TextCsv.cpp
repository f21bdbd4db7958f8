#include "import/TextCsv.h"

#include "import/ImportError.h"

#include <QStringDecoder>

namespace nupia::import {

DecodedText decodeText(QByteArrayView bytes)
{
    static constexpr char Bom[] = "\xEF\xBB\xBF";
    const bool marked = bytes.startsWith(QByteArrayView(Bom, 3));
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(marked ? bytes.sliced(3) : bytes);
        if (!utf8.hasError())
            return {std::move(text), marked ? QStringLiteral("UTF-8（BOM付き）") : QStringLiteral("UTF-8")};
        if (marked)
            throw ImportError{QStringLiteral("UTF-8 の印があるのに UTF-8 として読めない文字があります。")};
    }
    QStringDecoder sjis("windows-31j", QStringDecoder::Flag::Stateless);
    if (sjis.isValid()) {
        QString text = sjis(bytes);
        if (!sjis.hasError() && !text.contains(QChar(QChar::ReplacementCharacter)))
            return {std::move(text), QStringLiteral("Shift_JIS")};
    }
    throw ImportError{QStringLiteral("文字コードが分かりません（UTF-8 か Shift_JIS のファイルを選んでください）。")};
}

void readCsv(QStringView text, const std::function<bool(CsvRecord&)>& onRecord)
{
    CsvRecord record;
    QString cell;
    qint64 line = 1;
    qint64 quoteLine = 0;
    bool quoted = false;
    bool any = false;
    record.line = 1;
    auto endRecord = [&]() -> bool {
        record.cells << cell;
        cell.clear();
        const bool blank = record.cells.size() == 1 && record.cells.first().isEmpty();
        bool go = true;
        if (!blank)
            go = onRecord(record);
        record.cells.clear();
        any = false;
        return go;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!any) {
            record.line = line;
            any = true;
        }
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                cell.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            quoteLine = line;
        } else if (c == QLatin1Char(',')) {
            record.cells << cell;
            cell.clear();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            ++line;
            if (!endRecord())
                return;
        } else {
            cell.append(c);
        }
    }
    if (quoted)
        throw ImportError{QStringLiteral("%1行目: 引用符（\"）で始まった値が閉じられていません。").arg(quoteLine)};
    if (any)
        endRecord();
}

} // namespace nupia::import
