#include "import/music/FileName.h"

#include "import/LegacyText.h"
#include "import/music/TagText.h"

namespace nupia::import::music::names {

namespace {

bool isRaw(QChar c)
{
    return c.unicode() >= text::RawBase && c.unicode() < text::RawBase + 0x80;
}

} // namespace

QString fromBytes(const QByteArray& name)
{
    if (name.isValidUtf8())
        return QString::fromUtf8(name);
    return text::markRaw(name.constData(), name.size());
}

QByteArray toBytes(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0; // the start of the characters not yet written
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isRaw(path[i]))
            continue;
        bytes += QStringView(path).sliced(run, i - run).toUtf8();
        if (i < path.size())
            bytes += char(0x80 + (path[i].unicode() - text::RawBase));
        run = i + 1;
    }
    return bytes;
}

QString shown(const QString& path)
{
    if (!text::hasRaw(path))
        return path;
    // Each run of kept bytes is a name's part of another encoding; the
    // choice is made once for all of them.
    QList<std::pair<qsizetype, QByteArray>> runs;
    legacy::Evidence evidence;
    for (qsizetype i = 0; i < path.size();) {
        if (!isRaw(path[i])) {
            ++i;
            continue;
        }
        const qsizetype from = i;
        QByteArray bytes;
        // ASCII between kept bytes belongs to the run: a Shift_JIS character's second byte may be one.
        while (i < path.size() && (isRaw(path[i]) || (path[i].unicode() < 0x80 && path[i] != u'/'))) {
            bytes += isRaw(path[i]) ? char(0x80 + (path[i].unicode() - text::RawBase)) : char(path[i].unicode());
            ++i;
        }
        evidence.add(bytes);
        runs.append({from, bytes});
    }
    const bool sjis = legacy::choose(evidence) == legacy::Choice::ShiftJis;
    QString out;
    qsizetype at = 0;
    for (const auto& [from, bytes] : std::as_const(runs)) {
        out += QStringView(path).sliced(at, from - at);
        QString read;
        if (!sjis || !legacy::shiftJis(bytes, &read))
            read = legacy::latin1(bytes);
        out += read;
        at = from + bytes.size();
    }
    out += QStringView(path).sliced(at);
    return out;
}

} // namespace nupia::import::music::names
