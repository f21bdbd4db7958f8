#pragma once

#include "Progress.h"

#include <QHash>
#include <QString>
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

    // Reads a year at a time, each read ended before the next; `yearDone` is
    // told of each year, ranked, as soon as it is counted.
    using YearDone = std::function<void(const QString& year, const std::vector<Entry>& ranked)>;
    static ListenCounts read(nupia::db::Database& db, const Progress& progress, const YearDone& yearDone = {});
    // The entries up to place `places`: ties at the last place all stay.
    static std::vector<Entry> top(const std::vector<Entry>& ranked, int places);
    static int rankOf(const std::vector<Entry>& ranked, qint64 album); // 0: not listened
};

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
