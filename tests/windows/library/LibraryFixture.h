#pragma once

#include "covers/CoverFixture.h"
#include "support/Session.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "windows/library/CD_LIBRARY.h"
#include "windows/library/Thumbnails.h"

namespace nupia::test {

// Covers written straight into the test's cover file, as an import or an
// earlier session of the owner's left them.
inline void storeCovers(const TempProgramFolder& folder, const QList<std::pair<qint64, QString>>& albums,
                        QColor colour = Qt::darkCyan)
{
    auto db = folder.open();
    covers::attachCovers(*db, folder.dbPath(), QString(), true);
    db::Transaction tx(*db);
    for (const auto& [id, origin] : albums)
        covers::storeCover(*db, id, solidCover(400, 300, colour), origin, false);
    tx.commit();
}

// A row of the cover file as it is, bypassing the store (hostile rows too).
inline QVariant coverValue(const TempProgramFolder& folder, qint64 album, const QString& column)
{
    auto db = folder.open();
    if (!covers::attachCovers(*db, folder.dbPath(), QString(), false))
        return {};
    return db->scalar(QStringLiteral("SELECT %1 FROM covers.ジャケット WHERE アルバムID = ?").arg(column), {album});
}

inline CD_LIBRARY* openLibrary()
{
    auto* w = Form::show<CD_LIBRARY>();
    return w && activate(w) ? w : nullptr;
}

// The thumbnail reader has answered for the album: a cover or none.
inline bool thumbnailResolved(CD_LIBRARY* w, qint64 id)
{
    return w->thumbnails()->image(id) || w->thumbnails()->hasNone(id);
}

} // namespace nupia::test
