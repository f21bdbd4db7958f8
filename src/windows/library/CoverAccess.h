#pragma once

#include <QString>

namespace nupia::db {
class Database;
}

namespace nupia::library {

// The cover file attached for reading to a connection of the window's own
// (the thumbnail reader's); false when the collection has no cover file yet.
// Throws DbError when the file is there but cannot be opened.
bool attachCoversForReading(db::Database& db, const QString& collectionPath, const QString& password);

} // namespace nupia::library
