#pragma once

#include "db/CsvCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace nupia::import {

// The encodings a text file is read in. Auto takes the first of UTF-8,
// Shift_JIS (code page 932, as Japanese spreadsheets write it) and
// Windows-1252 in which the whole file is valid.
enum class Encoding { Auto, Utf8, ShiftJis, Windows1252 };
QString encodingName(Encoding encoding); // "UTF-8", "Shift_JIS", "Windows-1252"; Auto: "自動"

struct DecodedText {
    QString text;
    QString encoding; // "UTF-8", "UTF-8（BOM付き）", "Shift_JIS", "Windows-1252"
};
// Throws ImportError when the bytes are not valid in the encoding asked for,
// or (Auto) in none of them.
DecodedText decodeText(QByteArrayView bytes, Encoding wanted = Encoding::Auto);

// The first lines of a text as the owner reads them to judge its encoding:
// each cut to a readable width, control characters shown as ·.
QString sampleOf(QStringView text);

// Cuts a name for the screen: at most `width` characters, the last an
// ellipsis when something was cut.
QString cutForScreen(QStringView text, int width = 60);

using CsvRecord = csv::Reader::Record;

// Calls each record of CSV text in turn (the program's one CSV reader),
// blank lines left out; returning false stops. Throws ImportError for a quoted cell that is never
// closed, naming the line where it began.
void readCsv(QStringView text, const std::function<bool(CsvRecord&)>& onRecord);

} // namespace nupia::import
