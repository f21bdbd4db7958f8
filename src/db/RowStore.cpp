#include "db/RowStore.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <sqlcipher/sqlite3.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace nupia::db {

namespace {

enum Tag : char { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

template <typename T>
T get(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
char* put(char* p, Tag tag, const T& v)
{
    *p = tag;
    std::memcpy(p + 1, &v, sizeof v);
    return p + 1 + sizeof v;
}

char* putBytes(char* p, Tag tag, const void* data, quint32 n)
{
    *p = tag;
    std::memcpy(p + 1, &n, sizeof n);
    if (n > 0)
        std::memcpy(p + 5, data, n);
    return p + 5 + n;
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

const char* field(const char* row, int column)
{
    for (int c = 0; c < column; ++c)
        row = skip(row);
    return row;
}

int rank(char tag)
{
    switch (tag) {
    case Null:
        return 0;
    case Int:
    case Real:
        return 1;
    case Text:
        return 2;
    default:
        return 3;
    }
}

// The engine folds only A-Z, whatever the text's language.
inline int foldAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

template <typename T>
int sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The engine's collating functions, byte for byte: BINARY is memcmp over the
// shorter length, then the lengths; NOCASE the same with A-Z folded, and it
// stops at a NUL byte of the first text as the engine's does.
int compareBytes(const char* a, quint32 na, const char* b, quint32 nb, Collation collation)
{
    const quint32 n = std::min(na, nb);
    if (collation == Collation::NoCase) {
        const auto* x = reinterpret_cast<const unsigned char*>(a);
        const auto* y = reinterpret_cast<const unsigned char*>(b);
        for (quint32 i = 0; i < n; ++i) {
            const int d = foldAscii(x[i]) - foldAscii(y[i]);
            if (d != 0)
                return d;
            if (x[i] == 0)
                break;
        }
    } else if (n > 0) {
        if (const int d = std::memcmp(a, b, n))
            return d;
    }
    return sign(na, nb);
}

// Two values as the engine's ORDER BY compares them: NULL, then numbers
// (an integer and a real by their values), then texts, then blobs.
int compareValues(const char* a, const char* b, Collation collation)
{
    const int ra = rank(*a);
    const int rb = rank(*b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 1:
        if (*a == Int && *b == Int)
            return sign(get<qint64>(a + 1), get<qint64>(b + 1));
        return sign(*a == Int ? double(get<qint64>(a + 1)) : get<double>(a + 1),
                    *b == Int ? double(get<qint64>(b + 1)) : get<double>(b + 1));
    case 2:
    case 3:
        return compareBytes(a + 5, get<quint32>(a + 1), b + 5, get<quint32>(b + 1),
                            ra == 2 ? collation : Collation::Binary);
    default:
        return 0;
    }
}

// A number that orders two values as compareValues does wherever the two
// numbers differ (equal numbers say nothing): the rank in the top two bits,
// below it a number's value clamped to the range left, or a text's or a
// blob's first seven bytes (folded as the collation folds them; NOCASE stops
// at a NUL as the engine's does). Most comparisons of a sort end on it
// without reading the values.
quint64 orderPrefix(const char* v, Collation collation)
{
    const quint64 r = quint64(rank(*v)) << 62;
    constexpr qint64 half = qint64(1) << 61;
    switch (*v) {
    case Int:
    case Real: {
        qint64 n = 0;
        if (*v == Int) {
            n = get<qint64>(v + 1);
        } else {
            const double d = std::floor(get<double>(v + 1));
            n = d >= double(half) ? half - 1 : (d >= double(-half) ? qint64(d) : -half);
        }
        n = std::clamp(n, -half, half - 1);
        return r | quint64(n + half);
    }
    case Text:
    case Blob: {
        const auto* bytes = reinterpret_cast<const unsigned char*>(v + 5);
        const quint32 size = std::min<quint32>(get<quint32>(v + 1), 7);
        const bool noCase = *v == Text && collation == Collation::NoCase;
        quint64 out = 0;
        bool stopped = false;
        for (quint32 i = 0; i < 7; ++i) {
            unsigned c = 0;
            if (i < size && !stopped) {
                c = noCase ? unsigned(foldAscii(bytes[i])) : bytes[i];
                stopped = noCase && c == 0;
            }
            out = out << 8 | c;
        }
        return r | out;
    }
    default:
        return r;
    }
}

// Each value's place among the distinct values, as compareValues orders
// them: values equal in the collation ("Rock" and "rock" under NOCASE, 5 and
// 5.0) share a number. Each distinct value is compared, not each row, so a
// million dates over a few thousand days cost a million lookups.
std::vector<quint32> ranksOf(const std::vector<const char*>& cells, Collation collation)
{
    std::unordered_map<std::string_view, quint32> distinct;
    distinct.reserve(std::min<std::size_t>(cells.size(), 1 << 16));
    std::vector<const char*> values;
    std::vector<quint32> ids(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const char* v = cells[i];
        const auto [it, fresh] = distinct.try_emplace(std::string_view(v, std::size_t(skip(v) - v)), quint32(values.size()));
        if (fresh)
            values.push_back(v);
        ids[i] = it->second;
    }
    std::vector<std::pair<quint64, quint32>> order(values.size());
    for (std::size_t j = 0; j < values.size(); ++j)
        order[j] = {orderPrefix(values[j], collation), quint32(j)};
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return compareValues(values[a.second], values[b.second], collation) < 0;
    });
    std::vector<quint32> rankOf(values.size());
    quint32 rank = 0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        if (j > 0 && compareValues(values[order[j - 1].second], values[order[j].second], collation) != 0)
            ++rank;
        rankOf[order[j].second] = rank;
    }
    for (quint32& id : ids)
        id = rankOf[id];
    return ids;
}

} // namespace

RowStore::Block::Block(std::size_t n) : size(n)
{
#ifdef __linux__
    if (n == FullBlock) {
        // Mapped with room to spare and cut to a boundary of the block's own
        // size, where the system can back it with one large page.
        const std::size_t span = 2 * n;
        void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            auto* start = static_cast<char*>(p);
            auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + n - 1) & ~(n - 1));
            if (aligned > start)
                munmap(start, std::size_t(aligned - start));
            if (aligned + n < start + span)
                munmap(aligned + n, std::size_t(start + span - (aligned + n)));
            madvise(aligned, n, MADV_HUGEPAGE);
            data = aligned;
            mapped = true;
            return;
        }
    }
#endif
    data = static_cast<char*>(std::malloc(n));
    if (!data)
        throw std::bad_alloc();
}

RowStore::Block& RowStore::Block::operator=(Block&& other) noexcept
{
    if (this != &other) {
        release();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        used = std::exchange(other.used, 0);
        mapped = std::exchange(other.mapped, false);
    }
    return *this;
}

void RowStore::Block::release()
{
#ifdef __linux__
    if (mapped && data)
        munmap(data, size);
    else
#endif
        std::free(data);
    data = nullptr;
    mapped = false;
}

void RowStore::clear()
{
    std::vector<Block>().swap(m_blocks);
    std::vector<const char*>().swap(m_rows);
    std::vector<const char*>().swap(m_read);
    m_side.reset();
    m_map.clear();
    m_ranks.clear();
}

// Only the last block can have much room left: it is cut to what it holds.
void RowStore::squeeze()
{
    if (!m_blocks.empty()) {
        Block& last = m_blocks.back();
        if (last.used == 0) {
            m_blocks.pop_back();
        } else if (last.size - last.used > 64) {
            Block copy(last.used);
            std::memcpy(copy.data, last.data, last.used);
            copy.used = last.used;
            const char* begin = last.data;
            const char* end = begin + last.used;
            for (auto* rows : {&m_rows, &m_read})
                for (const char*& r : *rows)
                    if (std::less_equal<const char*>()(begin, r) && std::less<const char*>()(r, end))
                        r = copy.data + (r - begin);
            last = std::move(copy);
        }
    }
    // Cutting the offsets copies all of them: worth it only for much room.
    if (m_rows.capacity() - m_rows.size() > m_rows.capacity() / 8)
        m_rows.shrink_to_fit();
}

char* RowStore::room(std::size_t keep, std::size_t n)
{
    if (!m_blocks.empty()) {
        Block& last = m_blocks.back();
        if (last.size - last.used >= keep + n)
            return last.data + last.used + keep;
    }
    // Each new block is twice the one before up to the full size; a row
    // longer than that gets a block of its own.
    const std::size_t grown = m_blocks.empty() ? FirstBlock : std::min(m_blocks.back().size * 2, FullBlock);
    const std::size_t size = std::max(grown, keep + n);
    Block block(size);
    if (keep > 0) {
        Block& last = m_blocks.back();
        std::memcpy(block.data, last.data + last.used, keep);
    }
    if (!m_blocks.empty() && m_blocks.back().used == 0)
        m_blocks.back() = std::move(block); // an unused block only ever held a partial row
    else
        m_blocks.push_back(std::move(block));
    return m_blocks.back().data + keep;
}

// Writes count values of the current result row after the length bytes of
// the row begun; gives the row's length then.
std::size_t RowStore::appendValues(sqlite3_stmt* stmt, int first, int count, std::size_t length)
{
    for (int c = first; c < first + count; ++c) {
        char* p;
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            p = room(length, 9);
            length = std::size_t(put(p, Int, qint64(sqlite3_column_int64(stmt, c))) - p) + length;
            break;
        case SQLITE_FLOAT:
            p = room(length, 9);
            length = std::size_t(put(p, Real, sqlite3_column_double(stmt, c)) - p) + length;
            break;
        case SQLITE_TEXT: {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            const auto n = quint32(sqlite3_column_bytes(stmt, c));
            p = room(length, 5 + std::size_t(n));
            length = std::size_t(putBytes(p, Text, text, n) - p) + length;
            break;
        }
        case SQLITE_BLOB: {
            const void* blob = sqlite3_column_blob(stmt, c);
            const auto n = quint32(sqlite3_column_bytes(stmt, c));
            p = room(length, 5 + std::size_t(n));
            length = std::size_t(putBytes(p, Blob, blob, n) - p) + length;
            break;
        }
        default:
            p = room(length, 1);
            *p = Null;
            ++length;
        }
    }
    return length;
}

void RowStore::appendFrom(sqlite3_stmt* stmt, int firstColumn)
{
    const std::size_t length = appendValues(stmt, firstColumn, m_columns, 0);
    if (length == 0)
        room(0, 0);
    Block& last = m_blocks.back();
    m_rows.push_back(last.data + last.used);
    last.used += length;
}

bool RowStore::appendLinked(sqlite3_stmt* stmt, const std::unordered_map<qint64, quint32>& sideRows)
{
    const int type = sqlite3_column_type(stmt, 0);
    if (type == SQLITE_NULL)
        return false;
    if (type != SQLITE_INTEGER)
        throw std::domain_error("a key that is no integer");
    const auto found = sideRows.find(sqlite3_column_int64(stmt, 0));
    if (found == sideRows.end())
        return false;
    char* p = room(0, 9);
    std::size_t length = std::size_t(put(p, Int, qint64(found->second)) - p);
    length = appendValues(stmt, 0, m_columns - 1, length);
    Block& last = m_blocks.back();
    m_rows.push_back(last.data + last.used);
    last.used += length;
    return true;
}

void RowStore::joinSide(std::shared_ptr<const RowStore> side, std::vector<int> columns)
{
    m_side = std::move(side);
    m_map = std::move(columns);
    m_read = m_rows;
}

const char* RowStore::cell(int row, int column) const
{
    const char* own = m_rows[std::size_t(row)];
    if (!m_side)
        return field(own, column);
    const int c = m_map[std::size_t(column)];
    if (c >= 0)
        return field(own, c);
    return field(m_side->m_rows[std::size_t(get<qint64>(own + 1))], -1 - c);
}

// A joined set shows what the read found; nothing writes through it.
void RowStore::requireOwnRows() const
{
    if (m_side)
        throw std::logic_error("a joined set is not written");
}

QByteArray RowStore::encode(const QVariantList& row) const
{
    QByteArray out;
    for (int c = 0; c < m_columns; ++c) {
        const QVariant v = c < row.size() ? row[c] : QVariant();
        char head[9];
        if (v.isNull()) {
            out.append(char(Null));
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            out.append(head, put(head, Int, v.toLongLong()) - head);
        } else if (v.typeId() == QMetaType::Double) {
            out.append(head, put(head, Real, v.toDouble()) - head);
        } else {
            const bool blob = v.typeId() == QMetaType::QByteArray;
            const QByteArray b = blob ? v.toByteArray() : v.toString().toUtf8();
            const auto n = quint32(b.size());
            out.append(char(blob ? Blob : Text));
            out.append(reinterpret_cast<const char*>(&n), sizeof n);
            out.append(b);
        }
    }
    return out;
}

const char* RowStore::place(const QByteArray& encoded)
{
    char* p = room(0, std::size_t(encoded.size()));
    if (!encoded.isEmpty())
        std::memcpy(p, encoded.constData(), std::size_t(encoded.size()));
    m_blocks.back().used += std::size_t(encoded.size());
    return p;
}

void RowStore::append(const QVariantList& row)
{
    requireOwnRows();
    m_rows.push_back(place(encode(row)));
}

void RowStore::insert(int index, const QVariantList& row)
{
    requireOwnRows();
    m_rows.insert(m_rows.begin() + index, place(encode(row)));
}

// The old bytes stay in their block until the next refresh: edits are few
// compared with the rows read.
void RowStore::replace(int index, const QVariantList& row)
{
    requireOwnRows();
    m_rows[std::size_t(index)] = place(encode(row));
}

void RowStore::remove(int index)
{
    requireOwnRows();
    m_rows.erase(m_rows.begin() + index);
}

QVariant RowStore::value(int row, int column) const
{
    const char* p = cell(row, column);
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
    r.reserve(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        r.append(value(index, c));
    return r;
}

const char* RowStore::text(int row, int column, std::size_t* size) const
{
    const char* p = cell(row, column);
    if (*p != Text)
        return nullptr;
    *size = get<quint32>(p + 1);
    return p + 5;
}

// A sort of (first key's prefix, first key, position): the first key is found
// once per row instead of once per comparison, its prefix decides most
// comparisons as integers, and the position settles rows equal in every key,
// which makes the order the same as a stable sort's.
void RowStore::sort(const std::vector<SortKey>& keys)
{
    if (m_side) {
        sortJoined(keys);
        return;
    }
    if (keys.empty() || m_rows.size() < 2)
        return;
    struct Entry {
        quint64 prefix;
        const char* key;
        quint32 index;
    };
    const Collation first = keys[0].collation;
    std::vector<Entry> entries(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const char* key = field(m_rows[i], keys[0].column);
        entries[i] = {orderPrefix(key, first), key, quint32(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        int c = compareValues(a.key, b.key, first);
        for (std::size_t k = 1; c == 0 && k < keys.size(); ++k)
            c = compareValues(field(m_rows[a.index], keys[k].column), field(m_rows[b.index], keys[k].column),
                              keys[k].collation);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<const char*> sorted(m_rows.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        sorted[i] = m_rows[entries[i].index];
    m_rows.swap(sorted);
}

RowStore RowStore::clone() const
{
    RowStore out;
    out.m_columns = m_columns;
    out.m_side = m_side;
    out.m_map = m_map;
    out.m_ranks = m_ranks; // of the rows as read, which the copy keeps in that order
    // A joined set is copied in the order it was read, which its sorts start from.
    const std::vector<const char*>& source = m_side ? m_read : m_rows;
    std::unordered_map<const char*, const char*> moved;
    out.m_rows.reserve(source.size());
    for (const char* row : source) {
        const std::size_t length = std::size_t(field(row, m_columns) - row);
        char* p = out.room(0, length);
        if (length > 0)
            std::memcpy(p, row, length);
        out.m_rows.push_back(p);
        out.m_blocks.back().used += length;
        if (m_side)
            moved.emplace(row, p);
    }
    if (m_side) {
        out.m_read = out.m_rows;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            out.m_rows[i] = moved.at(m_rows[i]);
    }
    return out;
}

std::size_t RowStore::bytes() const
{
    std::size_t total = (m_rows.capacity() + m_read.capacity()) * sizeof(const char*);
    if (m_side)
        total += m_side->bytes();
    for (const RankCache& r : m_ranks)
        total += r.ranks->capacity() * sizeof(quint32);
    for (const Block& b : m_blocks)
        total += b.size;
    return total;
}


// Each key becomes a number per row (its value's rank, an album's rank found
// through the link), kept for the next sort: the set does not change, and
// the further keys (artist, title, date) come back in every sort. The keys'
// numbers are packed into two words, as many bits each as its ranks need,
// so the sort compares integers only. Rows equal in every key keep the order
// they were read in.
const std::vector<quint32>& RowStore::joinedRanks(const SortKey& key) const
{
    const int c = m_map[std::size_t(key.column)];
    for (const RankCache& r : m_ranks)
        if (r.column == c && r.collation == key.collation)
            return *r.ranks;
    const std::size_t n = m_read.size();
    std::vector<const char*> cells;
    auto ranks = std::make_shared<std::vector<quint32>>();
    if (c >= 0) {
        cells.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            cells[i] = field(m_read[i], c);
        *ranks = ranksOf(cells, key.collation);
    } else {
        const auto& side = m_side->m_rows;
        cells.resize(side.size());
        for (std::size_t r = 0; r < side.size(); ++r)
            cells[r] = field(side[r], -1 - c);
        const std::vector<quint32> sideRanks = ranksOf(cells, key.collation);
        ranks->resize(n);
        for (std::size_t i = 0; i < n; ++i)
            (*ranks)[i] = sideRanks[std::size_t(get<qint64>(m_read[i] + 1))];
    }
    m_ranks.push_back({c, key.collation, ranks});
    return *ranks;
}

void RowStore::sortJoined(const std::vector<SortKey>& keys)
{
    const std::size_t n = m_read.size();
    std::vector<const std::vector<quint32>*> ranks;
    for (const SortKey& key : keys)
        ranks.push_back(&joinedRanks(key));
    // Keys packed in order: as many as fit in the first word, then the second;
    // any left over are compared one by one.
    struct Packed {
        int word;
        int shift;
    };
    std::vector<Packed> packing;
    int word = 0, used = 0;
    std::size_t packedKeys = 0;
    for (const auto* r : ranks) {
        const quint32 top = r->empty() ? 0 : *std::max_element(r->begin(), r->end());
        int bits = 1;
        while (bits < 32 && (quint64(1) << bits) <= top)
            ++bits;
        if (used + bits > 64) {
            ++word;
            used = 0;
        }
        if (word > 1)
            break;
        used += bits;
        packing.push_back({word, 64 - used});
        ++packedKeys;
    }
    struct Entry {
        quint64 high;
        quint64 low;
        quint32 index;
    };
    std::vector<Entry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
        quint64 w[2] = {0, 0};
        for (std::size_t k = 0; k < packedKeys; ++k)
            w[packing[k].word] |= quint64((*ranks[k])[i]) << packing[k].shift;
        entries[i] = {w[0], w[1], quint32(i)};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        for (std::size_t k = packedKeys; k < ranks.size(); ++k)
            if ((*ranks[k])[a.index] != (*ranks[k])[b.index])
                return (*ranks[k])[a.index] < (*ranks[k])[b.index];
        return a.index < b.index;
    });
    for (std::size_t i = 0; i < n; ++i)
        m_rows[i] = m_read[entries[i].index];
}

} // namespace nupia::db
