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
    if (cell.startsWith(QLatin1Char('\'')) && guarded(QStringView(cell)))
        cell.remove(0, 1);
}

void appendCell(QByteArray& out, QByteArrayView s)
{
    const bool formula = needsGuard(s);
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

bool Reader::next(Record& record)
{
    record.cells.clear();
    const qsizetype n = m_text.size();
    if (m_at >= n)
        return false;
    record.line = m_line;
    QString cell;
    for (;;) {
        if (m_at < n && m_text[m_at] == u'"') {
            const qint64 began = m_line;
            ++m_at;
            for (;;) {
                if (m_at >= n) {
                    m_unclosed = began;
                    return false;
                }
                const QChar c = m_text[m_at++];
                if (c == u'"') {
                    if (m_at < n && m_text[m_at] == u'"') {
                        cell.append(c);
                        ++m_at;
                        continue;
                    }
                    break;
                }
                if (c == u'\n' || (c == u'\r' && !(m_at < n && m_text[m_at] == u'\n')))
                    ++m_line;
                cell.append(c);
            }
        }
        // The rest of the cell up to its comma or line end, quotes and all.
        const qsizetype from = m_at;
        while (m_at < n && m_text[m_at] != u',' && m_text[m_at] != u'\n' && m_text[m_at] != u'\r')
            ++m_at;
        cell.append(m_text.sliced(from, m_at - from));
        record.cells.append(cell);
        cell.clear();
        if (m_at >= n)
            return true;
        const QChar end = m_text[m_at++];
        if (end == u',')
            continue;
        if (end == u'\r' && m_at < n && m_text[m_at] == u'\n')
            ++m_at;
        ++m_line;
        return true;
    }
}

QList<QStringList> readAll(QByteArrayView utf8)
{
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
