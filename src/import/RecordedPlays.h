#pragma once

#include "import/ImportInput.h"

#include <QSet>
#include <QString>
#include <vector>

namespace nupia::db {
class Database;
}

namespace nupia::import {

struct Plan;

// The plays the listener recorded in its journal and the collection does not
// hold yet, read as a history. What has been brought in is marked in the
// file (a table of its own that no window reads) in the transaction that
// adds its dates; the journal loses those lines only afterwards, so a crash
// between the two brings nothing in twice, and a play stays in the journal
// until its dates are in the file.
struct RecordedPlays {
    ImportInput input;
    struct Play {
        QString id, artist, album;
        qint64 albumId = 0; // found by its file's path: its album whatever the names
    };
    std::vector<Play> plays; // those waiting, in the journal's order
};

QString recordedPlaysName(); // 再生の記録, as the import shows the source

// The journal's whole lines not yet marked in the file; a bad line is
// refused by its number.
RecordedPlays readRecordedPlays(const QString& journal, db::Database& file);

// The plays the plan brings in: every one but those whose artist and album
// found no album (they wait for the owner's link).
QSet<QString> playsBroughtIn(const RecordedPlays& plays, const Plan& plan);
// Marks them, inside the caller's transaction.
void markBroughtIn(db::Database& file, const QSet<QString>& ids);
// After the commit: the marked plays and the bad lines leave the journal,
// then the marks of plays no longer in it go. False when the journal could
// not be rewritten (it is tried again at the next import).
bool forgetBroughtIn(const QString& journal, db::Database& file);

} // namespace nupia::import
