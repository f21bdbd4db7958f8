#pragma once

#include "db/CsvCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace zurazado::csv {

// Files start with a UTF-8 byte-order mark: without it common spreadsheet
// programs read the Japanese as the system's legacy code page.
inline constexpr char Bom[] = "\xEF\xBB\xBF";

// Text cells go through the program's one codec (guard and quoting), so that
// the import reads an export back as it was stored.
using nupia::csv::appendCell;
using nupia::csv::appendRow;
using nupia::csv::endRow;

// A cell of a column of counts or amounts: a number, also as shown with
// group separators and a yen sign ("-1,500円"), is written as the plain
// number (-1500); anything else as text.
void appendNumberCell(QByteArray& out, const QString& text);

// Reads CSV text (with or without the mark) back into rows of cells through
// the codec's reader; the apostrophe in front of a formula stays. Tests of
// the report program read their output with it.
inline QList<QStringList> parse(const QByteArray& data)
{
    return nupia::csv::readAll(data);
}

} // namespace zurazado::csv
