/*
 * Reads a two-table equality join without letting the engine run it. readKeyJoin uses the prepared
 * query's column origins to check that every column comes from one schema and exactly two tables,
 * and that exactly one of those tables has the key as an INTEGER primary key. That keyed side is
 * read whole into a RowStore indexed by key. The other table is read into a second RowStore whose
 * rows each carry their partner's index, and joinSide binds the two through a map of result
 * columns.
 */
#include "db/KeyJoin.h"

#include "db/Database.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

// Wraps a name in double quotes and doubles any quote inside it, so a"b becomes "a""b".
QByteArray quoted(QByteArray name)
{
    name.replace('"', "\"\"");
    return '"' + name + '"';
}

bool hasColumn(sqlite3* db, const QByteArray& schema, const QByteArray& table, const QByteArray& column,
               bool* integerKey)
{
    const char* type = nullptr;
    int primary = 0;
    // Fails when the column does not exist. integerKey is set only for a primary key whose
    // declared type is INTEGER, compared without case.
    if (sqlite3_table_column_metadata(db, schema.constData(), table.constData(), column.constData(), &type, nullptr,
                                      nullptr, &primary, nullptr)
        != SQLITE_OK)
        return false;
    *integerKey = primary && type && sqlite3_stricmp(type, "INTEGER") == 0;
    return true;
}

// Gives the column's index, compared without case, appending it when it is absent, so a column
// asked for twice is read once.
int placeOf(std::vector<QByteArray>& columns, const QByteArray& column)
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (sqlite3_stricmp(columns[i].constData(), column.constData()) == 0)
            return int(i);
    columns.push_back(column);
    return int(columns.size() - 1);
}

QString selectOf(const QByteArray& schema, const QByteArray& table, const std::vector<QByteArray>& columns)
{
    QByteArray sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? "," : "") + quoted(columns[i]);
    return QString::fromUtf8(sql + " FROM " + quoted(schema) + '.' + quoted(table));
}

} // namespace

std::shared_ptr<RowStore> readKeyJoin(sqlite3_stmt* query, const QString& key)
{
    sqlite3* db = sqlite3_db_handle(query);
    const QByteArray k = key.toUtf8();
    QByteArray schema;
    std::vector<QByteArray> tables;
    struct Origin {
        int table;
        QByteArray column;
    };
    std::vector<Origin> origins;
    for (int c = 0; c < sqlite3_column_count(query); ++c) {
        const char* s = sqlite3_column_database_name(query, c);
        const char* t = sqlite3_column_table_name(query, c);
        const char* o = sqlite3_column_origin_name(query, c);
        // A column with no origin table, such as an expression, or one from a second schema, rules
        // the query out.
        if (!s || !t || !o || (!schema.isEmpty() && schema != s))
            return nullptr;
        schema = s;
        int table = 0;
        while (table < int(tables.size()) && tables[std::size_t(table)] != t)
            ++table;
        if (table == int(tables.size()))
            tables.emplace_back(t);
        origins.push_back({table, QByteArray(o)});
    }
    if (tables.size() != 2)
        return nullptr;
    // The side is the table whose key is its integer primary key; the other
    // table's rows each find at most one partner there.
    bool keyed[2] = {false, false};
    for (int t = 0; t < 2; ++t)
        if (!hasColumn(db, schema, tables[std::size_t(t)], k, &keyed[t]))
            return nullptr;
    if (keyed[0] == keyed[1])
        return nullptr;
    const int sideTable = keyed[0] ? 0 : 1;

    std::vector<QByteArray> own{k}, sideColumns{k};
    std::vector<int> shown;
    for (const Origin& o : origins)
        shown.push_back(o.table == sideTable ? -1 - placeOf(sideColumns, o.column) : 1 + placeOf(own, o.column));

    auto side = std::make_shared<RowStore>();
    side->setColumnCount(int(sideColumns.size()));
    std::unordered_map<qint64, quint32> sideRows;
    Statement sides(db, selectOf(schema, tables[std::size_t(sideTable)], sideColumns));
    while (sides.step()) {
        const int type = sqlite3_column_type(sides.handle(), 0);
        // Side rows with a NULL key can match nothing, so they are left out.
        if (type == SQLITE_NULL)
            continue;
        // A key seen twice is no primary key of a row: the engine joins that.
        if (type != SQLITE_INTEGER
            || !sideRows.emplace(sqlite3_column_int64(sides.handle(), 0), quint32(side->size())).second)
            return nullptr;
        side->appendFrom(sides.handle(), 0);
    }
    side->squeeze();

    auto rows = std::make_shared<RowStore>();
    rows->setColumnCount(int(own.size()) + 1);
    Statement read(db, selectOf(schema, tables[std::size_t(1 - sideTable)], own));
    // appendLinked drops own rows whose key is NULL or has no partner, as an inner join would. A
    // key that is no integer throws, and the engine then runs the query itself.
    try {
        while (read.step())
            rows->appendLinked(read.handle(), sideRows);
    } catch (const std::domain_error&) {
        return nullptr;
    }
    rows->squeeze();
    rows->joinSide(std::move(side), std::move(shown));
    return rows;
}

} // namespace nupia::db
