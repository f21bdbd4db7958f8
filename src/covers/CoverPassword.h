#pragma once

#include <QString>

namespace nupia::db {
class Database;
}

namespace nupia::covers {

// db::changePassword for a collection that may have a cover file: both files
// get the new password, or neither does. The cover file is first copied as it
// is into keptCopyFolder and written out under the new password beside itself
// (checked, synced); then the collection's change runs, and its rename is the
// moment the change happens: when it fails, the cover file stays as it was;
// once it is done, the cover file's new version is renamed over the old one,
// and a crash before that rename is finished by the next attach
// (finishPasswordChange). Detaches the covers from db first. Throws as
// db::changePassword does; returns the collection's kept copy.
QString changePassword(db::Database& db, const QString& oldPassword, const QString& newPassword,
                       const QString& keptCopyFolder);

// Completes or clears what a change cut off left beside the cover file: its
// new version is put in place when the cover file no longer opens with the
// collection's password but the new version does, and removed when the cover
// file still opens. Nothing when no change was under way.
void finishPasswordChange(const QString& coverPath, const QString& password);

} // namespace nupia::covers
