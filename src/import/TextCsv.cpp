#include "import/TextCsv.h"

#include "import/ImportError.h"
#include "import/LegacyText.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace nupia::import {

namespace {

bool decode1252(QByteArrayView bytes, QString* out)
{
    return legacy::windows1252(bytes, out);
}

bool decodeSjis(QByteArrayView bytes, QString* out)
{
    return legacy::shiftJis(bytes, out);
}

// A piece is decoded on its own: a mark at its start is a character of the
// text, only the file's first is taken off (skipMark).
bool decodeUtf8(QByteArrayView bytes, QString* out)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    *out = std::move(text);
    return true;
}

constexpr char Bom[] = "\xEF\xBB\xBF";

bool decodeIn(Encoding encoding, QByteArrayView bytes, QString* out)
{
    switch (encoding) {
    case Encoding::Utf8: return decodeUtf8(bytes, out);
    case Encoding::ShiftJis: return decodeSjis(bytes, out);
    case Encoding::Windows1252: return decode1252(bytes, out);
    case Encoding::Auto: break;
    }
    return false;
}

bool sjisLead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// How much of the bytes ends on a whole character; the rest begins one that
// the next piece ends. A byte that can begin no character counts as whole,
// so that the decoder finds it invalid.
qsizetype wholeChars(QByteArrayView b, Encoding encoding)
{
    const qsizetype n = b.size();
    if (encoding == Encoding::Utf8) {
        for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
            const auto c = static_cast<unsigned char>(b[n - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return length > back ? n - back : n;
        }
        return n;
    }
    if (encoding == Encoding::ShiftJis) {
        // Its second bytes overlap its first: only a walk from a character's
        // start tells them apart, and each piece starts on one.
        qsizetype i = 0;
        while (i < n)
            i += sjisLead(static_cast<unsigned char>(b[i])) ? 2 : 1;
        return i > n ? n - 1 : n;
    }
    return n;
}

// The whole characters of what was held back and the new piece (all of them
// after the last); the start of a split one is held for the next piece.
QByteArrayView takeWhole(QByteArray& held, QByteArray& joined, QByteArrayView piece, bool last, Encoding encoding)
{
    if (!held.isEmpty()) {
        joined = held;
        joined.append(piece);
        piece = joined;
    }
    const qsizetype whole = last ? piece.size() : wholeChars(piece, encoding);
    held = piece.sliced(whole).toByteArray();
    return piece.first(whole);
}

void skipMark(QIODevice& file)
{
    if (file.peek(3) == QByteArrayView(Bom, 3))
        file.skip(3);
}

[[noreturn]] void unreadable(QIODevice& file)
{
    const auto* f = qobject_cast<QFileDevice*>(&file);
    throw ImportError{QStringLiteral("ファイル %1 を最後まで読めません。").arg(f ? QFileInfo(f->fileName()).fileName() : QString())};
}

// Which lines of a UTF-8 file are not valid UTF-8, read a piece at a time
// (each ending on a whole character or on a byte that begins none), and how
// many bytes are UTF-8's characters beyond ASCII against those that are not.
class Utf8Lines {
public:
    void add(QByteArrayView piece)
    {
        qsizetype at = 0;
        for (;;) {
            const qsizetype nl = piece.indexOf('\n', at);
            const QByteArrayView part = piece.sliced(at, (nl < 0 ? piece.size() : nl) - at);
            count(part);
            if (nl < 0)
                return;
            endLine();
            at = nl + 1;
        }
    }
    void finish() { endLine(); }
    // A stray byte of another encoding in a few lines of a UTF-8 list: the
    // file's own characters beyond ASCII outnumber those bytes, or the owner
    // chose UTF-8.
    bool fewBad(bool saysUtf8) const
    {
        return m_bad.size() <= FewLines && (saysUtf8 || m_utf8 > m_stray);
    }
    const QList<qint64>& bad() const { return m_bad; }

    static constexpr int FewLines = 10;

private:
    void count(QByteArrayView part)
    {
        if (part.isValidUtf8()) {
            for (char c : part)
                m_utf8 += static_cast<unsigned char>(c) >= 0x80;
            return;
        }
        m_lineBad = true;
        for (qsizetype i = 0; i < part.size();) {
            const auto b = static_cast<unsigned char>(part[i]);
            const qsizetype length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            if (length == 1) {
                ++i;
                continue;
            }
            if (length > 0 && i + length <= part.size() && part.sliced(i, length).isValidUtf8()) {
                m_utf8 += length;
                i += length;
            } else {
                ++m_stray;
                ++i;
            }
        }
    }

    void endLine()
    {
        if (m_lineBad && m_bad.size() <= FewLines)
            m_bad.append(m_line);
        m_lineBad = false;
        ++m_line;
    }

    QList<qint64> m_bad;
    qint64 m_line = 1, m_utf8 = 0, m_stray = 0;
    bool m_lineBad = false;
};

bool blanksOnly(QByteArrayView bytes)
{
    for (char c : bytes)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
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

} // namespace nupia::import

namespace nupia::import {

TextEncoding chooseEncoding(QIODevice& file, Encoding wanted, const Progress& progress, qsizetype piece)
{
    const qint64 start = file.pos();
    const qint64 size = file.size();
    const bool marked = file.peek(3) == QByteArrayView(Bom, 3);
    bool blank = true;
    QByteArray bytes(piece, Qt::Uninitialized), held, joined;
    QString scratch;
    // The whole file read in one encoding; false at the first piece that is
    // not valid in it.
    legacy::Evidence evidence;
    Utf8Lines utf8Lines;
    // The whole file read in one encoding; false at the first piece that is
    // not valid in it (UTF-8: its lines are told, to the end).
    auto validIn = [&](Encoding encoding) {
        file.seek(start);
        if (marked && encoding == Encoding::Utf8)
            file.skip(3); // only a mark taken for UTF-8 is left out of the text
        held.clear();
        for (;;) {
            const qint64 got = file.read(bytes.data(), piece);
            if (got < 0)
                unreadable(file);
            progress.step(file.pos() - start, size);
            const QByteArrayView raw(bytes.constData(), got);
            blank = blank && blanksOnly(raw);
            const QByteArrayView whole = takeWhole(held, joined, raw, got == 0, encoding);
            bool valid = true;
            if (encoding == Encoding::Utf8) {
                utf8Lines.add(whole);
                valid = utf8Lines.bad().size() <= Utf8Lines::FewLines;
            } else if (encoding == Encoding::ShiftJis) {
                evidence.add(whole);
                valid = evidence.shiftJisValid();
            } else {
                valid = decodeIn(encoding, whole, &scratch);
            }
            if (!valid)
                return false;
            if (got == 0) {
                if (encoding == Encoding::Utf8)
                    utf8Lines.finish();
                return true;
            }
        }
    };
    auto taken = [&](Encoding encoding, const QString& name) {
        file.seek(start);
        if (blank)
            throw ImportError{QStringLiteral("ファイルが空です。")};
        return TextEncoding{encoding, name, {}};
    };
    if (wanted == Encoding::Auto || wanted == Encoding::Utf8) {
        const bool read = validIn(Encoding::Utf8);
        const QString name = marked ? QStringLiteral("UTF-8（BOM付き）") : QStringLiteral("UTF-8");
        if (read && utf8Lines.bad().isEmpty())
            return taken(Encoding::Utf8, name);
        // A few lines with another encoding's bytes: the file is UTF-8, those
        // lines are refused by their numbers.
        if (read && utf8Lines.fewBad(wanted == Encoding::Utf8)) {
            TextEncoding chosen = taken(Encoding::Utf8, name);
            chosen.badLines = utf8Lines.bad();
            return chosen;
        }
        if (marked && wanted == Encoding::Auto)
            throw ImportError{QStringLiteral("UTF-8 の印があるのに UTF-8 として読めない文字があります。")};
    }
    // Shift_JIS and Windows-1252 fit in the same bytes: the one legacy
    // decoder's evidence tells Japanese from Western text.
    const bool sjis = (wanted == Encoding::Auto || wanted == Encoding::ShiftJis) && validIn(Encoding::ShiftJis);
    if (sjis && (wanted == Encoding::ShiftJis || legacy::choose(evidence) != legacy::Choice::Western))
        return taken(Encoding::ShiftJis, encodingName(Encoding::ShiftJis));
    if ((wanted == Encoding::Auto || wanted == Encoding::Windows1252) && validIn(Encoding::Windows1252))
        return taken(Encoding::Windows1252, encodingName(Encoding::Windows1252));
    if (sjis)
        return taken(Encoding::ShiftJis, encodingName(Encoding::ShiftJis));
    file.seek(start);
    if (wanted != Encoding::Auto)
        throw ImportError{QStringLiteral("このファイルは %1 としては読めない文字を含んでいます。ほかの文字コードを選んでください。")
                              .arg(encodingName(wanted))};
    throw ImportError{
        QStringLiteral("文字コードが分かりません（UTF-8、Shift_JIS、Windows-1252 のどれとしても読めない文字があります）。")};
}

constexpr qsizetype StartKept = 16 << 10;

CsvFile::CsvFile(QIODevice& file, const TextEncoding& encoding, const Progress& progress, qsizetype piece)
    : CsvFile(file, encoding.encoding, progress, piece)
{
    m_badLines = encoding.badLines;
}

CsvFile::CsvFile(QIODevice& file, Encoding encoding, const Progress& progress, qsizetype piece)
    : m_file(file), m_encoding(encoding), m_progress(progress), m_piece(piece)
{
    if (encoding == Encoding::Utf8)
        skipMark(file);
}

bool CsvFile::readPiece()
{
    if (m_finished)
        return false;
    m_bytes.resize(m_piece);
    const qint64 got = m_file.read(m_bytes.data(), m_piece);
    if (got < 0)
        unreadable(m_file);
    m_read += got;
    m_progress.step(m_read, m_file.size());
    m_finished = got == 0;
    const QByteArrayView whole = takeWhole(m_held, m_joined, QByteArrayView(m_bytes.constData(), got), m_finished, m_encoding);
    // Valid when the encoding was chosen (but for the lines refused); not now
    // only if the file changed since.
    if (!m_badLines.isEmpty() && m_encoding == Encoding::Utf8) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        m_text = utf8(whole);
    } else if (!decodeIn(m_encoding, whole, &m_text))
        throw ImportError{QStringLiteral("このファイルは %1 としては読めない文字を含んでいます。ほかの文字コードを選んでください。")
                              .arg(encodingName(m_encoding))};
    if (m_start.size() < StartKept)
        m_start.append(QStringView(m_text).first(std::min(m_text.size(), StartKept - m_start.size())));
    m_reader.append(m_text);
    if (m_finished)
        m_reader.finish();
    return true;
}

bool CsvFile::onBadLine(const CsvRecord& record) const
{
    if (m_badLines.isEmpty())
        return false;
    qint64 last = record.line;
    for (const QString& cell : record.cells)
        last += cell.count(u'\n');
    return std::any_of(m_badLines.begin(), m_badLines.end(), [&](qint64 l) { return l >= record.line && l <= last; });
}

const QString& CsvFile::start()
{
    while (m_start.size() < StartKept && readPiece()) {
    }
    return m_start;
}

bool CsvFile::next(CsvRecord& record)
{
    for (;;) {
        switch (m_reader.next(record)) {
        case csv::StreamReader::Got::Record:
            if (record.cells.size() == 1 && record.cells.first().isEmpty())
                continue; // a blank line
            if (onBadLine(record)) {
                m_refusedLines.append(record.line);
                continue;
            }
            return true;
        case csv::StreamReader::Got::NeedMore:
            if (m_reader.pending() > LongestRecord)
                throw ImportError{QStringLiteral("%1行目から始まる行が長すぎます（%2文字まで）。")
                                      .arg(m_reader.line())
                                      .arg(LongestRecord)};
            readPiece();
            continue;
        case csv::StreamReader::Got::End:
            break;
        }
        if (m_reader.unclosedQuoteLine() > 0)
            throw ImportError{QStringLiteral("%1行目: 引用符（\"）で始まった値が閉じられていません。").arg(m_reader.unclosedQuoteLine())};
        return false;
    }
}

} // namespace nupia::import
