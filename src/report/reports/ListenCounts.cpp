#include "ListenCounts.h"

#include "db/Database.h"

#include <QVariant>
#include <algorithm>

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

ListenCounts ListenCounts::read(nupia::db::Database& db, const Progress& progress)
{
    ListenCounts c;
    report(progress, 0, -1);
    Statement st(db.handle(), QStringLiteral(
        "SELECT substr(v.日付, 1, 4), v.アルバムID, count(*) FROM 視聴日 v "
        "WHERE v.日付 IS NOT NULL AND v.アルバムID IN (SELECT アルバムID FROM 音楽コレクション) "
        "GROUP BY 1, 2"));
    QHash<qint64, qint64> overall;
    qint64 n = 0;
    while (st.step()) {
        const qint64 album = st.value(1).toLongLong();
        const qint64 count = st.value(2).toLongLong();
        c.years[st.value(0).toString()].push_back(Entry{album, count, 0});
        overall[album] += count;
        if (++n % 20000 == 0)
            report(progress, n, -1);
    }
    for (auto& [year, entries] : c.years)
        rank(entries);
    c.overall.reserve(std::size_t(overall.size()));
    for (auto it = overall.cbegin(); it != overall.cend(); ++it)
        c.overall.push_back(Entry{it.key(), it.value(), 0});
    rank(c.overall);
    return c;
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
    Statement st(db.handle(), QStringLiteral(
        "SELECT タイトル, アーティスト名, ジャンル FROM 音楽コレクション WHERE アルバムID = ?"));
    for (qint64 id : albums) {
        if (names.contains(id))
            continue;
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
