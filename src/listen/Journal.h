#pragma once

#include "listen/Track.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace nupia::listen {

// The plays heard and not yet brought into the collection: a plain file of
// JSON Lines in the program folder (the owner's only, 0600), one play a
// line in the form of a ListenBrainz export, so the import reads it as any
// history. A line is appended and synced at the moment its play is heard; a
// line is taken out only once the collection holds its dates.
inline QString journalName() { return QStringLiteral("NULISTEN.jsonl"); }
QString journalPath(const QString& programFolder);

// The line of a play, with its own id (what marks it brought in).
QByteArray journalLine(const Play& play, const QString& id);
QString newPlayId(qint64 utcMs);

// Appends one line and syncs it, under the journal's lock (the program may
// be taking lines out at the same time). A half-written line left by a
// crash is ended first, so it stays a bad line of its own. False with the
// reason when the line could not be written whole (a full disk); nothing of
// it stays then.
bool appendLine(const QString& path, const QByteArray& line, QString* error);

// One whole line of the journal. A last line without its end is being
// written (or was cut by a crash) and is no play.
struct Entry {
    qint64 line = 0; // from 1
    QString id;
    qint64 utc = 0;  // seconds
    Play play;
    bool lengthKnown = false;
    QString fault; // empty for a play
};
inline constexpr qsizetype LongestLine = 64 * 1024;
// The whole lines of the journal in order (a missing file has none).
QList<Entry> readJournal(const QString& path, QString* error = nullptr);

// Takes the lines of `ids` and the bad lines out of the journal (under its
// lock, a new file renamed over it); lines appended meanwhile and a last
// line still being written stay.
bool trimJournal(const QString& path, const QSet<QString>& ids, QString* error = nullptr);

} // namespace nupia::listen
