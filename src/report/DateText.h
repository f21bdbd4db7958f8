#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace zurazado {

// A date typed by the owner into a text field: 2001/4/1, 2001-04-01 or
// 2001年4月1日, full-width digits too. Anything else, or a day the calendar
// lacks, gives nothing.
std::optional<QDate> readTypedDate(const QString& text);

// A price typed as text: digits with optional thousands commas, a yen sign or
// 円. Nothing for anything else.
std::optional<qint64> readTypedPrice(const QVariant& value);

// A stored listening date (ISO text) as the reports show it: 2001/04/01.
QString showDate(const QVariant& stored);

} // namespace zurazado
