#include "Csv.h"

namespace zurazado::csv {

namespace {

bool isPlainNumber(QByteArrayView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const qsizetype digitsFrom = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == digitsFrom)
        return false;
    if (i < s.size() && s[i] == '.') {
        const qsizetype fraction = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == fraction)
            return false;
    }
    return i == s.size();
}

bool needsGuard(QByteArrayView s)
{
    if (s.isEmpty())
        return false;
    switch (s[0]) {
    case '=':
    case '@':
    case '\t':
    case '\r':
    case '+':
    case '-':
        return true;
    default:
        return false;
    }
}

bool needsQuotes(QByteArrayView s)
{
    for (char c : s)
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

} // namespace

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

void appendNumberCell(QByteArray& out, const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(QStringLiteral("円")))
        t.chop(1);
    t.remove(QLatin1Char(','));
    const QByteArray plain = t.toLatin1();
    if (!t.isEmpty() && isPlainNumber(plain)) {
        out.append(plain.startsWith('+') ? plain.mid(1) : plain);
        return;
    }
    appendCell(out, text);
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

QList<QStringList> parse(const QByteArray& data)
{
    QByteArrayView s(data);
    if (s.startsWith(Bom))
        s = s.sliced(3);
    QList<QStringList> rows;
    QStringList row;
    QByteArray cell;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char c = s[i];
        any = true;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {
                    cell.append('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << QString::fromUtf8(cell);
            cell.clear();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            row << QString::fromUtf8(cell);
            cell.clear();
            rows << row;
            row.clear();
            any = false;
        } else {
            cell.append(c);
        }
    }
    if (any) {
        row << QString::fromUtf8(cell);
        rows << row;
    }
    return rows;
}

} // namespace zurazado::csv
