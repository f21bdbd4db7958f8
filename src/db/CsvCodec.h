#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The one CSV cell codec of both programs: what the export writes, the
// import reads back byte for byte.
namespace nupia::csv {

// A text a spreadsheet would run as a formula (or turn into a number) begins
// with one of = + - @, a tab or a carriage return. The writer puts an
// apostrophe before it, and before a text that already begins with
// apostrophes in front of such a character, so that unguard() can take
// exactly one off again: '=x is written ''=x and read back as '=x.
bool needsGuard(QStringView text);
bool needsGuard(QByteArrayView utf8);
// Takes off the apostrophe the writer put in front; any other text stays.
void unguard(QString& cell);

// Appends one text cell as UTF-8, guarded, and quoted when it holds a comma,
// a double quote or a line break (inner quotes doubled).
void appendCell(QByteArray& out, QByteArrayView utf8);
void appendCell(QByteArray& out, const QString& text);
void appendRow(QByteArray& out, const QStringList& cells);
inline void endRow(QByteArray& out) { out.append("\r\n"); }

// Reads CSV text as RFC 4180 readers do: a cell that begins with a double
// quote is quoted (commas, line breaks and doubled quotes inside); a quote
// anywhere else is a literal character, as in 12" Single. A blank line is a
// record of one empty cell.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    struct Record {
        QStringList cells;
        qint64 line = 0; // where it begins, from 1
    };
    // The next record; false at the end or at a quoted cell that is never
    // closed (unclosedQuoteLine() then names the line where it began).
    bool next(Record& record);
    qint64 unclosedQuoteLine() const { return m_unclosed; }
    // How far the text is read, in characters.
    qsizetype position() const { return m_at; }

private:
    QStringView m_text;
    qsizetype m_at = 0;
    qint64 m_line = 1;
    qint64 m_unclosed = 0;
};

// Every record of UTF-8 text (with or without its mark), as the cells were
// written: the guard apostrophes stay. For reading an export back in tests.
QList<QStringList> readAll(QByteArrayView utf8);

} // namespace nupia::csv
