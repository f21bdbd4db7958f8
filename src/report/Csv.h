#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace zurazado::csv {

// Files start with a UTF-8 byte-order mark: without it common spreadsheet
// programs read the Japanese as the system's legacy code page.
inline constexpr char Bom[] = "\xEF\xBB\xBF";

// Appends one text cell as UTF-8. Cells holding a comma, a double quote, a
// carriage return or a line feed are quoted, inner quotes doubled. A text
// that begins with =, +, -, @, a tab or a carriage return gets a leading
// apostrophe, a signed number too: a spreadsheet would run the one as a
// formula and turn the other ("+1", a title) into a number.
void appendCell(QByteArray& out, QByteArrayView utf8);
void appendCell(QByteArray& out, const QString& text);
// A cell of a column of counts or amounts: a number, also as shown with
// group separators and a yen sign ("-1,500円"), is written as the plain
// number (-1500); anything else as text.
void appendNumberCell(QByteArray& out, const QString& text);
void appendRow(QByteArray& out, const QStringList& cells);
inline void endRow(QByteArray& out) { out.append("\r\n"); }

// Reads CSV text (with or without the mark) back into rows of cells, as a
// spreadsheet does; the apostrophe in front of a formula stays.
QList<QStringList> parse(const QByteArray& data);

} // namespace zurazado::csv
