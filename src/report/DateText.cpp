/*
 * Turns hand-typed dates and prices into values and shows stored ISO dates in the reports' slash
 * form. readTypedDate answers plain ASCII text with a quick scan and sends anything else through
 * compatibility normalisation and three patterns.
 */
#include "DateText.h"

#include <QRegularExpression>
#include <QVariant>

namespace zurazado {

namespace {

// The forms 2001/4/1 and 2001-04-01 in plain ASCII, as most dates are
// typed: read without the normalisation and the patterns below, which cost
// a microsecond or more a date. Empty when `text` is no plain ASCII.
std::optional<std::optional<QDate>> readAsciiDate(const QString& text)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    char16_t separator = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // A space, control or non-ASCII character sends the text to the slower path, where
        // full-width digits and 年月日 are read.
        if (c >= 0x80 || c <= ' ')
            return std::nullopt;
        if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits[part];
        } else if ((c == '/' || c == '-') && part < 2 && (!separator || c == separator)) {
            separator = c;
            ++part;
        } else {
            return std::optional<QDate>(); // no form of a date
        }
    }
    // A four-digit year and one or two digits each for month and day: 2001/4/1 passes, while
    // 01/4/1 and 2001/004/1 give no date.
    if (part != 2 || digits[0] != 4 || digits[1] < 1 || digits[1] > 2 || digits[2] < 1 || digits[2] > 2)
        return std::optional<QDate>();
    const QDate d(parts[0], parts[1], parts[2]);
    return d.isValid() ? std::optional<QDate>(d) : std::optional<QDate>();
}

} // namespace

std::optional<QDate> readTypedDate(const QString& text)
{
    // ASCII text is answered here either way, with a date or with none; only other text reaches
    // the patterns.
    if (const auto ascii = readAsciiDate(text))
        return *ascii;
    // One kind of separator throughout: 2001/4-1 is not a date someone wrote.
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral(R"(^(\d{4})/(\d{1,2})/(\d{1,2})$)")),
        QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)")),
        QRegularExpression(QStringLiteral(R"(^(\d{4})年(\d{1,2})月(\d{1,2})日$)")),
    };
    // NFKC makes full-width digits and separators ASCII, and spaces are then dropped, so 2001年 4月
    // 1日 matches.
    const QString t = text.normalized(QString::NormalizationForm_KC).remove(QLatin1Char(' '));
    for (const auto& re : forms) {
        const auto m = re.match(t);
        if (m.hasMatch()) {
            const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (d.isValid())
                return d;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<qint64> readTypedPrice(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return qRound64(value.toDouble());
    QString t = value.toString().normalized(QString::NormalizationForm_KC).trimmed();
    // After NFKC, commas, 円, ¥ and backslash are removed: １，５００円 gives 1500, while a decimal point
    // makes the parse fail.
    t.remove(QLatin1Char(',')).remove(QStringLiteral("円")).remove(QChar(0x00A5)).remove(QLatin1Char('\\'));
    bool ok = false;
    const qint64 n = t.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

QString showDate(const QVariant& stored)
{
    if (stored.isNull())
        return QString();
    const QString s = stored.toString();
    // Only the first ten characters are read, so 2001-04-01T12:00 shows as 2001/04/01; text that
    // is no ISO date is shown as stored.
    const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : s;
}

} // namespace zurazado
