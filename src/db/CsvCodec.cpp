/*
 * Writes and reads CSV as UTF-8 text. On output, a cell is quoted only when it holds a comma, a
 * quote or a line break. A cell whose first character after any apostrophes could start a
 * spreadsheet formula gets one more apostrophe, which unguard strips again on input. parseRecord
 * is the single parser behind both readers: Reader parses a whole string, while StreamReader is
 * fed pieces and asks for more whenever a record might run past what it holds.
 */
#include "db/CsvCodec.h"

namespace nupia::csv {

namespace {

template <typename Char>
bool guardChar(Char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

template <typename View>
bool guarded(View s)
{
    qsizetype i = 0;
    // Leading apostrophes are skipped, so "'=1" still needs a guard. It is written "''=1", and
    // unguard turns that back into "'=1", keeping the round trip exact.
    while (i < s.size() && s[i] == '\'')
        ++i;
    return i < s.size() && guardChar(s[i]);
}

bool needsQuotes(QByteArrayView s)
{
    for (char c : s)
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

} // namespace

bool needsGuard(QStringView text)
{
    return guarded(text);
}

bool needsGuard(QByteArrayView utf8)
{
    return guarded(utf8);
}

void unguard(QString& cell)
{
    // Only a guarded cell loses an apostrophe; a plain "'abc" stays as it is.
    if (cell.startsWith(QLatin1Char('\'')) && guarded(QStringView(cell)))
        cell.remove(0, 1);
}

void appendCell(QByteArray& out, QByteArrayView s)
{
    const bool formula = needsGuard(s);
    // With quoting, the guard goes just inside the opening quote, so =a,b is written as the quoted
    // cell '=a,b.
    if (!needsQuotes(s)) {
        if (formula)
            out.append('\'');
        out.append(s);
        return;
    }
    out.append('"');
    if (formula)
        out.append('\'');
    for (char c : s) {
        // Each quote inside the cell is doubled, the escape the parser undoes.
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void appendCell(QByteArray& out, const QString& text)
{
    appendCell(out, QByteArrayView(text.toUtf8()));
}

void appendRow(QByteArray& out, const QStringList& cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i)
            out.append(',');
        appendCell(out, cells[i]);
    }
    endRow(out);
}

namespace {

enum class Step { Record, NeedMore, End, Unclosed };

// One record from `at`. Unless `last`, a record that runs to the end of the
// text may go on in the next piece; `at` and `line` then stay where they
// were. A CR at the end, or a quote that ends a quoted cell, waits too: the
// next character decides what it is.
Step parseRecord(QStringView t, qsizetype& atOut, qint64& lineOut, bool last, Record& record, qint64& unclosed)
{
    record.cells.clear();
    const qsizetype n = t.size();
    qsizetype at = atOut;
    qint64 line = lineOut;
    // Nothing is left: this is the end only when last is set, since another piece may still bring
    // a record.
    if (at >= n)
        return last ? Step::End : Step::NeedMore;
    record.line = line;
    QString cell;
    for (;;) {
        if (at < n && t[at] == u'"') {
            const qint64 began = line;
            ++at;
            for (;;) {
                const qsizetype from = at;
                while (at < n && t[at] != u'"' && t[at] != u'\n' && t[at] != u'\r')
                    ++at;
                // Plain runs are copied as slices; a quote or a line break is handled one
                // character at a time.
                cell.append(t.sliced(from, at - from));
                if (at >= n) {
                    if (!last)
                        return Step::NeedMore;
                    // Input ended with the quote still open, so the line where the quote opened is
                    // reported through unclosed.
                    unclosed = began;
                    return Step::Unclosed;
                }
                const QChar c = t[at++];
                if (c == u'"') {
                    // A quote at the very end of a piece may be half of a doubled quote, so the
                    // parser waits for the next character.
                    if (at >= n && !last)
                        return Step::NeedMore;
                    if (at < n && t[at] == u'"') {
                        cell.append(c);
                        ++at;
                        continue;
                    }
                    break;
                }
                if (c == u'\r' && at >= n && !last)
                    return Step::NeedMore;
                // CRLF counts one line, at its LF, while a lone CR or LF counts on its own.
                if (c == u'\n' || (c == u'\r' && !(at < n && t[at] == u'\n')))
                    ++line;
                cell.append(c);
            }
        }
        // The rest of the cell up to its comma or line end, quotes and all.
        const qsizetype from = at;
        while (at < n && t[at] != u',' && t[at] != u'\n' && t[at] != u'\r')
            ++at;
        // The cell may go on in the next piece. Returning now leaves atOut and lineOut unchanged,
        // so the whole record is parsed again later.
        if (at >= n && !last)
            return Step::NeedMore;
        cell.append(t.sliced(from, at - from));
        record.cells.append(cell);
        cell.clear();
        if (at < n) {
            const QChar end = t[at++];
            if (end == u',')
                continue;
            // A CR at the end waits to see whether an LF follows, so CRLF counts as one line end.
            if (end == u'\r') {
                if (at >= n && !last)
                    return Step::NeedMore;
                if (at < n && t[at] == u'\n')
                    ++at;
            }
            ++line;
        }
        atOut = at;
        lineOut = line;
        return Step::Record;
    }
}

} // namespace

bool Reader::next(Record& record)
{
    // last is true here, so NeedMore never comes back and the reader stops at the end or at an
    // unclosed quote.
    return parseRecord(m_text, m_at, m_line, true, record, m_unclosed) == Step::Record;
}

void StreamReader::append(QStringView piece)
{
    // Parsed text is dropped before a piece is appended, and m_retryAt moves by the same amount so
    // it stays measured within m_text.
    if (m_at > 0) {
        m_text.remove(0, m_at);
        m_retryAt -= m_at;
        m_at = 0;
    }
    m_text.append(piece);
}

StreamReader::Got StreamReader::next(Record& record)
{
    if (m_unclosed > 0)
        return Got::End;
    // Parsing the same unfinished record again after every small piece would cost time quadratic
    // in its length, so a retry waits until enough text has arrived.
    if (!m_finished && m_text.size() < m_retryAt)
        return Got::NeedMore;
    switch (parseRecord(m_text, m_at, m_line, m_finished, record, m_unclosed)) {
    case Step::Record:
        return Got::Record;
    case Step::NeedMore:
        // For example, with 1000 characters held and the record starting at 400, the next try
        // waits until 1600 are held: the unparsed tail has doubled.
        m_retryAt = m_text.size() + (m_text.size() - m_at);
        return Got::NeedMore;
    case Step::End:
    case Step::Unclosed:
        break;
    }
    return Got::End;
}

QList<QStringList> readAll(QByteArrayView utf8)
{
    // A UTF-8 byte order mark is skipped before the bytes are decoded.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    const QString text = QString::fromUtf8(utf8);
    Reader reader(text);
    Reader::Record r;
    QList<QStringList> rows;
    while (reader.next(r))
        rows.append(r.cells);
    return rows;
}

} // namespace nupia::csv
