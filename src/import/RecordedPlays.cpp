/*
 * Reads the listener's play journal into a listen history and keeps, in the file, which of its
 * plays have been brought in. readRecordedPlays skips plays already marked and finds albums by the
 * played file's path first. playsBroughtIn picks which of those plays a plan takes. markBroughtIn
 * records them inside the import's transaction. forgetBroughtIn runs after the commit: it trims
 * the journal, then drops the marks the journal no longer needs. The marks table is the only state
 * these calls share, and it exists only from the first mark on.
 */
#include "import/RecordedPlays.h"

#include "db/Database.h"
#include "import/ImportPlan.h"
#include "import/ListenReader.h"
#include "import/MusicPlan.h"
#include "listen/Journal.h"

#include <QDateTime>
#include <QUrl>

namespace nupia::import {

namespace {

// One row per marked play ID, with the UTC time it was marked. Only markBroughtIn makes the table,
// so a file that has never taken a play lacks it.
const QString Create = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 再生の記録の取り込み (再生ID TEXT PRIMARY KEY NOT NULL, 取り込み日時 TEXT)");

bool hasMarks(db::Database& file)
{
    return file.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)"),
                       {QStringLiteral("再生の記録の取り込み")})
        .toBool();
}

// Empty when the table was never made, so a first import skips nothing.
QSet<QString> marks(db::Database& file)
{
    QSet<QString> ids;
    if (!hasMarks(file))
        return ids;
    db::Statement st(file.handle(), QStringLiteral("SELECT 再生ID FROM 再生の記録の取り込み"));
    while (st.step())
        ids.insert(st.value(0).toString());
    return ids;
}

// Only file URLs give a path. Any other play gets an empty path that was never asked of
// albumsOfMusicFiles, so its albumId stays 0.
QString localPath(const QString& url)
{
    const QUrl u(url);
    return u.isLocalFile() ? u.toLocalFile() : QString();
}

} // namespace

QString recordedPlaysName() { return QStringLiteral("再生の記録"); }

RecordedPlays readRecordedPlays(const QString& journal, db::Database& file)
{
    RecordedPlays out;
    QString error;
    const QList<listen::Entry> entries = listen::readJournal(journal, &error);
    if (!error.isEmpty())
        throw ImportError{QStringLiteral("再生の記録 %1 を読めません: %2").arg(journal, error)};
    const QSet<QString> done = marks(file);
    // A file the music folder import read names its album; the player's
    // tags may spell it otherwise, or not at all.
    QSet<QString> paths;
    for (const listen::Entry& e : entries)
        if (e.fault.isEmpty() && !done.contains(e.id))
            if (const QString path = localPath(e.play.track.url); !path.isEmpty())
                paths.insert(path);
    // One lookup for every path at once, made before the loop that needs its answers.
    const QHash<QString, qint64> albumOf = albumsOfMusicFiles(file, paths);
    std::vector<std::pair<Listen, qint64>> listens;
    QList<Refusal> refused;
    for (const listen::Entry& e : entries) {
        if (!e.fault.isEmpty()) {
            refused.append({listen::journalName(), e.line, e.fault});
            continue;
        }
        if (done.contains(e.id))
            continue;
        Listen l;
        l.utc = e.utc;
        l.artist = e.play.track.artist;
        l.album = e.play.track.album;
        l.track = e.play.track.title;
        l.albumId = albumOf.value(localPath(e.play.track.url));
        listens.push_back({l, e.line});
        out.plays.push_back({e.id, l.artist, l.album, l.albumId});
    }
    out.input = readListens(listens, recordedPlaysName(), listen::journalName());
    // Faulty lines are added after readListens so that the refused count takes them too. Only
    // RefusalsKept of the refusals are kept to show.
    for (const Refusal& r : refused) {
        ++out.input.refused;
        if (out.input.refusals.size() < RefusalsKept)
            out.input.refusals.append(r);
    }
    return out;
}

QSet<QString> playsBroughtIn(const RecordedPlays& plays, const Plan& plan)
{
    QSet<QPair<QString, QString>> waiting;
    for (const AlbumListens& a : plan.preview.albumsUnfound)
        waiting.insert({a.artist, a.album});
    // A play whose file found album 12 comes in even when its names are listed in albumsUnfound. A
    // play with albumId 0 whose (artist, album) is listed there waits.
    QSet<QString> ids;
    for (const RecordedPlays::Play& p : plays.plays)
        if (p.albumId != 0 || !waiting.contains({p.artist, p.album}))
            ids.insert(p.id);
    return ids;
}

void markBroughtIn(db::Database& file, const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    // The table is made on the first mark, inside the caller's transaction. INSERT OR IGNORE keeps
    // the first time of an ID already marked, and every ID of one call shares one time.
    file.exec(Create);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    db::Statement st(file.handle(), QStringLiteral("INSERT OR IGNORE INTO 再生の記録の取り込み VALUES (?1, ?2)"));
    for (const QString& id : ids) {
        st.reset();
        st.bindAll({id, now});
        st.step();
    }
}

bool forgetBroughtIn(const QString& journal, db::Database& file)
{
    const QSet<QString> done = marks(file);
    // When the journal cannot be rewritten, every mark stays, so those plays stay skipped until
    // the trim is tried again.
    if (!listen::trimJournal(journal, done))
        return false;
    // A mark goes only once the journal no longer holds its play. A play still there keeps its
    // mark so that it is not read twice.
    QSet<QString> still;
    for (const listen::Entry& e : listen::readJournal(journal))
        still.insert(e.id);
    db::Transaction tx(file);
    db::Statement st(file.handle(), QStringLiteral("DELETE FROM 再生の記録の取り込み WHERE 再生ID = ?1"));
    for (const QString& id : done)
        if (!still.contains(id)) {
            st.reset();
            st.bindAll({id});
            st.step();
        }
    tx.commit();
    return true;
}

} // namespace nupia::import
