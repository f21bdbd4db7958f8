#pragma once

#include <QString>

struct sqlite3;

namespace nupia::db {

// How a data source runs its record source, and whether it may write
// through it. A table name reads the whole table with its rowid. For a SELECT
// the engine decides: the prepared statement must name one table of the file
// as the origin of every column it returns, must still prepare with that
// table's rowid in front of its columns (a join, a compound select, DISTINCT
// or a table without rowid do not), and its program must not fold rows
// together (aggregates, grouping). Such a source reads the rowid in front of
// its columns and writes through it; anything else is read as it stands and
// is read-only.
struct QueryPlan {
    QString sql;   // what runs
    QString table; // the table written to; empty when read-only
    bool updatable = false;

    // Fails (DbError) only as preparing the source itself fails.
    static QueryPlan of(sqlite3* db, const QString& source);
};

// An identifier between double quotes, as SQL text takes any name.
QString quotedIdentifier(const QString& identifier);

} // namespace nupia::db
