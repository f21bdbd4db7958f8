#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace nupia::import {

// The text of a file: UTF-8 with or without its mark, or, when the bytes are
// no UTF-8, Shift_JIS as Japanese spreadsheets write it (code page 932).
// Throws ImportError when the bytes are neither.
struct DecodedText {
    QString text;
    QString encoding; // "UTF-8", "UTF-8（BOM付き）", "Shift_JIS"
};
DecodedText decodeText(QByteArrayView bytes);

// One record of CSV text: its cells and the line it starts on (from 1).
struct CsvRecord {
    QStringList cells;
    qint64 line = 0;
};

// Reads CSV as spreadsheets write it: cells separated by commas, quoted cells
// may hold commas, doubled quotes and line breaks. Blank lines are skipped.
// Calls each record in turn; returning false stops. Throws ImportError for a
// quote that is never closed, naming the line where its cell began.
void readCsv(QStringView text, const std::function<bool(CsvRecord&)>& onRecord);

} // namespace nupia::import
