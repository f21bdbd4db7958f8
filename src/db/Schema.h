#pragma once

namespace nupia::db {

class Database;

namespace Schema {

// Version kept in PRAGMA user_version.
constexpr int Version = 1;

// Creates the four tables and their indexes in an empty database.
void create(Database& db);

} // namespace Schema
} // namespace nupia::db
