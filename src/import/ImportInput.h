#pragma once

#include "import/ImportError.h"
#include "import/TextCsv.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace nupia::import {

// What a file holds, told from its content.
enum class Kind { OwnExport, Collection, Listens };

// A line that is skipped, and why.
struct Refusal {
    QString where; // a file of several (own export, zip); empty for the file chosen
    qint64 line = 0;
    QString reason;
};

// The album fields a collection list can fill, in the table's order.
const QStringList& albumFields();
inline constexpr int TrackCountField = 7; // 収録曲数
inline constexpr int PriceField = 9;      // 購入価格

// The four tables of the program's own export, each row in the table's column
// order with the values the file would hold (NULL for an empty cell).
struct ExportTables {
    std::vector<QVariantList> albums, tracks, dates, totals;
    // The owner's import links, when the export has them: 選択, アルバムID,
    // アーティスト名, アルバム名, 作成日時 (their keys are made anew).
    std::vector<QVariantList> links;
};

// A listening history reduced to what becomes dates: per artist and album as
// written, the local days with how many tracks were played on each.
struct ListenTally {
    struct Group {
        QString artist;
        QString album;
        qint64 listens = 0;
        QString track; // only for listens without an album name
        qint64 albumId = 0; // the album its files were imported into (Listen::albumId)
    };
    struct GroupDay {
        quint32 group;
        qint32 day; // local day since 1970
    };
    // What tells a listen again in another part (a file, an entry of a
    // zip): a hash of its minute, artist and track, and of its track alone
    // for a listen that counts only on new days.
    struct Seen {
        quint64 key;
        quint32 track;
        quint32 part; // with OnlyNewDays set for a summary's listen
    };
    static constexpr quint32 OnlyNewDays = 0x8000'0000u;
    std::vector<Group> groups;
    std::vector<GroupDay> groupDays; // one per listen
    std::vector<Seen> seen;          // one per listen, beside groupDays
    quint32 parts = 0;
    qint64 repeats = 0; // listens another part already gave, counted once
    qint64 listens = 0;
    qint64 withoutAlbum = 0; // listens without an album name
    qint64 shortPlays = 0;   // plays too short to be a listen, left out
    qint64 notMusic = 0;     // podcast and audiobook rows, left out
};

// The rows of a collection list, their cells in one text: a list of many
// short cells costs little more than its file.
class CompactRows {
public:
    void append(const CsvRecord& record);
    qsizetype size() const { return qsizetype(m_rows.size()); }
    qint64 line(qsizetype row) const { return m_rows[size_t(row)].line; }
    int cellCount(qsizetype row) const;
    QStringView cell(qsizetype row, int column) const; // empty past the row's end

private:
    struct Row {
        qint64 line;
        quint32 firstCell;
    };
    QString m_text;
    std::vector<quint32> m_cellEnds;
    std::vector<Row> m_rows;
};

struct ImportInput {
    Kind kind = Kind::Collection;
    QString kindText;
    QString encoding;
    QString sample; // the first lines of a text file as decoded
    qint64 records = 0; // rows or listens read
    qint64 refused = 0;
    QList<Refusal> refusals; // the first few
    QStringList header;                 // a collection list
    CompactRows rows;                   // a collection list
    bool discogs = false;
    ExportTables tables;
    ListenTally tally;
    QString timeZone; // the zone the days are taken in
};

inline constexpr int RefusalsKept = 20;
// Every file is read as a stream. A history (JSON, zip, a scrobble CSV) keeps
// only its tally and may be as large as a disk holds. A collection list and
// the own export keep every row: CompactRows holds the text in UTF-16 (twice
// an ASCII file) and four bytes for each cell's end, the own export's rows
// as variants more; kept to this size they stay well below 500 MB.
inline constexpr qint64 LargestKeptText = qint64(64) << 20;

// How a text file is read: the bytes a piece, and the largest file of a kind
// whose rows are kept. Tests make both small.
struct TextLimits {
    qsizetype piece = TextPiece;
    qint64 largestKept = LargestKeptText;
};

// Reads the file and tells its kind from its first bytes. Lines that cannot
// be taken are refused (counted, the first few kept); a file that is not one
// of the kinds, is empty, too large or cannot be read throws ImportError. A
// text file is read in `encoding`, or (Auto) the first in which it is valid.
ImportInput readImportFile(const QString& path, const Progress& progress, Encoding encoding = Encoding::Auto,
                           const TextLimits& limits = {});

struct Listen;
// Listens already read (each with its line in `where`), as a history: their
// days taken and refused as any history's.
ImportInput readListens(const std::vector<std::pair<Listen, qint64>>& listens, const QString& kindText,
                        const QString& where);

// Names for the kinds as the window shows them.
QString kindName(Kind kind, bool discogs);

} // namespace nupia::import
