#pragma once

#include <QString>

namespace nupia::db {
class Database;
}

namespace nupia::covers {

// The owner's copy of the cover file beside the copy of the collection that
// a step keeps before it writes (db::keptCopyName: "NUDATA-covers_<occasion>_
// <moment>.mdb" in folder). Read through the connection when the covers are
// attached to it, so that the copy is what the step's transaction starts
// from; copied as a file otherwise. Returns the copy's path, or "" when the
// collection has no cover file. Throws DbError; a half-written copy is removed.
QString keepCoverCopy(db::Database& db, const QString& folder, const QString& occasion);

} // namespace nupia::covers
