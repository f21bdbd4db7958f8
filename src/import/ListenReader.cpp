/*
 * Reads listening histories and hands each listen, or the reason it was refused, to a ListenSink.
 * The inputs are JSON arrays, JSON lines, zip archives of those files, and CSV scrobble exports.
 * readListensJson looks at the first byte that is not a blank to choose between readArray and
 * readLines. Each of those cuts the text into one slice per listen and passes the slice to
 * takeListen, which runs ListenScanner over it. The scanner keeps only listened_at and the artist,
 * release and track names found under track_metadata. parseListenTime is shared by the JSON and
 * CSV paths, and readScrobbles needs the column positions that scrobbleColumns works out from the
 * first CSV row.
 */
#include "import/ListenReader.h"

#include <QDateTime>
#include <QFile>
#include <cctype>
#include <cstring>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <zip.h>

namespace nupia::import {

namespace {

// A JSON scanner for one listen: it checks the whole object's syntax but keeps
// only the four values a listen needs; building a document per listen would
// cost several times the whole import.
class ListenScanner {
public:
    ListenScanner(const char* p, const char* end) : m_p(p), m_end(end) {}

    // False with the reason when the text is no JSON object.
    bool scan(Listen& out, bool& hasTime, QString& reason)
    {
        hasTime = false;
        skipSpace();
        if (!object(1, out, hasTime))
            return reason = m_error, false;
        skipSpace();
        if (m_p != m_end)
            return reason = QStringLiteral("JSON のオブジェクトの後に余計な文字があります。"), false;
        return true;
    }

private:
    // The role a key's value plays. Metadata marks the track_metadata object, so that the name
    // keys are looked for only inside it; None means the value is checked for syntax and then
    // thrown away.
    enum Slot { None, Time, Metadata, Artist, Album, Track };

    // Only the first reason is kept. Every caller up the chain returns false after a failure, so
    // the reason reported is the innermost one, such as a bad escape, and not the outer "object
    // not closed".
    bool fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
    }
    // A backslash makes the loop step over the byte after it, so an escaped quote never ends the
    // string. As a result, every backslash left between from and the closing quote has a byte
    // after it inside that range. A null raw means the value is not needed, and then nothing is
    // copied or unescaped.
    bool string(QByteArray* raw)
    {
        if (m_p >= m_end || *m_p != '"')
            return fail(QStringLiteral("JSON の文字列がありません。"));
        ++m_p;
        const char* from = m_p;
        bool escaped = false;
        while (m_p < m_end && *m_p != '"') {
            if (static_cast<unsigned char>(*m_p) < 0x20)
                return fail(QStringLiteral("JSON の文字列に制御文字がそのまま入っています。"));
            if (*m_p == '\\') {
                escaped = true;
                if (++m_p >= m_end)
                    break;
            }
            ++m_p;
        }
        if (m_p >= m_end)
            return fail(QStringLiteral("JSON の文字列が閉じられていません。"));
        if (raw)
            *raw = escaped ? QByteArray() : QByteArray(from, m_p - from);
        if (raw && escaped) {
            if (!unescape(from, m_p, raw))
                return false;
        }
        ++m_p;
        return true;
    }
    bool unescape(const char* p, const char* end, QByteArray* out)
    {
        QString s;
        auto hex4 = [&](const char* at, char16_t* v) {
            if (end - at < 4)
                return false;
            bool ok = false;
            *v = char16_t(QByteArrayView(at, 4).toUShort(&ok, 16));
            return ok;
        };
        const char* plain = p;
        while (p < end) {
            if (*p != '\\') {
                ++p;
                continue;
            }
            s += QString::fromUtf8(plain, p - plain);
            // p[1] is always in range, because string() only ends a string after the byte that
            // follows each backslash.
            const char e = p[1];
            p += 2;
            switch (e) {
            case '"': s += QLatin1Char('"'); break;
            case '\\': s += QLatin1Char('\\'); break;
            case '/': s += QLatin1Char('/'); break;
            case 'b': s += QLatin1Char('\b'); break;
            case 'f': s += QLatin1Char('\f'); break;
            case 'n': s += QLatin1Char('\n'); break;
            case 'r': s += QLatin1Char('\r'); break;
            case 't': s += QLatin1Char('\t'); break;
            case 'u': {
                char16_t v;
                if (!hex4(p, &v))
                    return fail(QStringLiteral("JSON の \\u の後が16進数4桁ではありません。"));
                s += QChar(v);
                p += 4;
                break;
            }
            default:
                return fail(QStringLiteral("JSON の文字列に使えない \\ があります。"));
            }
            plain = p;
        }
        s += QString::fromUtf8(plain, end - plain);
        *out = s.toUtf8();
        return true;
    }
    bool literal()
    {
        const char* from = m_p;
        while (m_p < m_end && (std::isalnum(static_cast<unsigned char>(*m_p)) || *m_p == '-' || *m_p == '+'
                               || *m_p == '.'))
            ++m_p;
        const QByteArrayView word(from, m_p - from);
        if (word.isEmpty())
            return fail(QStringLiteral("JSON の値がありません。"));
        if (word == "true" || word == "false" || word == "null")
            return true;
        bool ok = false;
        (void)word.toDouble(&ok);
        return ok ? true : fail(QStringLiteral("JSON の値「%1」が読めません。").arg(QString::fromUtf8(word)));
    }
    bool value(int depth, Slot slot, Listen& out, bool& hasTime)
    {
        skipSpace();
        if (m_p >= m_end)
            return fail(QStringLiteral("JSON が途中で切れています。"));
        // Bounds the recursion: each nested object or array adds one to depth, so input nested
        // without limit cannot exhaust the stack.
        if (depth > 64)
            return fail(QStringLiteral("JSON の入れ子が深すぎます。"));
        if (*m_p == '{')
            return object(depth + 1, out, hasTime, slot == Metadata);
        if (*m_p == '[') {
            ++m_p;
            skipSpace();
            if (m_p < m_end && *m_p == ']')
                return ++m_p, true;
            for (;;) {
                // Elements of an array always get the None slot, so a listened_at or name found
                // inside an array never fills the listen.
                if (!value(depth + 1, None, out, hasTime))
                    return false;
                skipSpace();
                if (m_p < m_end && *m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (m_p < m_end && *m_p == ']')
                    return ++m_p, true;
                return fail(QStringLiteral("JSON の配列が閉じられていません。"));
            }
        }
        if (*m_p == '"') {
            // A key that appears twice overwrites the earlier value, and a second listened_at
            // leaves hasTime true.
            QByteArray raw;
            if (!string(slot == None || slot == Metadata ? nullptr : &raw))
                return false;
            switch (slot) {
            case Time:
                if (!parseListenTime(QString::fromUtf8(raw), &out.utc))
                    return fail(QStringLiteral("listened_at「%1」が日時ではありません。").arg(QString::fromUtf8(raw)));
                hasTime = true;
                break;
            case Artist: out.artist = QString::fromUtf8(raw); break;
            case Album: out.album = QString::fromUtf8(raw); break;
            case Track: out.track = QString::fromUtf8(raw); break;
            default: break;
            }
            return true;
        }
        const char* from = m_p;
        if (!literal())
            return false;
        // A bare number is taken as a listened_at too, for example 1700000000 as Unix seconds. A
        // literal in any other slot is only checked.
        if (slot == Time) {
            if (!parseListenTime(QString::fromLatin1(from, m_p - from), &out.utc))
                return fail(QStringLiteral("listened_at「%1」が日時ではありません。")
                                .arg(QString::fromLatin1(from, m_p - from)));
            hasTime = true;
        }
        return true;
    }
    bool object(int depth, Listen& out, bool& hasTime, bool metadata = false)
    {
        if (m_p >= m_end || *m_p != '{')
            return fail(QStringLiteral("JSON のオブジェクトではありません。"));
        ++m_p;
        skipSpace();
        if (m_p < m_end && *m_p == '}')
            return ++m_p, true;
        for (;;) {
            skipSpace();
            QByteArray key;
            if (!string(&key))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return fail(QStringLiteral("JSON の名前の後に「:」がありません。"));
            ++m_p;
            // Depth 1 is the element itself; a nested object is scanned at depth 2 with metadata
            // set only when its key was track_metadata. So in
            // {"track_metadata":{"artist_name":"A"}} the name is kept, while an artist_name at the
            // top level, or in any other object, is ignored.
            Slot slot = None;
            if (depth == 1 && key == "listened_at")
                slot = Time;
            else if (depth == 1 && key == "track_metadata")
                slot = Metadata;
            else if (depth == 2 && metadata && key == "artist_name")
                slot = Artist;
            else if (depth == 2 && metadata && key == "release_name")
                slot = Album;
            else if (depth == 2 && metadata && key == "track_name")
                slot = Track;
            if (!value(depth, slot, out, hasTime))
                return false;
            skipSpace();
            if (m_p < m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            if (m_p < m_end && *m_p == '}')
                return ++m_p, true;
            return fail(QStringLiteral("JSON のオブジェクトが閉じられていません。"));
        }
    }

    const char* m_p;
    const char* m_end;
    QString m_error;
};

// The slice must hold exactly one object and nothing else but blanks. A well-formed object with no
// listened_at is refused with its own reason, and only listens that have a time reach the sink.
void takeListen(const char* from, const char* to, const QString& where, qint64 line, const ListenSink& sink)
{
    Listen listen;
    bool hasTime = false;
    QString reason;
    if (!ListenScanner(from, to).scan(listen, hasTime, reason))
        sink.refuse(where, line, reason);
    else if (!hasTime)
        sink.refuse(where, line, QStringLiteral("listened_at（聴いた日時）がありません。"));
    else
        sink.listen(listen);
}

// Splits a JSON array into its objects without reading it as one document,
// so that a history of millions of listens needs no more memory than itself.
void readArray(QByteArrayView bytes, qsizetype at, const QString& where, const ListenSink& sink,
               const Progress& progress)
{
    const char* s = bytes.data();
    const qsizetype n = bytes.size();
    // Lines are counted from the start of the whole text, so reported line numbers match the file
    // even though scanning begins at the '['.
    qint64 line = 1 + std::count(s, s + at, '\n');
    ++at; // '['
    // Newlines are counted only up to the start of each element, from where the last count
    // stopped. Each byte is therefore counted once, and the line reported is the one on which the
    // element begins.
    qsizetype countedTo = at;
    qint64 listens = 0;
    for (;;) {
        // Blanks and commas are skipped together, in any number, between elements.
        while (at < n && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n' || s[at] == ','))
            ++at;
        if (at >= n)
            throw ImportError{QStringLiteral("%1行目: JSON の配列が「]」で閉じられていません。").arg(line)};
        if (s[at] == ']')
            break;
        line += std::count(s + countedTo, s + at, '\n');
        countedTo = at;
        // The end of this element: its brackets balanced outside strings.
        qsizetype end = at;
        int depth = 0;
        bool inString = false;
        // Finds the element's end by tracking bracket depth outside strings; a backslash inside a
        // string skips the next byte, so \" does not close the string. An object such as {"a":[1]}
        // ends just after its final brace, when depth returns to zero; a bare value ends at the
        // first comma at depth zero.
        for (; end < n; ++end) {
            const char c = s[end];
            if (inString) {
                if (c == '\\')
                    ++end;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth <= 0) {
                    ++end;
                    break;
                }
            } else if (depth == 0 && c == ',') {
                break;
            }
        }
        // Depth still above zero means the text ran out inside an element.
        if (depth > 0)
            throw ImportError{QStringLiteral("%1行目: JSON が途中で切れています。").arg(line)};
        takeListen(s + at, s + end, where, line, sink);
        at = end;
        // Progress is reported every 8192 elements, as the byte position out of the total size.
        if (++listens % 8192 == 0)
            progress.step(at, n);
    }
}

void readLines(QByteArrayView bytes, const QString& where, const ListenSink& sink, const Progress& progress)
{
    const char* s = bytes.data();
    const qsizetype n = bytes.size();
    // Counts from zero and is raised before each line is handled, so the first line is reported as
    // 1; blank lines are counted but skipped.
    qint64 line = 0;
    for (qsizetype at = 0; at < n;) {
        const char* nl = static_cast<const char*>(memchr(s + at, '\n', n - at));
        const qsizetype end = nl ? nl - s : n;
        ++line;
        qsizetype from = at;
        // Only leading blanks are cut here; a trailing '\r' or space is left for the scanner,
        // which skips blanks after the object.
        while (from < end && (s[from] == ' ' || s[from] == '\t' || s[from] == '\r'))
            ++from;
        if (from < end)
            takeListen(s + from, s + end, where, line, sink);
        at = end + 1;
        if (line % 8192 == 0)
            progress.step(at, n);
    }
}

} // namespace

bool parseListenTime(QStringView text, qint64* utc)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // A plain integer is a Unix time. Anything above 100 billion is read as milliseconds, so
    // 1700000000000 becomes 1700000000 seconds; a result of zero or less is refused.
    const qint64 n = t.toLongLong(&ok);
    if (ok) {
        // Milliseconds are told by their size: seconds that large are past
        // the year 5000.
        const qint64 s = n > 100'000'000'000LL ? n / 1000 : n;
        if (s <= 0)
            return false;
        *utc = s;
        return true;
    }
    QDateTime dt = QDateTime::fromString(t.toString(), Qt::ISODate);
    if (!dt.isValid()) {
        // The C locale makes month names such as "Mar" read the same whatever the system locale
        // is.
        const QLocale c = QLocale::c();
        for (const char* format : {"dd MMM yyyy HH:mm", "d MMM yyyy HH:mm", "dd MMM yyyy, HH:mm", "d MMM yyyy, HH:mm",
                                   "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm"}) {
            dt = c.toDateTime(t.toString(), QString::fromLatin1(format));
            if (dt.isValid())
                break;
        }
    }
    if (!dt.isValid())
        return false;
    // A time written with a zone or 'Z' keeps its offset; only one without a zone is taken as UTC.
    // The result must fall after 1970 to be accepted.
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC); // what the exports write without a zone
    *utc = dt.toSecsSinceEpoch();
    return *utc > 0;
}

void readListensJson(QByteArrayView bytes, const QString& where, const ListenSink& sink, const Progress& progress)
{
    // Skips a UTF-8 byte order mark and leading blanks; a '[' then means a single array, and
    // anything else means one listen per line.
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && QByteArrayView(" \t\r\n").contains(bytes[at]))
        ++at;
    if (at < bytes.size() && bytes[at] == '[')
        readArray(bytes, at, where, sink, progress);
    else
        readLines(bytes.sliced(at), where, sink, progress);
}

void readListensZip(const QString& path, const ListenSink& sink, const Progress& progress)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        throw ImportError{QStringLiteral("zip ファイルとして読めません。")};
    // Discards the archive on every way out of the function, including the throws below.
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{archive};
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    QList<QPair<QString, zip_uint64_t>> files;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        // Entry names are matched case-insensitively, so LISTENS.JSON is taken as well.
        if (name.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            files.append({name, zip_uint64_t(i)});
    }
    // An export holds its listens under listens/, beside files of other
    // kinds (the user, feedback); a zip of only listens has them anywhere.
    const bool underListens = std::any_of(files.cbegin(), files.cend(), [](const auto& f) {
        return f.first.startsWith(QLatin1String("listens/"));
    });
    if (underListens)
        files.removeIf([](const auto& f) { return !f.first.startsWith(QLatin1String("listens/")); });
    // Sorting by name makes the files, and so the listens, arrive in a fixed order whatever the
    // order inside the archive.
    std::sort(files.begin(), files.end());
    if (files.isEmpty())
        throw ImportError{QStringLiteral("zip ファイルの中に JSON のファイルがありません。")};
    qint64 done = 0;
    for (const auto& [name, index] : files) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw ImportError{QStringLiteral("zip の中の %1 が読めません。").arg(name)};
        // Entries over 2^31 bytes are refused before the whole entry is read into one buffer.
        if (st.size > (zip_uint64_t(1) << 31))
            throw ImportError{QStringLiteral("zip の中の %1 が大きすぎます。").arg(name)};
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        const zip_int64_t got = file ? zip_fread(file, data.data(), st.size) : -1;
        if (file)
            zip_fclose(file);
        // A short read, or an entry that could not be opened (got is -1), refuses the whole
        // import.
        if (got != zip_int64_t(st.size))
            throw ImportError{QStringLiteral("zip の中の %1 が読めません（壊れているか暗号化されています）。").arg(name)};
        // Each file is scanned with an empty Progress and named by its entry name; overall
        // progress moves on by one file at a time instead.
        readListensJson(data, name, sink, {});
        progress.step(++done, files.size());
    }
}

ScrobbleColumns scrobbleColumns(const QStringList& first)
{
    ScrobbleColumns c;
    // Headers are trimmed and lowercased. Each column takes the first role whose names it matches
    // and whose position is still unset, so a second "artist" column is ignored. For example,
    // "Artist,Album,Track,Date" gives the positions 0, 1, 2 and 3 with a header.
    for (int i = 0; i < first.size(); ++i) {
        const QString h = first[i].trimmed().toLower();
        if (c.artist < 0 && (h == QLatin1String("artist") || h == QLatin1String("artist_name")
                             || h == QLatin1String("artist name")))
            c.artist = i;
        else if (c.album < 0 && (h == QLatin1String("album") || h == QLatin1String("album_name")
                                 || h == QLatin1String("album name") || h == QLatin1String("release_name")))
            c.album = i;
        else if (c.track < 0 && (h == QLatin1String("track") || h == QLatin1String("track_name")
                                 || h == QLatin1String("track name") || h == QLatin1String("title")
                                 || h == QLatin1String("song") || h == QLatin1String("name")))
            c.track = i;
        else if (c.time < 0 && (h == QLatin1String("uts") || h == QLatin1String("utc_time") || h == QLatin1String("time")
                                || h == QLatin1String("timestamp") || h == QLatin1String("date")
                                || h == QLatin1String("played_at") || h == QLatin1String("listened_at")
                                || h == QLatin1String("scrobble time")))
            c.time = i;
    }
    if (c.artist >= 0 && c.album >= 0 && c.track >= 0 && c.time >= 0) {
        c.header = true;
        return c;
    }
    qint64 utc = 0;
    // With no full header, the first row is taken as data in the order artist, album, track, time
    // if its fourth cell reads as a time.
    if (first.size() >= 4 && parseListenTime(first[3], &utc))
        return {0, 1, 2, 3, false};
    return {};
}

void readScrobbles(QStringView text, const ScrobbleColumns& columns, const ListenSink& sink,
                   const Progress& progress)
{
    // The row must reach the highest column used, for example 4 cells when time is column 3.
    const int needed = std::max({columns.artist, columns.album, columns.track, columns.time}) + 1;
    bool header = columns.header;
    qint64 records = 0;
    readCsv(text, [&](CsvRecord& r) {
        // Only the first record is skipped, and only when scrobbleColumns found a header in it.
        if (header) {
            header = false;
            return true;
        }
        if (++records % 8192 == 0)
            progress.step(records, 0);
        if (r.cells.size() < needed) {
            sink.refuse({}, r.line, QStringLiteral("列が足りません（%1列、%2列必要）。").arg(r.cells.size()).arg(needed));
            return true;
        }
        Listen listen;
        // The time is checked before any name is copied, so a refused row leaves nothing behind in
        // the sink.
        if (!parseListenTime(r.cells[columns.time], &listen.utc)) {
            sink.refuse({}, r.line, QStringLiteral("日時「%1」が読めません。").arg(r.cells[columns.time].left(40)));
            return true;
        }
        listen.artist = r.cells[columns.artist];
        listen.album = r.cells[columns.album];
        listen.track = r.cells[columns.track];
        sink.listen(listen);
        return true;
    });
}

} // namespace nupia::import
