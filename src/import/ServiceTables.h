#pragma once

#include "import/ImportInput.h"
#include "import/ListenReader.h"

#include <QHash>
#include <functional>

// What the services' table readers share: rows of a CSV or a sheet, the
// header found among the first of them, the columns by name.
namespace nupia::import {

// A table's records one at a time: a CSV's, a sheet's rows.
class TableRows {
public:
    virtual ~TableRows() = default;
    virtual bool next(CsvRecord& record) = 0;
};

class CsvRows : public TableRows {
public:
    explicit CsvRows(CsvFile& csv) : m_csv(csv) {}
    bool next(CsvRecord& record) override { return m_csv.next(record); }

private:
    CsvFile& m_csv;
};

// A header's columns by name, compared without case and outer blanks, so
// that an export that moved its columns is read alike.
class Header {
public:
    explicit Header(const QStringList& cells);
    int operator[](const char* name) const; // -1 when there is none
    bool has(const char* name) const { return (*this)[name] >= 0; }

private:
    QHash<QString, int> m_at;
};

// A cell of a record; empty past its end.
inline QString cellOf(const CsvRecord& r, int column)
{
    return column >= 0 && column < r.cells.size() ? r.cells[column] : QString();
}

// Where a service's listens go, with the rows that are no listens counted.
struct ServiceContext {
    const ListenSink& sink;
    ListenTally& tally;
    QString where;
    // Amazon's artist names by their ASIN, from the library beside the plays.
    const QHash<QString, QString>* artists = nullptr;

    // A play heard long enough is a listen; one without a track is none.
    void take(Listen& l, qint64 line, bool heardEnough) const;
    void refuse(qint64 line, const QString& reason) const { sink.refuse(where, line, reason); }
};

// A play shorter than this is a skip.
inline constexpr qint64 ShortestPlayMs = 30'000;

// A service's time: ISO 8601, "yyyy-MM-dd HH:mm:ss[.zzz]" with or without a
// trailing zone name, milliseconds or seconds since 1970. Written without a
// zone, a time is in `zone` (UTC when empty or unknown).
bool serviceTime(QStringView text, qint64* utc, const QString& zone = {});
// Whether a time names its zone ("Z", "+09:00").
bool timeHasZone(QStringView time);
// A whole number as written ("1200", "1200.0"); -1 for an empty cell.
bool wholeNumber(QStringView text, qint64* value);
// "YYYYMMDD" (or "YYYY-MM-DD") as the midnight of that day since 1970.
bool writtenDay(QStringView text, qint64* utc);

// A table of one of the exports: told by the names of its header, read by
// them.
struct TableService {
    QString kindText;
    std::function<bool(const Header&)> matches;
    std::function<void(const Header&, TableRows&, const ServiceContext&)> read;
};
TableService appleActivityTable();
TableService appleDailyTable();
TableService appleRecentTable();
TableService tidalTable();
TableService amazonTable();
TableService deezerTable();

// The header of a service's table among its first records (Tidal's is not
// on the first line); the records before it are passed. Null when none of
// the first HeaderSearch records is one.
inline constexpr int HeaderSearch = 30;
const TableService* findServiceHeader(TableRows& rows, CsvRecord& header);

// The header of a service's table in the first bytes of a CSV file.
const TableService* serviceTableOf(const QByteArray& head);

// Amazon's library (library.csv): artist names by ASIN.
void readArtistNames(TableRows& rows, QHash<QString, QString>& names);

} // namespace nupia::import
