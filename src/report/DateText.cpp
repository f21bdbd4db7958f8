#include "DateText.h"

#include <QRegularExpression>
#include <QVariant>

namespace zurazado {

std::optional<QDate> readTypedDate(const QString& text)
{
    // One kind of separator throughout: 2001/4-1 is not a date someone wrote.
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral(R"(^(\d{4})/(\d{1,2})/(\d{1,2})$)")),
        QRegularExpression(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)")),
        QRegularExpression(QStringLiteral(R"(^(\d{4})年(\d{1,2})月(\d{1,2})日$)")),
    };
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
    const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("yyyy/MM/dd")) : s;
}

} // namespace zurazado
