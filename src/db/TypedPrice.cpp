/*
 * Reads a price into whole yen: integers pass through, doubles round, and text is NFKC-folded and
 * stripped of commas and yen marks before parsing.
 */
#include "db/TypedPrice.h"

#include <QVariant>

namespace nupia::db {

std::optional<qint64> readTypedPrice(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return qRound64(value.toDouble());
    // NFKC folds full-width digits, commas and ¥ to plain ones, so "１，２００円" gives 1200.
    QString t = value.toString().normalized(QString::NormalizationForm_KC).trimmed();
    t.remove(QLatin1Char(',')).remove(QStringLiteral("円")).remove(QChar(0x00A5)).remove(QLatin1Char('\\'));
    bool ok = false;
    const qint64 n = t.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace nupia::db
