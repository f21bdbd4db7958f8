#pragma once

#include <QVariant>
#include <vector>

struct sqlite3_stmt;

namespace nupia::db {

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
    int columnCount() const { return m_columns; }
    void setColumnCount(int n) { m_columns = n; }

    void appendFrom(sqlite3_stmt* stmt, int firstColumn); // the current result row
    void append(const QVariantList& row);
    void insert(int index, const QVariantList& row);
    void replace(int index, const QVariantList& row);
    void remove(int index);

    QVariant value(int row, int column) const;
    QVariantList row(int index) const;
    std::size_t bytes() const;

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
    const char* place(const QByteArray& encoded);
    QByteArray encode(const QVariantList& row) const;

    std::vector<Block> m_blocks;
    std::vector<const char*> m_rows;
    int m_columns = 0;
};

} // namespace nupia::db
