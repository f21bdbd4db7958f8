#include "db/DateText.h"

#include <QRegularExpression>
#include <optional>

namespace nupia::db::dates {

namespace {

QDate storedDate(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QDate)
        return stored.toDate();
    return QDate::fromString(stored.toString().left(10), Qt::ISODate);
}

} // namespace

QString longDate(const QVariant& stored)
{
    const QDate d = storedDate(stored);
    return d.isValid() ? QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day()) : QString();
}

QString slashDate(const QVariant& stored)
{
    if (stored.isNull())
        return QString();
    const QDate d = storedDate(stored);
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : stored.toString();
}

namespace {

// The forms 2001/4/1 and 2001-04-01 in plain ASCII, as most dates are typed:
// read without the normalisation and the pattern below, which cost a
// microsecond or more a date (a report reads one for every album). Nothing
// when `text` is no plain ASCII without blanks.
std::optional<QDate> readPlainAscii(const QString& text)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    char16_t separator = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80 || c <= ' ')
            return std::nullopt;
        if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits[part];
        } else if ((c == '/' || c == '-') && part < 2 && (!separator || c == separator)) {
            separator = c;
            ++part;
        } else {
            return QDate(); // no form of a date
        }
    }
    if (part != 2 || digits[0] != 4 || digits[1] < 1 || digits[1] > 2 || digits[2] < 1 || digits[2] > 2)
        return QDate();
    return QDate(parts[0], parts[1], parts[2]);
}

} // namespace

QDate readTyped(const QString& text)
{
    if (const auto ascii = readPlainAscii(text))
        return *ascii;
    static const QRegularExpression forms(QStringLiteral(
        "^([0-9]{4})(?:年([0-9]{1,2})月([0-9]{1,2})日|/([0-9]{1,2})/([0-9]{1,2})|-([0-9]{1,2})-([0-9]{1,2}))$"));
    const auto m = forms.match(text.normalized(QString::NormalizationForm_KC).remove(QLatin1Char(' ')).trimmed());
    if (!m.hasMatch())
        return {};
    for (int group : {2, 4, 6})
        if (m.capturedLength(group) > 0)
            return QDate(m.captured(1).toInt(), m.captured(group).toInt(), m.captured(group + 1).toInt());
    return {};
}

} // namespace nupia::db::dates
