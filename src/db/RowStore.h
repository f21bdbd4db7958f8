#pragma once

#include <QVariant>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace nupia::db {

// How texts compare when rows are put in order: the engine's BINARY (the
// bytes of the UTF-8) or NOCASE (the same, with A-Z taken as a-z).
enum class Collation { Binary, NoCase };

struct SortKey {
    int column = 0;
    Collation collation = Collation::Binary;
};

// The rows of a record set, packed: each row is a run of tagged values, found
// through one pointer per row. A million short rows cost tens of megabytes
// instead of a QVariant and a QString per cell, and a row is decoded only when
// something shows or reads it.
//
// The bytes live in blocks that never move once written: a growing store adds
// a block instead of doubling one buffer and copying it, so reading a large
// result touches each byte once. The first blocks are small, so a short
// lookup list stays small.
class RowStore {
public:
    RowStore() = default;
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    void clear();
    void squeeze(); // gives back what growth reserved
    int size() const { return int(m_rows.size()); }
    int columnCount() const { return m_map.empty() ? m_columns : int(m_map.size()); }
    void setColumnCount(int n) { m_columns = n; }

    void appendFrom(sqlite3_stmt* stmt, int firstColumn); // the current result row

    // --- a set joined in memory ---
    // Rows that each stand for one row of this store and one of a side store
    // (a listening date and its album): the side's values are held once, not
    // once for every row that shows them.
    //
    // appendLinked keeps the current result row (its column 0 the key) with
    // the number of the side row whose key it is, and keeps nothing when no
    // side row has that key (NULL included), as an inner join drops it.
    // Throws std::domain_error for a key that is neither NULL nor an integer:
    // the engine's comparison of such a key is left to the engine.
    bool appendLinked(sqlite3_stmt* stmt, const std::unordered_map<qint64, quint32>& sideRows);
    // Columns shown, each an own column of the rows appended (column 0 is
    // the link, 1 the key) or a side column (-1 - its column there).
    void joinSide(std::shared_ptr<const RowStore> side, std::vector<int> columns);
    bool isJoined() const { return m_side != nullptr; }
    void append(const QVariantList& row);
    void insert(int index, const QVariantList& row);
    void replace(int index, const QVariantList& row);
    void remove(int index);

    QVariant value(int row, int column) const;
    QVariantList row(int index) const;
    std::size_t bytes() const;
    // The UTF-8 bytes of a text value, without making a string of them;
    // nullptr when the value is no text.
    const char* text(int row, int column, std::size_t* size) const;

    // Puts the rows in the order the engine's ORDER BY over these keys gives:
    // NULL first, then numbers by value, texts in the key's collation, blobs
    // by their bytes. Rows equal in every key keep the order they had, as
    // the engine's sorter keeps the order it was fed. Only the row offsets
    // move; the values stay where they are. A joined set sorts from the order
    // it was read in (no keys: back to that order), so it can be sorted
    // again without being read again.
    void sort(const std::vector<SortKey>& keys);
    // A copy that owns its bytes, for a set that is about to change while
    // another holder still shows it.
    RowStore clone() const;

    static constexpr std::size_t FirstBlock = 512;
    static constexpr std::size_t FullBlock = 2 * 1024 * 1024;

private:
    // A block of bytes; full blocks are mapped on their own, in large pages
    // where the system offers them, so that filling one costs one fault
    // instead of one per page.
    struct Block {
        Block() = default;
        explicit Block(std::size_t size);
        Block(Block&& other) noexcept { *this = std::move(other); }
        Block& operator=(Block&& other) noexcept;
        ~Block() { release(); }
        void release();
        char* data = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
        bool mapped = false;
    };
    // Room for n more bytes after the keep bytes of the row being written at
    // the end of the last block; moves those bytes to a new block if needed.
    char* room(std::size_t keep, std::size_t n);
    std::size_t appendValues(sqlite3_stmt* stmt, int first, int count, std::size_t length);
    const char* cell(int row, int column) const;
    void sortJoined(const std::vector<SortKey>& keys);
    const std::vector<quint32>& joinedRanks(const SortKey& key) const;
    void requireOwnRows() const;
    const char* place(const QByteArray& encoded);
    QByteArray encode(const QVariantList& row) const;

    std::vector<Block> m_blocks;
    std::vector<const char*> m_rows;
    int m_columns = 0;
    // Of a joined set: the side, the columns shown, the rows as read.
    std::shared_ptr<const RowStore> m_side;
    std::vector<int> m_map;
    std::vector<const char*> m_read;
    // Each key's number per row as read, for the sorts to come.
    struct RankCache {
        int column;
        Collation collation;
        std::shared_ptr<const std::vector<quint32>> ranks;
    };
    mutable std::vector<RankCache> m_ranks;
};

} // namespace nupia::db
