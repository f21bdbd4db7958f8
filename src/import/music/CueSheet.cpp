/*
 * Reads a CUE sheet from disk and turns its text into a CueSheet. readCue opens the path without
 * blocking, refuses anything but a regular file of at most LargestCue bytes, reads it whole and
 * passes the bytes to parseCue. Any failure comes back as a reason in `refused`, with an empty
 * sheet. parseCue decodes the text, then reads it line by line by its leading keyword. Each FILE
 * becomes the file that later TRACK lines belong to, and TITLE or PERFORMER fill the current audio
 * track or, while there is none, the sheet itself.
 */
#include "import/music/CueSheet.h"

#include "import/music/FileName.h"
#include "import/music/FolderWalk.h"
#include "import/music/TagText.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nupia::import::music {

namespace {

// The bytes are taken by value because a UTF-8 byte order mark is removed from this copy.
QString decodeText(QByteArray bytes)
{
    // Some rippers write "Unicode" sheets: UTF-16 with its byte order mark.
    for (const auto& [bom, encoding] : {std::pair{"\xFF\xFE", QStringDecoder::Utf16LE}, std::pair{"\xFE\xFF", QStringDecoder::Utf16BE}}) {
        if (!bytes.startsWith(bom))
            continue;
        QStringDecoder utf16(encoding, QStringDecoder::Flag::Stateless);
        // sliced(2) skips the two-byte mark. Stateless decoding of the rest sets hasError on
        // invalid UTF-16 instead of carrying state on.
        QString text = utf16.decode(QByteArrayView(bytes).sliced(2));
        // A sheet that starts with a mark but does not decode as UTF-16 falls through to the UTF-8
        // test and then to the kept bytes.
        if (!utf16.hasError())
            return text;
    }
    // The mark must go before parsing, or the first line's keyword would carry it and match
    // nothing.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    // Shift_JIS or Windows-1252: the bytes are kept, as a Latin-1 tag's, and
    // the album's texts decided together (and switched by the owner) as tags are.
    return text::markRaw(bytes.constData(), bytes.size());
}

// The rest of a line after its keyword: a quoted value without its quotes,
// or the first word.
QString value(const QString& rest, bool wholeLine)
{
    const QString r = rest.trimmed();
    if (r.startsWith(u'"')) {
        // An unclosed quote yields everything after it, so "Live at Hall gives Live at Hall.
        const qsizetype end = r.indexOf(u'"', 1);
        return end < 0 ? r.mid(1) : r.mid(1, end - 1);
    }
    // TITLE and PERFORMER use the whole unquoted rest (TITLE Live Set gives "Live Set"); other
    // callers get only its first word.
    if (wholeLine)
        return r;
    const qsizetype space = r.indexOf(u' ');
    return space < 0 ? r : r.left(space);
}

} // namespace

CueSheet parseCue(const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    CueSheet cue;
    QString file;
    CueTrack* track = nullptr;
    // Sheets with CRLF endings still parse, because trimmed() removes the \r left at each line's
    // end.
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        const qsizetype space = line.indexOf(u' ');
        // Keywords are upper-cased, so "file" and "FILE" mean the same.
        const QString key = (space < 0 ? line : line.left(space)).toUpper();
        const QString rest = space < 0 ? QString() : line.mid(space + 1);
        if (key == u"FILE") {
            // The name is quoted, or the words before the file type.
            const QString r = rest.trimmed();
            // In FILE disc1.flac WAVE, everything before the last space is kept, giving
            // disc1.flac. With no space, lastIndexOf gives -1, clamped to 0, so the name comes out
            // empty.
            file = r.startsWith(u'"') ? value(r, false) : r.left(qMax<qsizetype>(r.lastIndexOf(u' '), 0)).trimmed();
            // An empty name falls back to the whole rest, so a one-word FILE line keeps its word.
            if (file.isEmpty())
                file = r;
            // Every FILE is listed, even one that no audio track follows.
            cue.files.append(file);
        } else if (key == u"TRACK") {
            const QStringList words = rest.simplified().split(u' ');
            // A TRACK that is not AUDIO, or that comes before any FILE, gets no entry. For
            // example, TRACK 02 MODE1/2352 is skipped.
            track = nullptr;
            // words[0] is the number ("01" gives 1; anything non-numeric gives 0) and words[1] is
            // the track type, compared in any case.
            if (words.value(1).compare(u"AUDIO", Qt::CaseInsensitive) == 0 && !file.isEmpty()) {
                cue.tracks.push_back({words.value(0).toInt(), {}, {}, file});
                // The pointer is taken after push_back and cleared at the next TRACK before any
                // other push_back, so it never points into storage a reallocation has moved.
                track = &cue.tracks.back();
            }
        } else if (key == u"TITLE") {
            (track ? track->title : cue.title) = value(rest, true);
        } else if (key == u"PERFORMER") {
            (track ? track->performer : cue.performer) = value(rest, true);
        } else if (key == u"REM") {
            const QString r = rest.trimmed();
            const qsizetype sp = r.indexOf(u' ');
            const QString what = r.left(sp).toUpper();
            // sp > 0 drops a REM with no value. Album fields are read only while no audio track is
            // current.
            if (sp > 0 && !track && what == u"DATE")
                cue.date = value(r.mid(sp + 1), true);
            else if (sp > 0 && !track && what == u"GENRE")
                cue.genre = value(r.mid(sp + 1), true);
            else if (sp > 0 && !track && what == u"DISCNUMBER")
                cue.disc = qMax(0, value(r.mid(sp + 1), false).section(u'/', 0, 0).toInt()); // "1" or "1/2"
        }
    }
    // readCue turns this into the reason it returns.
    if (cue.tracks.empty())
        throw ImportError{QStringLiteral("CUE シートに音声のトラックがありません。")};
    return cue;
}

CueSheet readCue(const QString& path, QString* refused)
{
    // O_NONBLOCK keeps the open from waiting when a FIFO stands at the path; the fstat below then
    // refuses it.
    const int fd = ::open(names::toBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *refused = errnoReason(errno, false);
        return {};
    }
    struct stat st {};
    QByteArray bytes;
    // The size is checked before the buffer is sized, so memory stays within LargestCue whatever
    // the file claims.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *refused = QStringLiteral("通常のファイルではありません。");
    } else if (st.st_size > LargestCue) {
        *refused = QStringLiteral("CUE シートとしては大きすぎます（1 MB まで読みます）。");
    } else {
        // A file that shrinks after fstat ends the loop early and is cut at what was read. A file
        // that grows is read only up to its old size.
        bytes.resize(st.st_size);
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    // `refused` must arrive empty, since any text already in it makes the sheet look refused here.
    if (!refused->isEmpty())
        return {};
    try {
        // A parse that finds no audio tracks becomes a reason rather than an exception.
        return parseCue(bytes);
    } catch (const ImportError& e) {
        *refused = e.message;
        return {};
    }
}

} // namespace nupia::import::music
