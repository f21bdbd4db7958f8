#pragma once

#include "db/DbError.h"

#include <QString>

namespace nupia::db {

class Database;

// Gives the file behind db a new password (empty: none, a plain database
// file), in one step that a crash or a power cut cannot split: the file at
// the path holds the old password or the new one, with every row.
//
// First a copy of the file as it is, under the old password, goes into
// keptCopyFolder under a name nobody replaces (the date and time in it), so
// that a mistyped new password never locks the owner out. The file is then
// exported under the new password beside itself, checked, synced and renamed
// over the old one, and db is reopened in place on it: whoever shares db
// goes on working.
//
// Throws (DbError or std::runtime_error) with nothing changed when the old
// password is not the file's, another process uses the file, a transaction is
// open, or any step before the rename fails. Throws ChangedButNotReopened
// when the file has the new password but db could not open it again. Returns
// the kept copy's path.
QString changePassword(Database& db, const QString& oldPassword, const QString& newPassword,
                       const QString& keptCopyFolder);

// The name of the file a change is written to before it replaces the
// database; a file of this name left by a crash is garbage.
QString changeWorkFile(const QString& databasePath);

// The file at the path has the new password, but the connection could not
// open it again and is closed: nothing reads or stores until the program is
// started again with the new password.
class ChangedButNotReopened : public DbError {
public:
    ChangedButNotReopened(const QString& keptCopy, const QString& message)
        : DbError(SQLITE_CANTOPEN_CODE, message), m_keptCopy(keptCopy) {}
    QString keptCopy() const { return m_keptCopy; }

private:
    static constexpr int SQLITE_CANTOPEN_CODE = 14;
    QString m_keptCopy;
};

} // namespace nupia::db
