#pragma once

#include <QVariant>
#include <optional>

namespace zurazado {

// A price typed as text: digits with optional thousands commas, a yen sign or
// 円. Nothing for anything else. (Dates are read and shown by db/DateText.h,
// the same as in the windows.)
std::optional<qint64> readTypedPrice(const QVariant& value);

} // namespace zurazado
