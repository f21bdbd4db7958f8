#pragma once

#include <QVariant>
#include <optional>

namespace nupia::db {

// A price typed as text: digits with optional thousands commas, a yen sign or
// 円 (full-width forms too). Nothing for anything else. The reports and the
// import read a price by this one rule.
std::optional<qint64> readTypedPrice(const QVariant& value);

} // namespace nupia::db
