#pragma once

#include "Progress.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace nupia::db {
class Database;
}

namespace zurazado::reports {

// Listening counts counted from the listening dates themselves, per year and
// over all years, for the albums that still exist. The stored totals are not
// used: they are only as fresh as the last close of the listening window.
struct ListenCounts {
    struct Entry {
        qint64 album;
        qint64 count;
        int rank; // equal counts share a place: 1, 2, 2, 4
    };
    std::map<QString, std::vector<Entry>> years; // best first
    std::vector<Entry> overall;

    // One pass over the dates; `yearDone` is then told of each year,
    // ranked, oldest first.
    using YearDone = std::function<void(const QString& year, const std::vector<Entry>& ranked)>;
    static ListenCounts read(nupia::db::Database& db, const Progress& progress, int pieceRows,
                             const YearDone& yearDone = {});
    // The entries up to place `places`: ties at the last place all stay.
    static std::vector<Entry> top(const std::vector<Entry>& ranked, int places);
    static int rankOf(const std::vector<Entry>& ranked, qint64 album); // 0: not listened
};

// Every listening date that has a date, in one read of the table in the
// order it is stored: `row` gets the stored text (a day, "YYYY-MM-DD") and
// the album (0 when it has none). `from` and `until` bound the stored texts; an empty
// `until`: no end. Tells `progress` every `pieceRows` rows (total -1).
using DateRow = std::function<void(QByteArrayView date, qint64 album)>;
void forEachDate(nupia::db::Database& db, const QString& from, const QString& until, const Progress& progress,
                 int pieceRows, const DateRow& row);

// The IDs of the albums there are, in order.
std::vector<qint64> albumIds(nupia::db::Database& db);
inline bool holds(const std::vector<qint64>& ids, qint64 id)
{
    return std::binary_search(ids.begin(), ids.end(), id);
}

// The years that have listening dates, oldest first, each as the range of
// stored dates [from, until) it covers; found with one index seek a year.
struct YearRange {
    QString year;
    QString from;
    QString until;
    // The same range cut at each month, so that no read of a year's dates
    // lasts long: [from, "YYYY-02"), ["YYYY-02", "YYYY-03") … ["YYYY-12", until).
    std::vector<std::pair<QString, QString>> months() const;
};
std::vector<YearRange> listeningYearRanges(nupia::db::Database& db);

struct AlbumNames {
    QString title;
    QString artist;
    QString genre;
};
// Titles and artists of the given albums, read in one pass.
QHash<qint64, AlbumNames> albumNames(nupia::db::Database& db, const std::vector<qint64>& albums);

} // namespace zurazado::reports
