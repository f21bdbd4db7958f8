#pragma once

#include "covers/CoverImage.h"
#include "db/Database.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace nupia::covers {

// The cover file beside a collection file: "<folder>/NUDATA.mdb" has
// "<folder>/NUDATA-covers.mdb", under the same password. Covers live apart
// so that start-up's checks and its backup do not grow with them.
QString coverFilePath(const QString& collectionPath);

// Attaches the collection's cover file to an open connection as "covers", so
// that one COMMIT writes both files. When create is true a missing file is
// made (same password, the collection file's permission bits) with its
// table; otherwise a missing file returns false. Must run outside a
// transaction (the engine refuses ATTACH inside one). Throws DbError, e.g.
// when the cover file does not open with the password.
bool attachCovers(db::Database& db, const QString& collectionPath, const QString& password, bool create);

// What must end before this process touches the cover file: the start's copy
// of it into "Back Up", which runs while the main menu already answers, so
// that a start after covers changed does not wait for a copy of them all.
// Set once at start-up; the wait throws DbError when that copy failed, and
// the attach and the password change then refuse.
void setBeforeCoverUse(std::function<void()> wait);
void beforeCoverUse();
bool coversAttached(db::Database& db);
void detachCovers(db::Database& db); // nothing when not attached; outside a transaction

// Rows of albums that no longer exist (readers ignore them) are removed by
// the attach, and by a write of covers outside a transaction. An import that
// writes albums under IDs of its own calls this before its rows.
void removeOrphanCovers(db::Database& db);

// The writes below run inside the caller's transaction on a connection with
// the covers attached, or on their own. They throw DbError.
//
// Stores the cover of an existing album. byOwner true (chosen by the owner)
// replaces any cover; byOwner false (an import) adds one only where the album
// has none and returns false when it kept the one there, or when the album
// does not exist.
bool storeCover(db::Database& db, qint64 albumId, const CoverImages& c, const QString& origin, bool byOwner);
void removeCover(db::Database& db, qint64 albumId);

// Reads ignore rows of albums that no longer exist, and find nothing when the
// covers are not attached.
QByteArray thumbnail(db::Database& db, qint64 albumId); // empty when none
struct StoredCover {
    QByteArray image;
    int width = 0, height = 0;
    QString origin;
    bool byOwner = false;
};
std::optional<StoredCover> cover(db::Database& db, qint64 albumId);
QSet<qint64> albumsWithCovers(db::Database& db);

} // namespace nupia::covers
