/*
 * Writes count and amount cells as bare numbers when their shown text reduces to one, and as text
 * through the shared codec otherwise.
 */
#include "Csv.h"

namespace zurazado::csv {

namespace {

// Accepts an optional sign, at least one digit and, after a dot, at least one more: -12.5 passes,
// while 12. and .5 fail.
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

} // namespace

void appendNumberCell(QByteArray& out, const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(QStringLiteral("円")))
        t.chop(1);
    t.remove(QLatin1Char(','));
    const QByteArray plain = t.toLatin1();
    if (!t.isEmpty() && isPlainNumber(plain)) {
        // A leading plus is dropped, so +1,500円 is written as 1500.
        out.append(plain.startsWith('+') ? plain.mid(1) : plain);
        return;
    }
    appendCell(out, text);
}

} // namespace zurazado::csv
