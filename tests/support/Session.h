#pragma once

#include "support/Collection.h"
#include "support/TestSupport.h"

namespace nupia::test {

// One test's program folder. Every window closes before the folder goes,
// also when a check failed half way.
struct FolderSession : TempProgramFolder {
    using TempProgramFolder::TempProgramFolder;
    ~FolderSession() { closeAllWindows(); }
    FolderSession(const FolderSession&) = delete;
    FolderSession& operator=(const FolderSession&) = delete;

    int albumCount() const { return scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(); }
    // A column's value of one album as stored (the column a name of the table).
    QVariant albumValue(qint64 id, const QString& column) const
    {
        return scalar(QStringLiteral("SELECT %1 FROM 音楽コレクション WHERE アルバムID = ?").arg(column), {id});
    }
};

// ... whose message boxes are recorded and answered without showing them.
struct Session : FolderSession {
    using FolderSession::FolderSession;
    // The windows close while the boxes their closing asks are still answered.
    ~Session() { closeAllWindows(); }
    MessageRecorder messages;
};

} // namespace nupia::test
