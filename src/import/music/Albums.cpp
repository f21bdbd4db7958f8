#include "import/music/Albums.h"

#include "db/DateText.h"
#include "import/music/TagText.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace nupia::import::music {

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

bool sameArtist(const std::vector<FileTags>& files)
{
    return std::all_of(files.begin(), files.end(), [&](const FileTags& f) { return f.artist == files.front().artist; });
}

bool compilation(const std::vector<FileTags>& files)
{
    return std::any_of(files.begin(), files.end(), [](const FileTags& f) { return f.compilation; });
}

// Discs in folders of their own without disc tags ("CD1", "Disc 2"): a track
// number met twice in several folders tells them; a disc a folder, in the
// folders' name order.
void discsFromFolders(std::vector<FileTags>& files)
{
    if (std::any_of(files.begin(), files.end(), [](const FileTags& f) { return f.disc > 0; }))
        return;
    QStringList folders;
    QSet<int> numbers;
    bool repeated = false;
    for (const FileTags& f : files) {
        const QString folder = folderOf(f.path);
        if (!folders.contains(folder))
            folders.append(folder);
        repeated = repeated || (f.track > 0 && numbers.contains(f.track));
        numbers.insert(f.track);
    }
    if (!repeated || folders.size() < 2)
        return;
    QCollator byName;
    byName.setNumericMode(true); // "Disc 2" before "Disc 10"
    std::sort(folders.begin(), folders.end(), byName);
    for (FileTags& f : files)
        f.disc = int(folders.indexOf(folderOf(f.path))) + 1;
}

QStringList texts(const FileTags& f)
{
    return {f.album, f.albumArtist, f.artist, f.title, f.albumArtistSort, f.artistSort, f.genre, f.label, f.media};
}

void decodeAll(FileTags& f, TagEncoding e)
{
    for (QString* s : {&f.album, &f.albumArtist, &f.artist, &f.title, &f.albumArtistSort, &f.artistSort, &f.genre,
                       &f.date, &f.label, &f.media})
        *s = text::decode(*s, e);
}

QString firstOf(const std::vector<FileTags>& files, QString FileTags::*field)
{
    for (const FileTags& f : files)
        if (!(f.*field).isEmpty())
            return f.*field;
    return {};
}

// Into the group of `key`, a new one at the end for a key not met before.
void addTo(std::vector<std::vector<FileTags>>& groups, QHash<QString, size_t>& byKey, const QString& key, FileTags f)
{
    const auto it = byKey.constFind(key);
    if (it != byKey.constEnd())
        return groups[*it].push_back(std::move(f));
    byKey.insert(key, groups.size());
    groups.emplace_back().push_back(std::move(f));
}

int digits(int n)
{
    return int(QString::number(qMax(n, 0)).size());
}

} // namespace

std::vector<std::vector<FileTags>> groupFiles(std::vector<FileTags> files)
{
    // A file without the album artist that the album's other files in its
    // folder share (a bonus track tagged apart) goes with them.
    QHash<QString, QString> albumArtistIn; // album and folder -> the one album artist tagged there
    const QString several = QStringLiteral("\n");
    for (const FileTags& f : files) {
        if (f.album.isEmpty() || f.albumArtist.isEmpty())
            continue;
        QString& artist = albumArtistIn[f.album + u'\n' + folderOf(f.path)];
        artist = artist.isEmpty() || artist == f.albumArtist ? f.albumArtist : several;
    }
    std::vector<std::vector<FileTags>> groups;
    QHash<QString, size_t> byKey;
    for (FileTags& f : files) {
        QString key;
        if (f.album.isEmpty()) {
            key = QStringLiteral("folder\n") + folderOf(f.path);
            f.album = QFileInfo(folderOf(f.path)).fileName();
        } else {
            QString albumArtist = f.albumArtist;
            if (albumArtist.isEmpty())
                albumArtist = albumArtistIn.value(f.album + u'\n' + folderOf(f.path));
            key = QStringLiteral("album\n") + f.album + u'\n' + (albumArtist == several ? QString() : albumArtist);
        }
        addTo(groups, byKey, key, std::move(f));
    }
    // Without an album artist and with differing track artists, one title may
    // be several albums ("Greatest Hits" of two artists): one per folder then.
    std::vector<std::vector<FileTags>> albums;
    for (auto& g : groups) {
        if (!g.front().albumArtist.isEmpty() || sameArtist(g) || compilation(g)) {
            albums.push_back(std::move(g));
            continue;
        }
        QHash<QString, size_t> byFolder;
        for (FileTags& f : g) {
            const QString folder = folderOf(f.path); // before f is moved
            addTo(albums, byFolder, folder, std::move(f));
        }
    }
    return albums;
}

TagEncoding chooseFor(const std::vector<FileTags>& files, bool* ambiguous)
{
    QStringList all;
    for (const FileTags& f : files)
        all += texts(f);
    return text::choose(all, ambiguous);
}

QString releaseText(const QString& date)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})(?:[-/.](\\d{1,2})(?:[-/.](\\d{1,2}))?)?(?:[T ].*)?$"));
    const QString d = date.trimmed();
    const auto m = form.match(d);
    if (!m.hasMatch())
        return d;
    const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
    if (!m.captured(3).isEmpty()) {
        const QString text = db::dates::longDate(QDate(year, month, day));
        return text.isEmpty() ? d : text;
    }
    if (!m.captured(2).isEmpty())
        return month >= 1 && month <= 12 ? QStringLiteral("%1年%2月").arg(year).arg(month) : d;
    return QStringLiteral("%1年").arg(year);
}

MusicAlbum buildAlbum(std::vector<FileTags> files, TagEncoding encoding)
{
    MusicAlbum a;
    a.encoding = encoding;
    a.files = files;
    for (FileTags& f : files)
        decodeAll(f, encoding);
    discsFromFolders(files);
    std::stable_sort(files.begin(), files.end(), [](const FileTags& x, const FileTags& y) {
        const int dx = qMax(x.disc, 1), dy = qMax(y.disc, 1);
        if (dx != dy)
            return dx < dy;
        const unsigned tx = x.track > 0 ? unsigned(x.track) : ~0u, ty = y.track > 0 ? unsigned(y.track) : ~0u;
        if (tx != ty)
            return tx < ty;
        return x.path < y.path;
    });
    a.title = files.front().album;
    a.artist = firstOf(files, &FileTags::albumArtist);
    if (a.artist.isEmpty())
        a.artist = sameArtist(files) ? files.front().artist : QStringLiteral("Various Artists");
    QString reading = firstOf(files, &FileTags::albumArtistSort);
    for (const FileTags& f : files)
        if (reading.isEmpty() && f.artist == a.artist)
            reading = f.artistSort;
    a.artistReading = text::halfWidthKana(reading);
    a.genre = firstOf(files, &FileTags::genre);
    a.label = firstOf(files, &FileTags::label);
    a.released = releaseText(firstOf(files, &FileTags::date));
    a.media = firstOf(files, &FileTags::media);
    if (a.media.isEmpty())
        a.media = QStringLiteral("CD");

    int lastDisc = 1, mostTracks = 0, discs = 0;
    QHash<int, int> perDisc;
    for (const FileTags& f : files) {
        const int n = ++perDisc[qMax(f.disc, 1)];
        mostTracks = qMax(mostTracks, qMax(n, f.track));
        lastDisc = qMax(lastDisc, f.disc);
    }
    discs = int(perDisc.size());
    const int width = qMax(2, digits(mostTracks));
    perDisc.clear();
    for (const FileTags& f : files) {
        const int disc = qMax(f.disc, 1);
        const int position = ++perDisc[disc];
        const int number = f.track > 0 ? f.track : position;
        MusicTrack t;
        t.order = QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
        if (discs > 1)
            t.order = QStringLiteral("%1-").arg(disc, digits(lastDisc), 10, QLatin1Char('0')) + t.order;
        t.title = f.title.isEmpty() ? QFileInfo(f.path).completeBaseName() : f.title;
        if (!f.artist.isEmpty() && f.artist != a.artist)
            t.comment = f.artist;
        t.path = f.path;
        a.tracks.push_back(std::move(t));
        if (!a.sources.contains(f.path))
            a.sources.append(f.path);
    }
    a.trackCount = qint64(a.tracks.size());
    return a;
}

QString MusicAlbum::sample(TagEncoding as) const
{
    QStringList shown;
    for (const FileTags& f : files)
        for (const QString& s : texts(f))
            if (shown.size() < 3 && text::hasRaw(s) && !shown.contains(s))
                shown.append(s);
    if (shown.isEmpty())
        return title;
    for (QString& s : shown)
        s = text::decode(s, as);
    return shown.join(QStringLiteral(" / "));
}

void redecode(MusicAlbum& album, TagEncoding encoding)
{
    MusicAlbum again = buildAlbum(std::move(album.files), encoding);
    again.encodingChosen = album.encodingChosen;
    again.fromCue = album.fromCue;
    again.sources = album.sources;
    album = std::move(again);
}

QString encodingName(TagEncoding encoding)
{
    switch (encoding) {
    case TagEncoding::Latin1:
        return QStringLiteral("Latin-1");
    case TagEncoding::ShiftJis:
        return QStringLiteral("Shift_JIS");
    default:
        return QStringLiteral("Unicode");
    }
}

} // namespace nupia::import::music
