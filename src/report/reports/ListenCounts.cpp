#include "ListenCounts.h"

#include "ReportBuilder.h"
#include "db/Database.h"

#include <QVariant>
#include <algorithm>
#include <sqlcipher/sqlite3.h>

using nupia::db::Statement;

namespace zurazado::reports {

namespace {

void rank(std::vector<ListenCounts::Entry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.count != b.count ? a.count > b.count : a.album < b.album;
    });
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].rank = (i > 0 && entries[i].count == entries[i - 1].count) ? entries[i - 1].rank : int(i + 1);
}

} // namespace

void forEachDate(nupia::db::Database& db, const QString& from, const QString& until, const Progress& progress,
                 int pieceRows, const DateRow& row)
{
    // A walk of the table in the order it is stored reads each page once; a
    // walk of the date index would look every row up in the table, about
    // twenty times as long on a large encrypted file. The "+" keeps the
    // engine from the index. Texts only: a date stored as a number is none.
    Statement st(db.handle(), until.isEmpty()
                                  ? QStringLiteral("SELECT 日付, アルバムID FROM 視聴日 WHERE +日付 >= ?1")
                                  : QStringLiteral("SELECT 日付, アルバムID FROM 視聴日 WHERE +日付 >= ?1 AND +日付 < ?2"));
    st.bind(1, from.isEmpty() ? QStringLiteral("") : from);
    if (!until.isEmpty())
        st.bind(2, until);
    sqlite3_stmt* h = st.handle();
    const int piece = qMax(1, pieceRows);
    qint64 n = 0;
    while (st.step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
        row(QByteArrayView(text, sqlite3_column_bytes(h, 0)), sqlite3_column_int64(h, 1));
        if (++n % piece == 0)
            report(progress, n, -1);
    }
}

std::vector<qint64> albumIds(nupia::db::Database& db)
{
    std::vector<qint64> ids;
    Statement st(db.handle(), QStringLiteral("SELECT アルバムID FROM 音楽コレクション ORDER BY アルバムID"));
    while (st.step())
        ids.push_back(sqlite3_column_int64(st.handle(), 0));
    return ids;
}

ListenCounts ListenCounts::read(nupia::db::Database& db, const Progress& progress, int pieceRows,
                                const YearDone& yearDone)
{
    ListenCounts c;
    report(progress, 0, -1);
    // Dates of albums deleted since are left out.
    const std::vector<qint64> albums = albumIds(db);
    // Counted by the album's place in `albums`, in a table per year: the
    // place comes from the search that checks the album anyway, and a count
    // is then one array step. Past the years any collection holds (a file
    // may hold any day of ten thousand years) a year counts in a hash, so
    // that memory stays bounded.
    struct YearCounts {
        std::vector<quint32> dense; // by place in `albums`
        QHash<qint64, qint64> sparse; // by album ID
    };
    constexpr std::size_t denseYears = 200;
    std::map<QByteArray, YearCounts> perYear;
    QByteArray year;
    YearCounts* inYear = nullptr;
    forEachDate(db, QString(), QString(), progress, pieceRows, [&](QByteArrayView date, qint64 album) {
        if (date.size() < 4)
            return;
        const auto at = std::lower_bound(albums.begin(), albums.end(), album);
        if (at == albums.end() || *at != album)
            return;
        // Dates of a year mostly come together, so the year's table is
        // looked up only when the year changes.
        if (!inYear || date.first(4) != QByteArrayView(year)) {
            year = date.first(4).toByteArray();
            const bool known = perYear.count(year) != 0;
            inYear = &perYear[year];
            if (!known && perYear.size() <= denseYears)
                inYear->dense.assign(albums.size(), 0);
        }
        if (!inYear->dense.empty())
            ++inYear->dense[std::size_t(at - albums.begin())];
        else
            ++inYear->sparse[album];
    });
    std::vector<qint64> overall(albums.size(), 0);
    for (const auto& [y, counts] : perYear) {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < counts.dense.size(); ++i)
            if (counts.dense[i]) {
                entries.push_back(Entry{albums[i], counts.dense[i], 0});
                overall[i] += counts.dense[i];
            }
        for (auto it = counts.sparse.cbegin(); it != counts.sparse.cend(); ++it) {
            entries.push_back(Entry{it.key(), it.value(), 0});
            overall[std::size_t(std::lower_bound(albums.begin(), albums.end(), it.key()) - albums.begin())] += it.value();
        }
        rank(entries);
        const QString name = QString::fromLatin1(y);
        auto& stored = c.years[name];
        stored = std::move(entries);
        if (yearDone)
            yearDone(name, stored);
    }
    for (std::size_t i = 0; i < overall.size(); ++i)
        if (overall[i])
            c.overall.push_back(Entry{albums[i], overall[i], 0});
    rank(c.overall);
    return c;
}

std::vector<std::pair<QString, QString>> YearRange::months() const
{
    std::vector<std::pair<QString, QString>> out;
    QString start = from;
    for (int m = 2; m <= 12; ++m) {
        // "2001-02" is no number to the engine, so it is compared as text.
        const QString cut = QStringLiteral("%1-%2").arg(year).arg(m, 2, 10, QLatin1Char('0'));
        out.emplace_back(start, cut);
        start = cut;
    }
    out.emplace_back(start, until);
    return out;
}

QStringList listeningYears(nupia::db::Database& db)
{
    QStringList years;
    for (const YearRange& r : listeningYearRanges(db))
        years << r.year;
    return years;
}

std::vector<YearRange> listeningYearRanges(nupia::db::Database& db)
{
    // Dates are stored as 'YYYY-MM-DD' text, so a year is the range of texts
    // that start with its four digits. Neither bound may look like a number:
    // the date column's affinity would turn "2001" into 2001, which sorts
    // before every text.
    const QString past = QString::fromUcs4(U"\U0010FFFF", 1);
    const QString after = QString(QChar(1));
    Statement first(db.handle(), QStringLiteral(
        "SELECT substr(日付, 1, 4) FROM 視聴日 WHERE 日付 >= ? ORDER BY 日付 LIMIT 1"));
    std::vector<YearRange> years;
    QString from = QStringLiteral("");
    for (;;) {
        first.bind(1, from);
        if (!first.step())
            break;
        const QString year = first.value(0).toString();
        first.reset();
        from = year + past;
        years.push_back(YearRange{year, year + after, from});
    }
    return years;
}

std::vector<ListenCounts::Entry> ListenCounts::top(const std::vector<Entry>& ranked, int places)
{
    std::vector<Entry> out;
    for (const Entry& e : ranked) {
        if (e.rank > places)
            break;
        out.push_back(e);
    }
    return out;
}

int ListenCounts::rankOf(const std::vector<Entry>& ranked, qint64 album)
{
    for (const Entry& e : ranked)
        if (e.album == album)
            return e.rank;
    return 0;
}

QHash<qint64, AlbumNames> albumNames(nupia::db::Database& db, const std::vector<qint64>& albums)
{
    QHash<qint64, AlbumNames> names;
    // In ID order, so that neighbouring lookups find their pages in the cache
    // (ties can put every album of the collection in one ranking).
    std::vector<qint64> ids = albums;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    names.reserve(qsizetype(ids.size()));
    if (ids.size() > 2000) {
        // Many albums: one walk of the table in ID order, met with the wanted
        // IDs, reads each page once instead of seeking every album.
        Statement all(db.handle(), QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ジャンル FROM 音楽コレクション "
                                                  "WHERE アルバムID BETWEEN ?1 AND ?2 ORDER BY アルバムID"));
        all.bindAll({ids.front(), ids.back()});
        auto wanted = ids.cbegin();
        while (wanted != ids.cend() && all.step()) {
            const qint64 id = sqlite3_column_int64(all.handle(), 0);
            while (wanted != ids.cend() && *wanted < id)
                names.insert(*wanted++, AlbumNames{});
            if (wanted != ids.cend() && *wanted == id) {
                names.insert(id, AlbumNames{all.value(1).toString(), all.value(2).toString(), all.value(3).toString()});
                ++wanted;
            }
        }
        for (; wanted != ids.cend(); ++wanted)
            names.insert(*wanted, AlbumNames{});
        return names;
    }
    Statement st(db.handle(), QStringLiteral(
        "SELECT タイトル, アーティスト名, ジャンル FROM 音楽コレクション WHERE アルバムID = ?"));
    for (qint64 id : ids) {
        st.reset();
        st.bind(1, id);
        AlbumNames n;
        if (st.step())
            n = AlbumNames{st.value(0).toString(), st.value(1).toString(), st.value(2).toString()};
        names.insert(id, n);
    }
    return names;
}

} // namespace zurazado::reports
