#pragma once

#include <QString>

// Whether the database is protected, and whether it opens as a collection.
namespace ZEBOKAMA {

// The database opens with the password of the run but is damaged.
struct DamagedDatabase {};

// Tries the database with an empty password; on failure records in the
// settings store that it is protected. Reports nothing. Throws
// DamagedDatabase, without writing the entry, when the file is plainly no
// protected database (empty, or a plain database file that does not open),
// and std::runtime_error when another program keeps it locked.
void probePassword();

// What the probe may conclude from the newest copy of a good file: one
// without a password says that random bytes in the file are damage (only a
// password change protects a file, and that writes the settings entry).
void rememberNewestGoodCopy(const QString& copy);

// Opens the database with the password of the run and makes sure it holds
// the collection's tables; throws DamagedDatabase when it does not.
void checkDatabase();

} // namespace ZEBOKAMA
