#include "db/RowStore.h"

#include <cstring>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

enum Tag : char { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

template <typename T>
void put(std::string& a, const T& v)
{
    a.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
T get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void putBytes(std::string& a, Tag tag, const char* data, quint32 n)
{
    a.push_back(tag);
    put(a, n);
    a.append(data, n);
}

// Steps over one value; returns the start of the next.
const char* skip(const char* p)
{
    switch (*p) {
    case Int:
    case Real:
        return p + 1 + 8;
    case Text:
    case Blob:
        return p + 1 + 4 + get<quint32>(p + 1);
    default:
        return p + 1;
    }
}

} // namespace

void RowStore::clear()
{
    std::string().swap(m_arena);
    std::vector<std::size_t>().swap(m_offsets);
}

void RowStore::squeeze()
{
    m_arena.shrink_to_fit();
    m_offsets.shrink_to_fit();
}

void RowStore::appendFrom(sqlite3_stmt* stmt, int firstColumn)
{
    m_offsets.push_back(m_arena.size());
    for (int c = firstColumn; c < firstColumn + m_columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            m_arena.push_back(Int);
            put(m_arena, qint64(sqlite3_column_int64(stmt, c)));
            break;
        case SQLITE_FLOAT:
            m_arena.push_back(Real);
            put(m_arena, sqlite3_column_double(stmt, c));
            break;
        case SQLITE_TEXT:
            putBytes(m_arena, Text, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                     quint32(sqlite3_column_bytes(stmt, c)));
            break;
        case SQLITE_BLOB:
            putBytes(m_arena, Blob, static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                     quint32(sqlite3_column_bytes(stmt, c)));
            break;
        default:
            m_arena.push_back(Null);
        }
    }
}

std::size_t RowStore::encode(const QVariantList& row)
{
    const std::size_t at = m_arena.size();
    for (int c = 0; c < m_columns; ++c) {
        const QVariant v = c < row.size() ? row[c] : QVariant();
        if (v.isNull()) {
            m_arena.push_back(Null);
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            m_arena.push_back(Int);
            put(m_arena, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            m_arena.push_back(Real);
            put(m_arena, v.toDouble());
        } else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            putBytes(m_arena, Blob, b.constData(), quint32(b.size()));
        } else {
            const QByteArray t = v.toString().toUtf8();
            putBytes(m_arena, Text, t.constData(), quint32(t.size()));
        }
    }
    return at;
}

void RowStore::append(const QVariantList& row)
{
    m_offsets.push_back(encode(row));
}

void RowStore::insert(int index, const QVariantList& row)
{
    m_offsets.insert(m_offsets.begin() + index, encode(row));
}

// The old bytes stay in the arena until the next refresh: edits are few
// compared with the rows read.
void RowStore::replace(int index, const QVariantList& row)
{
    m_offsets[std::size_t(index)] = encode(row);
}

void RowStore::remove(int index)
{
    m_offsets.erase(m_offsets.begin() + index);
}

QVariant RowStore::value(int row, int column) const
{
    const char* p = m_arena.data() + m_offsets[std::size_t(row)];
    for (int c = 0; c < column; ++c)
        p = skip(p);
    switch (*p) {
    case Int:
        return QVariant(get<qint64>(p + 1));
    case Real:
        return QVariant(get<double>(p + 1));
    case Text:
        return QVariant(QString::fromUtf8(p + 5, qsizetype(get<quint32>(p + 1))));
    case Blob:
        return QVariant(QByteArray(p + 5, qsizetype(get<quint32>(p + 1))));
    default:
        return QVariant();
    }
}

QVariantList RowStore::row(int index) const
{
    QVariantList r;
    r.reserve(m_columns);
    for (int c = 0; c < m_columns; ++c)
        r.append(value(index, c));
    return r;
}

std::size_t RowStore::bytes() const
{
    return m_arena.capacity() + m_offsets.capacity() * sizeof(std::size_t);
}

} // namespace nupia::db
