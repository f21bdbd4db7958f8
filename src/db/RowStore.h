#pragma once

#include <QVariant>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace nupia::db {

// The rows of a record set, packed: each row is a run of tagged values in one
// byte arena, found through one offset per row. A million short rows cost tens
// of megabytes instead of a QVariant and a QString per cell, and a row is
// decoded only when something shows or reads it.
class RowStore {
public:
    void clear();
    void squeeze(); // gives back what growth reserved
    int size() const { return int(m_offsets.size()); }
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

private:
    std::size_t encode(const QVariantList& row);
    std::string m_arena;
    std::vector<std::size_t> m_offsets;
    int m_columns = 0;
};

} // namespace nupia::db
