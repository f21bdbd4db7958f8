#include "db/DateText.h"

#include <QRegularExpression>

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

QDate readTyped(const QString& text)
{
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
