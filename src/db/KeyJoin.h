#pragma once

#include "db/RowStore.h"

#include <QString>
#include <memory>

struct sqlite3_stmt;

namespace nupia::db {

// Reads the result of a prepared query that pairs each row of one table with
// the row of another whose INTEGER PRIMARY KEY equals the row's column `key`
// (FROM a, b WHERE a.key = b.key, and nothing more), without running it: each
// table is read once in the order it is stored, and the pairs are made in
// memory. The engine's own plan seeks into the keyed table once per row,
// which costs a page read for nearly every row when rows were stored in
// another order (listening dates entered day by day across albums).
//
// The rows come in the order of the first table, as the engine's join gives
// them. nullptr when the query's columns do not come from two such tables,
// or a key is neither NULL nor an integer: the engine then reads it itself.
std::shared_ptr<RowStore> readKeyJoin(sqlite3_stmt* query, const QString& key);

} // namespace nupia::db
