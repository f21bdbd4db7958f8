#pragma once

#include "db/FindIndex.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace nupia::db {
class Database;
}

namespace nupia::library {

// One album as the grid needs it: what its tile shows and what it sorts by.
// The rest of the album's facts are read when it is selected.
struct AlbumRow {
    qint64 id = 0;
    QString title, artist, kana, genre, bought;
    int listens = 0;
};

enum class Order { Title, Reading, Genre, Bought, MostListened };

// Every album of the collection, read in one pass, in one of the window's
// orders and narrowed to the albums found. Covers are not held here: the
// tile asks the thumbnail cache for the albums in view.
class LibraryAlbums : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, ArtistRole, MatchedTrackRole };

    explicit LibraryAlbums(QObject* parent = nullptr);

    // Every album with an ID, with its count of listening dates. Throws DbError.
    void read(db::Database& db);
    void setRows(std::vector<AlbumRow> rows);

    void setOrder(Order order);
    Order order() const { return m_orderKind; }

    // Only the albums hit (a track title that matched beside each, or
    // empty); false, and the grid left as it is, when that is what it shows.
    // clearFilter shows them all again.
    bool setFound(const std::vector<db::FindIndex::Hit>& hits);
    void clearFilter();
    bool filtered() const { return m_filtered; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    qint64 idAt(int row) const;
    int rowOf(qint64 id) const; // -1 when not shown
    const AlbumRow* album(qint64 id) const;
    int albumCount() const { return int(m_rows.size()); }

    // The order's comparison, the album ID breaking ties.
    static bool before(const AlbumRow& a, const AlbumRow& b, Order order);

private:
    void rebuild(); // m_shown from m_sorted and the filter, as one reset

    std::vector<AlbumRow> m_rows;
    std::vector<int> m_sorted; // indexes into m_rows in the current order
    std::vector<int> m_shown;  // the sorted rows the filter lets through
    QHash<qint64, int> m_index; // album ID -> index into m_rows
    // The filter by place in m_rows, not by ID: a key of the find box over
    // 100,000 albums then costs no hash of every album found.
    std::vector<char> m_in;
    QHash<qint64, QString> m_tracks; // album ID -> the track title that matched, where one did
    bool m_filtered = false;
    Order m_orderKind = Order::Title;
};

} // namespace nupia::library
