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
};

// A listening history reduced to what becomes dates: per artist and album as
// written, the local days with how many tracks were played on each.
struct ListenTally {
    struct Group {
        QString artist;
        QString album;
        qint64 listens = 0;
    };
    std::vector<Group> groups;
    std::vector<quint64> groupDays; // group << 32 | local day since 1970, one per listen
    qint64 listens = 0;
    qint64 withoutAlbum = 0;
};

struct ImportInput {
    Kind kind = Kind::Collection;
    QString kindText;
    QString encoding;
    qint64 records = 0; // rows or listens read
    qint64 refused = 0;
    QList<Refusal> refusals; // the first few
    QStringList header;                 // a collection list
    std::vector<CsvRecord> rows;        // a collection list
    bool discogs = false;
    ExportTables tables;
    ListenTally tally;
    QString timeZone; // the zone the days are taken in
};

inline constexpr int RefusalsKept = 20;
inline constexpr qint64 LargestFile = qint64(2) << 30;

// Reads the file and tells its kind. Lines that cannot be taken are
// refused (counted, the first few kept); a file that is not one of the kinds,
// is empty, too large or cannot be read throws ImportError.
ImportInput readImportFile(const QString& path, const Progress& progress);

// Names for the kinds as the window shows them.
QString kindName(Kind kind, bool discogs);

} // namespace nupia::import
