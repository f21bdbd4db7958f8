/*
 * Keeps the journal of heard plays: journalLine turns a play into one compact JSON line,
 * appendLine adds it durably, readJournal parses the lines into Entry records, and trimJournal
 * rewrites the file without brought-in or bad lines. appendLine and trimJournal both hold Lock on
 * a separate ".lock" file, so an append never lands in a file that a trim is about to replace.
 * readJournal takes no lock and treats an unterminated last line as still being written.
 */
#include "listen/Journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nupia::listen {

namespace {

// The journal's lock: a file of its own, since the journal itself is
// replaced when lines are taken out.
class Lock {
public:
    // Blocks until the exclusive flock is granted, retrying when a signal interrupts the wait; if
    // the lock file cannot be opened, held() is false and callers report errno.
    explicit Lock(const QString& journal)
    {
        const QByteArray name = QFile::encodeName(journal + QStringLiteral(".lock"));
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~Lock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Loops over partial writes; a zero-byte write counts as failure so the loop cannot spin forever.
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Reads errno at the moment of the call, so it must come before any other call that could change
// errno (see the unlink in trimJournal).
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString journalPath(const QString& programFolder) { return QDir(programFolder).filePath(journalName()); }

// Decimal milliseconds, a dash, then 64 random bits as 16 zero-padded hex digits; for utcMs 5000
// the id is "5000-" followed by 16 hex digits.
QString newPlayId(qint64 utcMs)
{
    return QStringLiteral("%1-%2").arg(utcMs).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QByteArray journalLine(const Play& play, const QString& id)
{
    QJsonObject info{{QStringLiteral("media_player"), play.player},
                     {QStringLiteral("submission_client"), QStringLiteral("nupia-listen")},
                     {QStringLiteral("play_id"), id}};
    // Integer division truncates: 215999999 µs gives 215999 ms; an unknown length is stated
    // explicitly instead of being left out.
    if (play.track.lengthUs > 0)
        info.insert(QStringLiteral("duration_ms"), play.track.lengthUs / 1000);
    else
        info.insert(QStringLiteral("duration_unknown"), true);
    if (!play.track.url.isEmpty())
        info.insert(QStringLiteral("origin_url"), play.track.url);
    const QJsonObject meta{{QStringLiteral("artist_name"), play.track.artist},
                           {QStringLiteral("release_name"), play.track.album},
                           {QStringLiteral("track_name"), play.track.title},
                           {QStringLiteral("additional_info"), info}};
    // Seconds, truncated: a startUtcMs of 1999 gives 1.
    const QJsonObject listen{{QStringLiteral("listened_at"), play.startUtcMs / 1000},
                             {QStringLiteral("track_metadata"), meta}};
    // Compact JSON holds no newlines, so the added one ends the play's only line.
    return QJsonDocument(listen).toJson(QJsonDocument::Compact) + '\n';
}

bool appendLine(const QString& path, const QByteArray& line, QString* error)
{
    Lock lock(path);
    if (!lock.held())
        return *error = systemError(), false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return *error = systemError(), false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // The size before writing is where a failed append is cut back to.
    const off_t before = ok ? st.st_size : 0;
    ::fchmod(fd, 0600);
    QByteArray text = line;
    // A last byte other than a newline means a line cut by a crash; the prepended newline ends it,
    // so the new line is parsed on its own.
    if (ok && before > 0) {
        char last = '\n';
        ok = ::pread(fd, &last, 1, before - 1) == 1;
        if (last != '\n')
            text.prepend('\n');
    }
    ok = ok && writeAll(fd, text.constData(), text.size()) && ::fsync(fd) == 0;
    if (!ok) {
        *error = systemError();
        // A part of a line would be read as a bad line: take it back.
        if (::ftruncate(fd, before) == 0)
            ::fsync(fd);
    }
    ::close(fd);
    return ok;
}

namespace {

// Missing or mistyped fields read as empty strings or -1; of several faults only the first is
// kept, in the order time, id, title.
Entry entryOf(const QByteArray& text, qint64 line)
{
    Entry e;
    e.line = line;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (!doc.isObject()) {
        e.fault = QStringLiteral("JSON のオブジェクトではありません。");
        return e;
    }
    const QJsonObject o = doc.object();
    const QJsonObject meta = o.value(QStringLiteral("track_metadata")).toObject();
    const QJsonObject info = meta.value(QStringLiteral("additional_info")).toObject();
    const QJsonValue at = o.value(QStringLiteral("listened_at"));
    e.id = info.value(QStringLiteral("play_id")).toString();
    e.utc = at.toInteger(-1);
    e.play.startUtcMs = e.utc * 1000;
    e.play.player = readableName(info.value(QStringLiteral("media_player")).toString());
    e.play.track.artist = readableName(meta.value(QStringLiteral("artist_name")).toString());
    e.play.track.album = readableName(meta.value(QStringLiteral("release_name")).toString());
    e.play.track.title = readableName(meta.value(QStringLiteral("track_name")).toString());
    e.play.track.url = info.value(QStringLiteral("origin_url")).toString().left(4096);
    // A missing, zero or negative duration gives lengthUs -1 and lengthKnown false.
    const qint64 ms = info.value(QStringLiteral("duration_ms")).toInteger(-1);
    e.lengthKnown = ms > 0;
    e.play.track.lengthUs = ms > 0 ? ms * 1000 : -1;
    if (!at.isDouble() || e.utc <= 0)
        e.fault = QStringLiteral("再生した時刻 (listened_at) がありません。");
    else if (e.id.isEmpty())
        e.fault = QStringLiteral("再生の番号 (play_id) がありません。");
    else if (e.play.track.title.isEmpty())
        e.fault = QStringLiteral("曲名 (track_name) がありません。");
    return e;
}

} // namespace

QList<Entry> readJournal(const QString& path, QString* error)
{
    QList<Entry> entries;
    QFile file(path);
    // A missing journal is no error: the list is empty and error stays untouched.
    if (!file.exists())
        return entries;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return entries;
    }
    qint64 number = 0;
    while (!file.atEnd()) {
        QByteArray text = file.readLine(LongestLine + 1);
        ++number;
        // A chunk without a newline is either the unterminated last line, which is not yet an
        // entry, or the start of a line over LongestLine.
        if (!text.endsWith('\n')) {
            if (file.atEnd())
                break; // being written
            // Too long: the rest of it is skipped, the line refused.
            while (!file.atEnd() && !file.readLine(LongestLine + 1).endsWith('\n')) {
            }
            Entry e;
            e.line = number;
            e.fault = QStringLiteral("行が長すぎます。");
            entries.append(e);
            continue;
        }
        text.chop(1);
        // Blank lines give no entry but still count, so later line numbers match the file.
        if (text.trimmed().isEmpty())
            continue;
        entries.append(entryOf(text, number));
    }
    return entries;
}

bool trimJournal(const QString& path, const QSet<QString>& ids, QString* error)
{
    // The lock is taken before anything is read, so no append can slip in between reading and the
    // rename.
    Lock lock(path);
    QFile in(path);
    if (!in.exists())
        return true;
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!lock.held() || !in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    const QString work = path + QStringLiteral(".new");
    const QByteArray workName = QFile::encodeName(work);
    // O_TRUNC clears a work file left by an earlier failed trim.
    const int fd = ::open(workName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(systemError());
    bool ok = true;
    while (ok && !in.atEnd()) {
        QByteArray text = in.readLine(LongestLine + 1);
        // Kept lines are copied byte for byte; the line number is not needed here, hence 0.
        if (text.endsWith('\n') && text.size() <= LongestLine) {
            const Entry e = entryOf(text.chopped(1), 0);
            if (!e.fault.isEmpty() || ids.contains(e.id))
                continue;
        } else if (text.endsWith('\n') || !in.atEnd()) {
            while (!text.endsWith('\n') && !in.atEnd())
                text = in.readLine(LongestLine + 1);
            continue; // a line too long: refused already
        }
        ok = writeAll(fd, text.constData(), text.size());
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces the journal in one step; on failure the work file is removed and the old
    // journal is left whole.
    if (!ok || ::rename(workName.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = systemError();
        ::unlink(workName.constData());
        return failed(why);
    }
    // Syncing the folder makes the rename itself survive a crash; a failure here is ignored.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace nupia::listen
