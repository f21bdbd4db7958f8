/*
 * Helpers shared by the service table readers. Header maps column names to positions, and
 * ServiceContext::take counts or passes on each play. serviceTime, wholeNumber and writtenDay read
 * the cells' times, numbers and days. findServiceHeader scans the first rows for a header that one
 * of the known services matches, leaving the rows after it for that service's reader.
 * serviceTableOf runs the same scan over a file's first bytes to tell its kind before it is read.
 * readArtistNames builds the ASIN-to-name map that Amazon's plays need.
 */
#include "import/ServiceTables.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>

namespace nupia::import {

Header::Header(const QStringList& cells)
{
    for (int i = 0; i < cells.size(); ++i) {
        QString name = cells[i].trimmed().toLower();
        if (name.startsWith(QChar(0xFEFF)))
            name.remove(0, 1);
        // With a repeated name, the first column keeps it.
        if (!m_at.contains(name))
            m_at.insert(name, i);
    }
}

int Header::operator[](const char* name) const
{
    // Lowercased as the constructor stores names. A missing column gives -1.
    return m_at.value(QString::fromLatin1(name).toLower(), -1);
}

void ServiceContext::take(Listen& l, qint64 line, bool heardEnough) const
{
    // The order matters: a play with no title counts as not music even when it is also short, so
    // it is never counted twice.
    if (l.track.trimmed().isEmpty()) {
        ++tally.notMusic;
        return;
    }
    if (!heardEnough) {
        ++tally.shortPlays;
        return;
    }
    sink.listen(l, where, line);
}

bool timeHasZone(QStringView t)
{
    // A trailing Z means UTC.
    if (t.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive))
        return true;
    // An offset after the time: "+09:00", "-0500".
    const qsizetype at = t.lastIndexOf(QLatin1Char('T')) > 0 ? t.lastIndexOf(QLatin1Char('T')) : t.indexOf(QLatin1Char(' '));
    if (at < 0)
        return false;
    const QStringView time = t.sliced(at);
    // "2024-03-01T10:00:00+09:00" has a zone. So does "2024-03-01 10:00:00-0500", where the '-'
    // lies past the slice's first character. "2024-03-01 10:00:00" has none.
    return time.contains(QLatin1Char('+')) || time.lastIndexOf(QLatin1Char('-')) > 0;
}

namespace {

// "2024-03-01 10:00:00[.250]", "2024/03/01T10:00" read by hand: a parse
// by format looks up the computer's zone for every row, which costs more
// than the rest of the row.
bool wallClock(QStringView t, QDate* day, QTime* time)
{
    const auto number = [&](qsizetype at, int n, int* v) {
        *v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            // The check against '9' turns away digits of other scripts that isDigit accepts.
            if (i >= t.size() || !t[i].isDigit() || t[i].unicode() > '9')
                return false;
            *v = *v * 10 + (t[i].unicode() - '0');
        }
        return true;
    };
    const auto is = [&](qsizetype at, const char* any) {
        // Non-ASCII characters are compared as 0, so they never match a separator.
        return at < t.size() && QByteArrayView(any).contains(char(t[at].unicode() < 0x80 ? t[at].unicode() : 0));
    };
    int y, mo, d, h, mi, s = 0, ms = 0;
    // At least "yyyy-MM-dd HH:mm" is needed. The date separator must be the same twice, so
    // "2024-03/01" fails.
    if (t.size() < 16 || !number(0, 4, &y) || !is(4, "-/") || !number(5, 2, &mo) || t[7] != t[4] || !number(8, 2, &d) || !is(10, " T")
        || !number(11, 2, &h) || !is(13, ":") || !number(14, 2, &mi))
        return false;
    qsizetype at = 16;
    // Seconds are optional, but anything past the minutes must be ":ss".
    if (at < t.size()) {
        if (!is(at, ":") || !number(at + 1, 2, &s))
            return false;
        at += 3;
    }
    if (at < t.size()) {
        if (!is(at, ".") || at + 1 >= t.size())
            return false;
        // Any number of fractional digits is checked, but only the first three count. ".250123"
        // gives 250.
        for (qsizetype i = at + 1; i < t.size(); ++i) {
            if (!t[i].isDigit() || t[i].unicode() > '9')
                return false;
            if (i <= at + 3)
                ms = ms * 10 + (t[i].unicode() - '0');
        }
        // Fewer than three digits are scaled up: ".25" reads 25, then one step makes it 250 ms.
        for (qsizetype i = t.size(); i < at + 4; ++i)
            ms *= 10;
    }
    *day = QDate(y, mo, d);
    *time = QTime(h, mi, s, ms);
    return day->isValid() && time->isValid();
}

} // namespace

bool serviceTime(QStringView text, qint64* utc, const QString& zone)
{
    QStringView t = text.trimmed();
    bool inUtc = false;
    // A " UTC" or " GMT" suffix is removed, and the rest then ignores any zone the export names.
    for (const char* name : {" UTC", " GMT"})
        if (t.endsWith(QLatin1String(name), Qt::CaseInsensitive)) {
            t.chop(4);
            inUtc = true;
        }
    if (t.isEmpty())
        return false;
    bool number = true;
    for (const QChar c : t)
        number &= c.isDigit();
    // A bare number, or a time carrying its own zone, is left to parseListenTime.
    if (number || timeHasZone(t))
        return parseListenTime(t, utc);
    // A wall-clock time: in the zone the export names beside it, else UTC.
    QDateTime dt;
    QDate day;
    QTime time;
    // The hand reader handles the common forms. Qt's parsers below are tried only when it fails.
    if (wallClock(t, &day, &time))
        dt = QDateTime(day, time, QTimeZone::utc());
    else
        dt = QDateTime::fromString(t.toString(), Qt::ISODateWithMs);
    for (const char* format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm",
                               "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm"}) {
        if (dt.isValid())
            break;
        dt = QDateTime::fromString(t.toString(), QString::fromLatin1(format));
    }
    // More digits of a second than milliseconds: the rest is dropped.
    if (!dt.isValid() && t.size() > 23 && t[19] == QLatin1Char('.'))
        dt = QDateTime::fromString(t.first(23).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Nothing here reads it, so parseListenTime has the last word.
    if (!dt.isValid())
        return parseListenTime(t, utc);
    // A zone is looked up once per thread: an export names the same few.
    static thread_local QHash<QString, QTimeZone> zones;
    QTimeZone named;
    if (!inUtc && !zone.trimmed().isEmpty()) {
        auto it = zones.constFind(zone);
        if (it == zones.cend()) {
            // The cache is cleared once it holds more than 256 zones, which bounds it against many
            // differing names.
            if (zones.size() > 256)
                zones.clear();
            it = zones.insert(zone, QTimeZone(zone.trimmed().toUtf8()));
        }
        named = it.value();
    }
    // No zone, or one Qt does not know: the wall clock is taken as UTC. For example, 1970-01-02
    // 00:00:30 gives 86400 + 30 = 86430.
    if (!named.isValid()) {
        *utc = QDate(1970, 1, 1).daysTo(dt.date()) * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
        return true;
    }
    // The same wall-clock date and time, now read in the named zone. If Qt finds them invalid
    // there, the cell is refused.
    dt = QDateTime(dt.date(), dt.time(), named);
    if (!dt.isValid())
        return false;
    *utc = dt.toSecsSinceEpoch();
    return true;
}

bool wholeNumber(QStringView text, qint64* value)
{
    const QStringView t = text.trimmed();
    // An empty cell is no error: it gives -1, the only way a successful call returns a negative
    // value.
    if (t.isEmpty()) {
        *value = -1;
        return true;
    }
    bool ok = false;
    *value = t.size() < 18 ? t.toLongLong(&ok) : 0;
    if (!ok) {
        const double d = t.toDouble(&ok);
        // Only values in [0, 9e15) are accepted, so the conversion to qint64 stays in range.
        if (!ok || !(d >= 0 && d < 9e15))
            return false;
        *value = qint64(d);
    }
    // A negative whole number such as "-5" is read but refused.
    return *value >= 0;
}

bool writtenDay(QStringView text, qint64* utc)
{
    const QStringView t = text.trimmed();
    // Eight characters are read as a compact date ("20240301"), anything else as an ISO date. Both
    // give midnight UTC of that day.
    const QDate d = t.size() == 8 ? QDate::fromString(t.toString(), QStringLiteral("yyyyMMdd"))
                                  : QDate::fromString(t.toString(), Qt::ISODate);
    if (!d.isValid())
        return false;
    *utc = QDate(1970, 1, 1).daysTo(d) * 86400;
    return true;
}

namespace {

const QList<TableService>& services()
{
    // The daily tracks before the other summaries: their header names the
    // summaries' columns too.
    static const QList<TableService> all = {appleActivityTable(), appleDailyTable(), appleRecentTable(),
                                            tidalTable(),         amazonTable(),     deezerTable()};
    return all;
}

} // namespace

const TableService* findServiceHeader(TableRows& rows, CsvRecord& header)
{
    // Reads at most HeaderSearch rows. The first row any service matches wins, and header keeps
    // that row while the rows are left just past it for the service's reader.
    for (int i = 0; i < HeaderSearch && rows.next(header); ++i) {
        const Header h(header.cells);
        for (const TableService& s : services())
            if (s.matches(h))
                return &s;
    }
    return nullptr;
}

const TableService* serviceTableOf(const QByteArray& head)
{
    // The first lines only: the last, perhaps cut, is left out.
    const qsizetype end = head.lastIndexOf('\n');
    // With no complete line in the head there is nothing to judge.
    if (end < 0)
        return nullptr;
    QByteArray lines = head.first(end + 1);
    QBuffer buffer(&lines);
    buffer.open(QIODevice::ReadOnly);
    try {
        // The head is read as UTF-8 only to find a header, whatever encoding the file itself turns
        // out to have.
        CsvFile csv(buffer, Encoding::Utf8, {});
        CsvRows rows(csv);
        CsvRecord header;
        return findServiceHeader(rows, header);
    } catch (const ImportError&) {
        return nullptr; // a quote the first lines do not close: no export of these
    }
}

void readArtistNames(TableRows& rows, QHash<QString, QString>& names)
{
    // Bounded by what a library holds; the plays of more artists keep
    // their ASIN only.
    constexpr qsizetype MostArtists = 1 << 20;
    CsvRecord r;
    // The first row is taken as the header. Without artistAsin and either artistName or artist,
    // the map stays as it was.
    if (!rows.next(r))
        return;
    const Header h(r.cells);
    const int asin = h["artistAsin"];
    int name = h["artistName"];
    if (name < 0)
        name = h["artist"];
    if (asin < 0 || name < 0)
        return;
    while (rows.next(r) && names.size() < MostArtists) {
        const QString key = cellOf(r, asin).trimmed();
        const QString artist = cellOf(r, name).trimmed();
        // An ASIN keeps the first name given to it. Rows missing either cell are skipped.
        if (!key.isEmpty() && !artist.isEmpty() && !names.contains(key))
            names.insert(key, artist);
    }
}

} // namespace nupia::import
