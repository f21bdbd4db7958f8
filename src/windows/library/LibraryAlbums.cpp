/*
 * Holds every album row read from the collection and presents it to a list view in a chosen order,
 * optionally narrowed to find hits. read builds the rows and passes them to setRows, which
 * rebuilds the ID index, carries the filter over by ID and sorts again. setOrder fills m_sorted,
 * and setFound and clearFilter set the filter. Every path ends in rebuild, which derives m_shown
 * with one model reset.
 */
#include "windows/library/LibraryAlbums.h"

#include "db/Database.h"

#include <QSet>
#include <algorithm>

namespace nupia::library {

namespace {

// Texts compare as the owner reads a list: letter case aside, and an empty
// value after every filled one, so that albums never filled in do not lead.
int compareText(const QString& a, const QString& b)
{
    // Comparing an empty title with "Zed" returns 1, so the empty one sorts last even though an
    // empty string would otherwise compare lowest.
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 1 : -1;
    return QString::compare(a, b, Qt::CaseInsensitive);
}

// Several keys in turn; the first that differs decides.
template <class... Keys>
int compareKeys(int first, Keys... rest)
{
    // compareKeys(0, -3, 5) returns -3, the second key, because the first is a tie; every key is
    // computed before the call, including those that are never needed.
    if constexpr (sizeof...(rest) == 0)
        return first;
    else
        return first != 0 ? first : compareKeys(rest...);
}

} // namespace

LibraryAlbums::LibraryAlbums(QObject* parent) : QAbstractListModel(parent) {}

void LibraryAlbums::read(db::Database& db)
{
    // The overall totals the ranking reads (one row an album through their
    // index), not a count of every listening date at each open.
    QHash<qint64, int> listens;
    {
        db::Statement st(db.handle(), QStringLiteral("SELECT アルバムID, 合計 FROM 視聴合計 WHERE 日付ID = '総合'"));
        // An album with no totals row gets zero from listens.value below.
        while (st.step())
            listens.insert(st.value(0).toLongLong(), st.value(1).toInt());
    }
    std::vector<AlbumRow> rows;
    // Rows with an album ID of zero or less are left out of the grid.
    db::Statement st(db.handle(), QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, 購入日 "
                                                 "FROM 音楽コレクション WHERE アルバムID > 0"));
    while (st.step()) {
        AlbumRow r;
        r.id = st.value(0).toLongLong();
        r.title = st.value(1).toString();
        r.artist = st.value(2).toString();
        r.kana = st.value(3).toString();
        r.genre = st.value(4).toString();
        r.bought = st.value(5).toString();
        r.listens = listens.value(r.id);
        rows.push_back(std::move(r));
    }
    setRows(std::move(rows));
}

void LibraryAlbums::setRows(std::vector<AlbumRow> rows)
{
    // The albums let through keep their place in the filter by ID.
    QSet<qint64> kept;
    // Bounded by both sizes, since m_in is empty whenever no filter is set.
    for (size_t i = 0; i < m_in.size() && i < m_rows.size(); ++i)
        if (m_in[i])
            kept.insert(m_rows[i].id);
    m_rows = std::move(rows);
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_index.insert(m_rows[size_t(i)].id, i);
    // Unfiltered, m_in stays empty. Filtered, a new row is let through only if its ID was let
    // through before, so an album new in this read stays hidden until the next find.
    m_in.assign(m_filtered ? m_rows.size() : 0, 0);
    for (size_t i = 0; i < m_in.size(); ++i)
        m_in[i] = kept.contains(m_rows[i].id);
    // Sorting again ends in rebuild, so the view is reset once with the new rows.
    setOrder(m_orderKind);
}

bool LibraryAlbums::before(const AlbumRow& a, const AlbumRow& b, Order order)
{
    int c = 0;
    switch (order) {
    case Order::Title:
        c = compareKeys(compareText(a.title, b.title), compareText(a.kana, b.kana));
        break;
    case Order::Reading:
        c = compareKeys(compareText(a.kana, b.kana), compareText(a.artist, b.artist), compareText(a.title, b.title));
        break;
    case Order::Genre:
        c = compareKeys(compareText(a.genre, b.genre), compareText(a.kana, b.kana), compareText(a.artist, b.artist),
                        compareText(a.title, b.title));
        break;
    // Dates compare as plain text in reverse, so this order follows the date only where the stored
    // form sorts as text; an empty date still goes last.
    case Order::Bought:
        // The newest first: the owner looks for what came lately.
        c = a.bought.isEmpty() != b.bought.isEmpty() ? (a.bought.isEmpty() ? 1 : -1)
                                                     : QString::compare(b.bought, a.bought);
        c = compareKeys(c, compareText(a.title, b.title));
        break;
    case Order::MostListened:
        // More listens come first: with a at 5 and b at 3 the key is -2, so a comes before b.
        c = compareKeys(b.listens - a.listens, compareText(a.title, b.title));
        break;
    }
    // Equal keys fall back to ascending ID, so the order is total and the same rows always sort
    // the same way.
    return c != 0 ? c < 0 : a.id < b.id;
}

void LibraryAlbums::setOrder(Order order)
{
    m_orderKind = order;
    m_sorted.resize(m_rows.size());
    for (size_t i = 0; i < m_sorted.size(); ++i)
        m_sorted[i] = int(i);
    // The first key folded once a row, so that most comparisons are plain
    // ones; ties go to the whole comparison.
    std::vector<QString> first(m_rows.size());
    // MostListened has no text key: its strings stay empty and every comparison goes to before.
    if (order != Order::MostListened)
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const AlbumRow& r = m_rows[i];
            first[i] = order == Order::Title ? r.title.toCaseFolded()
                : order == Order::Reading    ? r.kana.toCaseFolded()
                : order == Order::Genre      ? r.genre.toCaseFolded()
                                             : r.bought;
        }
    std::sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
        const QString& ka = first[size_t(a)];
        const QString& kb = first[size_t(b)];
        // The fast path decides only when the folded keys differ. For Bought the result is
        // reversed, putting the newest first as before does.
        if (ka != kb && order != Order::MostListened) {
            if (ka.isEmpty() != kb.isEmpty())
                return kb.isEmpty();
            const int c = QString::compare(ka, kb);
            if (c != 0)
                return order == Order::Bought ? c > 0 : c < 0;
        }
        return before(m_rows[size_t(a)], m_rows[size_t(b)], order);
    });
    rebuild();
}

bool LibraryAlbums::setFound(const std::vector<db::FindIndex::Hit>& hits)
{
    std::vector<char> in(m_rows.size(), 0);
    QHash<qint64, QString> tracks;
    for (const db::FindIndex::Hit& hit : hits) {
        const auto it = m_index.constFind(hit.albumId);
        if (it == m_index.constEnd())
            continue; // saved since the grid's rows were read
        in[size_t(*it)] = 1;
        if (!hit.matchedTrack.isEmpty())
            tracks.insert(hit.albumId, hit.matchedTrack);
    }
    // Compared as whole vectors and hashes: one more typed character that finds the same albums
    // and tracks costs no model reset.
    if (m_filtered && in == m_in && tracks == m_tracks)
        return false;
    m_in = std::move(in);
    m_tracks = std::move(tracks);
    m_filtered = true;
    rebuild();
    return true;
}

void LibraryAlbums::clearFilter()
{
    m_in.clear();
    m_tracks.clear();
    m_filtered = false;
    rebuild();
}

void LibraryAlbums::rebuild()
{
    beginResetModel();
    m_shown.clear();
    if (!m_filtered) {
        m_shown = m_sorted;
    } else {
        for (int i : m_sorted)
            if (size_t(i) < m_in.size() && m_in[size_t(i)])
                m_shown.push_back(i);
    }
    endResetModel();
}

int LibraryAlbums::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant LibraryAlbums::data(const QModelIndex& index, int role) const
{
    // Rejects invalid and child indexes, so the lookup below stays within m_shown.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AlbumRow& r = m_rows[size_t(m_shown[size_t(index.row())])];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return r.title;
    case ArtistRole:
        return r.artist;
    case IdRole:
        return r.id;
    case MatchedTrackRole:
        return m_tracks.value(r.id);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        const QString title = r.title.isEmpty() ? QStringLiteral("（タイトルなし）") : r.title;
        return r.artist.isEmpty() ? title : title + QStringLiteral("／") + r.artist;
    }
    default:
        return {};
    }
}

qint64 LibraryAlbums::idAt(int row) const
{
    // Returns 0, an ID that read never lets into the rows, for a row outside the shown list.
    return row >= 0 && row < int(m_shown.size()) ? m_rows[size_t(m_shown[size_t(row)])].id : 0;
}

int LibraryAlbums::rowOf(qint64 id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return -1;
    // A linear search of the shown rows: an album filtered out is in m_index but not in m_shown,
    // which gives -1.
    const auto pos = std::find(m_shown.begin(), m_shown.end(), *it);
    return pos == m_shown.end() ? -1 : int(pos - m_shown.begin());
}

const AlbumRow* LibraryAlbums::album(qint64 id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? nullptr : &m_rows[size_t(*it)];
}

} // namespace nupia::library
