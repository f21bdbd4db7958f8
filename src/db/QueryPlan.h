#pragma once

#include <QString>

namespace nupia::db {

// How a data source runs its record source, and whether it may write
// through it. A table name reads the whole table; a SELECT from one table
// without DISTINCT, joins, grouping, subqueries or computed columns is
// updatable, and then also reads the table's rowid in front of its columns.
// Anything else is read as it stands and is read-only.
struct QueryPlan {
    QString sql;        // what runs
    QString table;      // the table written to; empty when read-only
    QString selectList; // the columns as listed, to read one row again
    bool updatable = false;

    static QueryPlan of(const QString& source);
};

// An identifier between double quotes, as SQL text takes any name.
QString quotedIdentifier(const QString& identifier);

} // namespace nupia::db
