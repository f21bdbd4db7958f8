#include "import/ListenReader.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <vector>

namespace nupia::import {

namespace {

QString timeName(ListenFormat format)
{
    switch (format) {
    case ListenFormat::SpotifyExtended: return QStringLiteral("ts");
    case ListenFormat::SpotifyAccount: return QStringLiteral("endTime");
    case ListenFormat::YouTube: return QStringLiteral("time");
    case ListenFormat::ListenBrainz: break;
    }
    return QStringLiteral("listened_at");
}

// The days since 1970 of a date of the Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + doe - 719468;
}

// "2024-03-01T01:00:00Z" and "2024-03-01 01:00", as Spotify writes its
// times, read by hand: QDateTime would take longer than the rest of the
// listen. Anything else (another layout, a day that does not exist) is
// left to the general reader.
bool fixedTime(QByteArrayView t, qint64* utc)
{
    const bool extended = t.size() == 20 && t[10] == 'T' && t[13] == ':' && t[16] == ':' && t[19] == 'Z';
    const bool account = t.size() == 16 && t[10] == ' ' && t[13] == ':';
    if ((!extended && !account) || t[4] != '-' || t[7] != '-')
        return false;
    const auto number = [&](int at, int n, int* v) {
        *v = 0;
        for (int i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            *v = *v * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s = 0;
    if (!number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d) || !number(11, 2, &h) || !number(14, 2, &mi)
        || (extended && !number(17, 2, &s)))
        return false;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59
        || s > 59)
        return false;
    *utc = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// A text into `to`, in its own buffer when it has one: most names are
// ASCII, and a new string per value would cost an allocation each.
void assign(QString& to, QByteArrayView raw)
{
    bool ascii = true;
    for (const char c : raw)
        ascii &= static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        to = QString::fromUtf8(raw);
        return;
    }
    to.resize(raw.size());
    char16_t* d = reinterpret_cast<char16_t*>(to.data());
    for (qsizetype i = 0; i < raw.size(); ++i)
        d[i] = static_cast<unsigned char>(raw[i]);
}

// A listen made ready for the next element, its texts' buffers kept.
void reuse(Listen& l)
{
    l.utc = 0;
    l.msPlayed = -1;
    l.notMusic = false;
    l.musicHeader = false;
    for (QString* s : {&l.artist, &l.album, &l.track})
        if (s->isDetached())
            s->resize(0);
        else
            *s = QString();
}

// A JSON scanner for one listen: it checks the whole object's syntax but keeps
// only the four values a listen needs; building a document per listen would
// cost several times the whole import.
class ListenScanner {
public:
    ListenScanner(const char* p, const char* end, ListenFormat format) : m_p(p), m_end(end), m_format(format) {}

    // One object from the start of the text: the place after it, or null
    // when it is no whole JSON object there.
    const char* prefix(Listen& out, bool& hasTime)
    {
        hasTime = false;
        return object(1, out, hasTime) ? m_p : nullptr;
    }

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
    enum Slot { None, Time, Metadata, Artist, Album, Track, Played, NotMusic, Header, Subtitles };

    // The names of the values a listen needs, per format. Spotify's rows are
    // flat; a podcast or audiobook row is told by any of its own values set.
    template<size_t N>
    static bool is(QByteArrayView key, const char (&name)[N])
    {
        return key.size() == qsizetype(N - 1) && memcmp(key.data(), name, N - 1) == 0;
    }
    template<size_t N>
    static bool starts(QByteArrayView key, const char (&prefix)[N])
    {
        return key.size() >= qsizetype(N - 1) && memcmp(key.data(), prefix, N - 1) == 0;
    }
    Slot slotOf(int depth, bool metadata, QByteArrayView key) const
    {
        switch (m_format) {
        case ListenFormat::ListenBrainz:
            if (depth == 1)
                return is(key, "listened_at") ? Time : is(key, "track_metadata") ? Metadata : None;
            if (depth == 2 && metadata)
                return is(key, "artist_name")    ? Artist
                    : is(key, "release_name") ? Album
                    : is(key, "track_name")   ? Track
                                            : None;
            return None;
        case ListenFormat::SpotifyExtended:
            if (depth != 1)
                return None;
            if (is(key, "ts"))
                return Time;
            if (is(key, "ms_played"))
                return Played;
            if (is(key, "master_metadata_track_name"))
                return Track;
            if (is(key, "master_metadata_album_artist_name"))
                return Artist;
            if (is(key, "master_metadata_album_album_name"))
                return Album;
            if (starts(key, "episode_") || starts(key, "audiobook_") || is(key, "spotify_episode_uri"))
                return NotMusic;
            return None;
        case ListenFormat::SpotifyAccount:
            if (depth != 1)
                return None;
            return is(key, "endTime")      ? Time
                : is(key, "artistName") ? Artist
                : is(key, "trackName")  ? Track
                : is(key, "msPlayed")   ? Played
                                      : None;
        case ListenFormat::YouTube:
            // The channel is the first of the subtitles: an artist's
            // channel of YouTube Music.
            if (depth == 1)
                return is(key, "time")        ? Time
                    : is(key, "title")     ? Track
                    : is(key, "header")    ? Header
                    : is(key, "subtitles") ? Subtitles
                                           : None;
            if (depth == 3 && metadata && is(key, "name"))
                return Artist;
            return None;
        }
        return None;
    }
    bool time(QByteArrayView raw, Listen& out)
    {
        if (fixedTime(raw, &out.utc))
            return true;
        if (m_format == ListenFormat::SpotifyAccount) {
            QDateTime dt = QDateTime::fromString(QString::fromLatin1(raw.data(), raw.size()), QStringLiteral("yyyy-MM-dd HH:mm"));
            if (dt.isValid()) {
                dt.setTimeZone(QTimeZone::utc());
                out.utc = dt.toSecsSinceEpoch();
                return true;
            }
        }
        return parseListenTime(QString::fromUtf8(raw.data(), raw.size()), &out.utc);
    }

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
    // Whether none of eight bytes ends a string's plain run: a quote, a
    // backslash, a control character (the usual tests for a zero byte,
    // on the bytes as they are and xor'ed with '"' and '\\').
    static bool plain8(const char* p)
    {
        constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        quint64 v;
        memcpy(&v, p, 8);
        const quint64 quote = v ^ (ones * '"'), backslash = v ^ (ones * '\\');
        const quint64 hit = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((v - ones * 0x20) & ~v);
        return (hit & highs) == 0;
    }
    // A string's text into `raw` (when asked for): a view of the bytes, or
    // of m_unescaped when it holds escapes. Valid until the next string.
    bool string(QByteArrayView* raw)
    {
        if (m_p >= m_end || *m_p != '"')
            return fail(QStringLiteral("JSON の文字列がありません。"));
        ++m_p;
        const char* from = m_p;
        bool escaped = false;
        for (;;) {
            // Plain characters eight at a time, then one by one: most
            // strings have nothing else.
            while (m_end - m_p >= 8 && plain8(m_p))
                m_p += 8;
            while (m_p < m_end && static_cast<unsigned char>(*m_p) >= 0x20 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            if (m_p >= m_end || *m_p == '"')
                break;
            if (static_cast<unsigned char>(*m_p) < 0x20)
                return fail(QStringLiteral("JSON の文字列に制御文字がそのまま入っています。"));
            escaped = true; // a backslash: it and the character after it
            if (++m_p >= m_end)
                break;
            ++m_p;
        }
        if (m_p >= m_end)
            return fail(QStringLiteral("JSON の文字列が閉じられていません。"));
        if (raw) {
            if (!escaped) {
                *raw = QByteArrayView(from, m_p - from);
            } else {
                if (!unescape(from, m_p, &m_unescaped))
                    return false;
                *raw = m_unescaped;
            }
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
    // A JSON number: -? int frac? exp?
    static bool isNumber(QByteArrayView w)
    {
        const char* p = w.data();
        const char* end = p + w.size();
        const auto digits = [&] {
            const char* from = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            return p > from;
        };
        if (p < end && *p == '-')
            ++p;
        if (p < end && *p == '0')
            ++p;
        else if (!digits())
            return false;
        if (p < end && *p == '.' && (++p, !digits()))
            return false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return false;
        }
        return p == end;
    }
    bool literal()
    {
        const char* from = m_p;
        const auto wordChar = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+'
                || c == '.';
        };
        while (m_p < m_end && wordChar(*m_p))
            ++m_p;
        const QByteArrayView word(from, m_p - from);
        if (word.isEmpty())
            return fail(QStringLiteral("JSON の値がありません。"));
        if (is(word, "true") || is(word, "false") || is(word, "null") || isNumber(word))
            return true;
        bool ok = false;
        (void)word.toDouble(&ok); // what else a reader of numbers takes: Infinity, NaN, 0x1p3, 01
        return ok ? true : fail(QStringLiteral("JSON の値「%1」が読めません。").arg(cutForScreen(QString::fromUtf8(word), 40)));
    }
    bool value(int depth, Slot slot, Listen& out, bool& hasTime)
    {
        skipSpace();
        if (m_p >= m_end)
            return fail(QStringLiteral("JSON が途中で切れています。"));
        if (depth > 64)
            return fail(QStringLiteral("JSON の入れ子が深すぎます。"));
        if (*m_p == '{')
            return object(depth + 1, out, hasTime, slot == Metadata || slot == Subtitles);
        if (*m_p == '[') {
            ++m_p;
            skipSpace();
            if (m_p < m_end && *m_p == ']')
                return ++m_p, true;
            for (;;) {
                if (!value(depth + 1, slot == Subtitles ? Subtitles : None, out, hasTime))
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
            QByteArrayView raw;
            if (!string(slot == None || slot == Metadata || slot == Subtitles ? nullptr : &raw))
                return false;
            switch (slot) {
            case Time:
                if (!time(raw, out))
                    return fail(QStringLiteral("%1「%2」が日時ではありません。")
                                    .arg(timeName(m_format), cutForScreen(QString::fromUtf8(raw), 40)));
                hasTime = true;
                break;
            case NotMusic:
                out.notMusic = out.notMusic || !raw.isEmpty();
                break;
            case Header:
                out.musicHeader = raw == QByteArrayView("YouTube Music");
                break;
            case Artist:
                if (m_format != ListenFormat::YouTube || out.artist.isEmpty())
                    assign(out.artist, raw);
                break;
            case Album: assign(out.album, raw); break;
            case Track: assign(out.track, raw); break;
            default: break;
            }
            return true;
        }
        const char* from = m_p;
        if (!literal())
            return false;
        const QByteArrayView word(from, m_p - from);
        if (slot == Time && m_format == ListenFormat::ListenBrainz) {
            if (!parseListenTime(QString::fromLatin1(word), &out.utc))
                return fail(QStringLiteral("%1「%2」が日時ではありません。")
                                .arg(timeName(m_format), cutForScreen(QString::fromLatin1(word), 40)));
            hasTime = true;
        } else if (slot == Time && !is(word, "null")) {
            return fail(QStringLiteral("%1「%2」が日時ではありません。")
                            .arg(timeName(m_format), cutForScreen(QString::fromLatin1(word), 40)));
        } else if (slot == Played && !is(word, "null")) {
            bool ok = false;
            out.msPlayed = word.size() < 18 ? word.toLongLong(&ok) : 0; // a whole number, as written
            if (!ok)
                out.msPlayed = qint64(word.toDouble(&ok));
            if (!ok || out.msPlayed < 0)
                return fail(QStringLiteral("再生時間「%1」が数ではありません。").arg(cutForScreen(QString::fromLatin1(word), 40)));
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
            QByteArrayView key;
            if (!string(&key))
                return false;
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return fail(QStringLiteral("JSON の名前の後に「:」がありません。"));
            ++m_p;
            const Slot slot = slotOf(depth, metadata, key);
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
    ListenFormat m_format;
    QString m_error;
    QByteArray m_unescaped;
};

void deliver(Listen& listen, bool hasTime, ListenFormat format, const QString& where, qint64 line, const ListenSink& sink)
{
    if (!hasTime)
        sink.refuse(where, line, QStringLiteral("%1（聴いた日時）がありません。").arg(timeName(format)));
    else
        sink.listen(listen, where, line);
}

void takeListen(const char* from, const char* to, ListenFormat format, const QString& where, qint64 line,
                const ListenSink& sink)
{
    Listen listen;
    bool hasTime = false;
    QString reason;
    if (!ListenScanner(from, to, format).scan(listen, hasTime, reason))
        sink.refuse(where, line, reason);
    else
        deliver(listen, hasTime, format, where, line, sink);
}

QString tooLong()
{
    return QStringLiteral("1件の視聴が長すぎます（%1 MB まで）。").arg(LongestListen >> 20);
}

// The bytes of a source in a window that moves on: what is behind the
// current listen is dropped, so a history of any size needs no more memory
// than a piece and its longest listen. Lines are counted as bytes are passed.
class Window {
public:
    // The buffer of the thread's last window is taken over, so that a
    // folder of many files is read without new pages for each.
    Window(ByteSource& in, qint64 size, const Progress& progress) : m_in(in), m_size(size), m_progress(progress)
    {
        m_buf.swap(spare());
    }
    ~Window()
    {
        if (spare().empty() && m_buf.size() <= size_t(2 * Piece))
            m_buf.swap(spare());
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const char* data() const { return m_buf.data(); }
    qsizetype size() const { return m_used; }
    bool atEnd() const { return m_eof; }
    qint64 line() const { return m_line; }

    // Reads another piece, dropping everything before `keep`; positions
    // inside the window move back by what was dropped (returned). The bytes
    // kept move to the front of one buffer that only grows for a listen
    // longer than a piece: a new buffer per piece would cost its pages'
    // faults again and again.
    qsizetype more(qsizetype keep)
    {
        m_progress.step(m_read, m_size);
        if (keep > 0) {
            memmove(m_buf.data(), m_buf.data() + keep, size_t(m_used - keep));
            m_used -= keep;
        }
        if (m_buf.size() < size_t(m_used + Piece))
            m_buf.resize(size_t(m_used + Piece));
        const qint64 got = m_in.read(m_buf.data() + m_used, Piece);
        m_used += qsizetype(got);
        m_read += got;
        if (got == 0)
            m_eof = true;
        return keep;
    }
    // Passes the bytes [from, to), counting their line breaks eight bytes
    // at a time: a pretty-printed history has one every few dozen bytes.
    void pass(qsizetype from, qsizetype to)
    {
        const char* p = m_buf.data() + from;
        const char* end = m_buf.data() + to;
        constexpr quint64 ones = 0x0101010101010101ULL, lows = 0x7F7F7F7F7F7F7F7FULL;
        for (; end - p >= 8; p += 8) {
            quint64 v;
            memcpy(&v, p, 8);
            const quint64 x = v ^ (ones * '\n'); // a zero byte where a line break was
            const quint64 zeros = ~(((x & lows) + lows) | x | lows) >> 7; // 1 in each byte that was a line break
            m_line += qint64((zeros * ones) >> 56);                          // their sum, in the top byte
        }
        for (; p < end; ++p)
            m_line += *p == '\n';
    }

private:
    static std::vector<char>& spare()
    {
        static thread_local std::vector<char> buffer;
        return buffer;
    }
    static constexpr qsizetype Piece = 1 << 20;
    ByteSource& m_in;
    qint64 m_size;
    const Progress& m_progress;
    std::vector<char> m_buf;
    qsizetype m_used = 0;
    qint64 m_read = 0;
    qint64 m_line = 1;
    bool m_eof = false;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void readLines(Window& w, qsizetype at, qint64 line, ListenFormat format, const QString& where, const ListenSink& sink)
{
    for (;;) {
        const char* s = w.data();
        const char* nl = at < w.size() ? static_cast<const char*>(memchr(s + at, '\n', size_t(w.size() - at))) : nullptr;
        if (!nl && !w.atEnd()) {
            if (w.size() - at > LongestListen) {
                // Passed without being kept: the rest of the line in pieces.
                for (;;) {
                    at = w.size();
                    at -= w.more(at);
                    if (w.atEnd())
                        break;
                    const char* s2 = w.data();
                    const char* n2 = static_cast<const char*>(memchr(s2 + at, '\n', size_t(w.size() - at)));
                    if (n2) {
                        at = n2 - s2 + 1;
                        break;
                    }
                }
                sink.refuse(where, line++, tooLong());
                continue;
            }
            at -= w.more(at);
            continue;
        }
        const qsizetype end = nl ? nl - s : w.size();
        qsizetype from = at;
        while (from < end && isBlank(s[from]))
            ++from;
        qsizetype to = end;
        while (to > from && isBlank(s[to - 1]))
            --to;
        if (from < to) {
            if (to - from > LongestListen)
                sink.refuse(where, line, tooLong());
            else
                takeListen(s + from, s + to, format, where, line, sink);
        }
        ++line;
        if (!nl)
            return;
        at = end + 1;
    }
}

// Splits a JSON array into its elements without reading it as one document.
void readArray(Window& w, qsizetype at, ListenFormat format, const QString& where, const ListenSink& sink)
{
    ++at; // '['
    Listen listen;
    for (;;) {
        // To the next element.
        for (;;) {
            const qsizetype from = at;
            while (at < w.size() && (isBlank(w.data()[at]) || w.data()[at] == ','))
                ++at;
            w.pass(from, at);
            if (at < w.size() || w.atEnd())
                break;
            at -= w.more(at);
        }
        if (at >= w.size())
            throw ImportError{QStringLiteral("%1行目: JSON の配列が「]」で閉じられていません。").arg(w.line())};
        if (w.data()[at] == ']')
            return;
        const qint64 line = w.line();
        // Most elements are whole in the window and well formed: read in one
        // pass. Any other (cut by the window's end, faulty, followed by more
        // than a comma) is taken the long way below, which finds its end.
        if (w.data()[at] == '{') {
            const char* from = w.data() + at;
            const char* stop = from + std::min<qsizetype>(w.size() - at, LongestListen);
            reuse(listen);
            bool hasTime = false;
            if (const char* after = ListenScanner(from, stop, format).prefix(listen, hasTime)) {
                const char* next = after;
                while (next < stop && isBlank(*next))
                    ++next;
                if (next < stop && (*next == ',' || *next == ']')) {
                    deliver(listen, hasTime, format, where, line, sink);
                    const qsizetype end = after - w.data();
                    w.pass(at, end);
                    at = end;
                    continue;
                }
            }
        }
        // The end of this element: its brackets balanced outside strings.
        qsizetype end = at;
        qint64 depth = 0;
        bool inString = false, escaped = false, done = false, dropped = false;
        while (!done) {
            if (end >= w.size()) {
                if (w.atEnd())
                    throw ImportError{QStringLiteral("%1行目: JSON が途中で切れています。").arg(line)};
                if (end - at > LongestListen) {
                    // Too long to keep: passed on in pieces.
                    w.pass(at, end);
                    at = end;
                    dropped = true;
                }
                const qsizetype back = w.more(at);
                at -= back;
                end -= back;
                continue;
            }
            const char c = w.data()[end];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break; // the array's own end after a bare value
                if (--depth == 0)
                    done = true;
            } else if (depth == 0 && c == ',') {
                break;
            }
            ++end;
        }
        if (end == at && !dropped)
            ++end; // a bracket that closes nothing
        if (dropped || end - at > LongestListen)
            sink.refuse(where, line, tooLong());
        else
            takeListen(w.data() + at, w.data() + end, format, where, line, sink);
        w.pass(at, end);
        at = end;
    }
}

} // namespace

void readListensJson(ByteSource& in, qint64 size, const QString& where, const ListenSink& sink,
                     const Progress& progress, ListenFormat format)
{
    Window w(in, size, progress);
    w.more(0);
    const qsizetype mark = w.size() >= 3 && memcmp(w.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    qsizetype at = mark;
    for (;;) {
        while (at < w.size() && isBlank(w.data()[at]))
            ++at;
        if (at < w.size() || w.atEnd())
            break;
        w.pass(0, at); // blanks only so far: counted, not kept
        at -= w.more(at);
    }
    w.pass(0, at);
    if (at < w.size() && w.data()[at] == '[')
        readArray(w, at, format, where, sink);
    else
        readLines(w, at, w.line(), format, where, sink);
}

} // namespace nupia::import
