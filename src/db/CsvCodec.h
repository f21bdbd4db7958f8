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

// One record of CSV: its cells, and the line where it begins.
struct Record {
    QStringList cells;
    qint64 line = 0; // from 1
};

// Reads CSV text as RFC 4180 readers do: a cell that begins with a double
// quote is quoted (commas, line breaks and doubled quotes inside); a quote
// anywhere else is a literal character, as in 12" Single. A blank line is a
// record of one empty cell.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    using Record = csv::Record;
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

// The same reading over text that arrives in pieces, so that a file need
// never be whole in memory: a record is given only once its end has
// arrived, and a quoted cell, a doubled quote or a CR LF may be split
// anywhere between two pieces.
class StreamReader {
public:
    void append(QStringView piece);
    void finish() { m_finished = true; } // no piece follows
    enum class Got { Record, NeedMore, End };
    // End after finish() at the end of the text, or at a quoted cell that is
    // never closed (unclosedQuoteLine() names the line where it began).
    Got next(Record& record);
    qint64 unclosedQuoteLine() const { return m_unclosed; }
    // The characters of the record not yet given, and the line it begins on.
    qsizetype pending() const { return m_text.size() - m_at; }
    qint64 line() const { return m_line; }

private:
    QString m_text; // from the first record not yet given
    qsizetype m_at = 0;
    qint64 m_line = 1;
    qint64 m_unclosed = 0;
    // A record longer than a piece is read again only once the text after
    // its start has doubled, so that one huge cell costs linear time.
    qsizetype m_retryAt = 0;
    bool m_finished = false;
};

// Every record of UTF-8 text (with or without its mark), as the cells were
// written: the guard apostrophes stay. For reading an export back in tests.
QList<QStringList> readAll(QByteArrayView utf8);

} // namespace nupia::csv
