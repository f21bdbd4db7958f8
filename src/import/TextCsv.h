#pragma once

#include "db/CsvCodec.h"

#include "import/ImportError.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace nupia::import {

// The encodings a text file is read in. Auto takes UTF-8 where the whole file
// is valid in it (or all but a few of its lines: those are refused), else
// Shift_JIS (code page 932, as Japanese spreadsheets write it) or
// Windows-1252 as the one legacy decoder (LegacyText.h) tells them apart.
enum class Encoding { Auto, Utf8, ShiftJis, Windows1252 };
QString encodingName(Encoding encoding); // "UTF-8", "Shift_JIS", "Windows-1252"; Auto: "自動"

// The first lines of a text as the owner reads them to judge its encoding:
// each cut to a readable width, control characters shown as ·.
QString sampleOf(QStringView text);

// Cuts a name for the screen: at most `width` characters, the last an
// ellipsis when something was cut.
QString cutForScreen(QStringView text, int width = 60);

using CsvRecord = csv::Record;

// A text file is read this many bytes at a time, never whole.
inline constexpr qsizetype TextPiece = 256 << 10;
// A record is held whole until its end arrives; one longer than this (a file
// of no line breaks, a quote never closed) ends the reading, so that its
// size does not decide the memory it takes.
inline constexpr qsizetype LongestRecord = 4 << 20; // characters

struct TextEncoding {
    Encoding encoding = Encoding::Utf8; // never Auto
    QString name; // "UTF-8", "UTF-8（BOM付き）", "Shift_JIS", "Windows-1252"
    QList<qint64> badLines; // UTF-8 but for these lines (from 1), which are refused
};

// Reads a text file through, a piece at a time, and takes `wanted` or (Auto)
// an encoding in which the whole file is valid (UTF-8: but a few lines). Throws
// ImportError when it is valid in none (or not in the one wanted), and for a
// file of only blanks. Leaves the file where it was.
TextEncoding chooseEncoding(QIODevice& file, Encoding wanted, const Progress& progress,
                            qsizetype piece = TextPiece);

// The records of a CSV file in an encoding it is valid in, read and decoded
// a piece at a time through the one CSV reader; blank lines left out. Each
// piece reports the bytes read (and sees 中止).
class CsvFile {
public:
    CsvFile(QIODevice& file, Encoding encoding, const Progress& progress, qsizetype piece = TextPiece);
    // As chosen: records on the lines not valid in it are left out and named
    // by refusedLines().
    CsvFile(QIODevice& file, const TextEncoding& encoding, const Progress& progress, qsizetype piece = TextPiece);
    // False at the end. Throws ImportError for a quoted cell that is never
    // closed, naming the line where it began, or a file that cannot be read.
    bool next(CsvRecord& record);
    // The first characters of the text, for a sample of it (read ahead of
    // the records when the pieces are small).
    const QString& start();
    // The first lines of records left out as not valid in the encoding.
    const QList<qint64>& refusedLines() const { return m_refusedLines; }

private:
    bool readPiece();
    bool onBadLine(const CsvRecord& record) const;

    QIODevice& m_file;
    Encoding m_encoding;
    const Progress& m_progress;
    QByteArray m_bytes;
    QByteArray m_held; // the first bytes of a character the next piece ends
    QByteArray m_joined;
    QString m_text;
    QString m_start;
    csv::StreamReader m_reader;
    qsizetype m_piece;
    qint64 m_read = 0;
    bool m_finished = false;
    QList<qint64> m_badLines, m_refusedLines;
};

} // namespace nupia::import
