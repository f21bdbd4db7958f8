#include "import/music/Albums.h"

#include "db/DateText.h"
#include "import/music/FileName.h"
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

// Disc folders of one album: "CD1", "CD 2", "Disc 1", "DISC2", "Disk_3", "ディスク1".
bool discFolder(const QString& name)
{
    static const QRegularExpression disc(QStringLiteral("^(?:cd|disc|disk|ディスク)[\\s_.-]*\\d{1,3}(?:[\\s_.-].*)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return disc.match(name).hasMatch();
}

// Groups of one title in two places are one album where each file says its
// disc and no disc is in both ("Part A" disc 1, "Part B" disc 2); a copy of
// the same discs elsewhere stays apart.
void joinByDiscTags(std::vector<std::vector<FileTags>>& groups, const std::vector<QString>& titles)
{
    const auto discs = [](const std::vector<FileTags>& g) {
        QSet<int> d;
        for (const FileTags& f : g) {
            if (f.disc <= 0)
                return QSet<int>();
            d.insert(f.disc);
        }
        return d;
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        QSet<int> into = discs(groups[i]);
        for (size_t j = i + 1; j < groups.size() && !into.isEmpty(); ++j) {
            if (titles[j] != titles[i] || groups[j].empty())
                continue;
            const QSet<int> other = discs(groups[j]);
            if (other.isEmpty() || other.intersects(into))
                continue;
            into.unite(other);
            for (FileTags& f : groups[j])
                groups[i].push_back(std::move(f));
            groups[j].clear();
        }
    }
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

QString placeOf(const QString& path)
{
    const QFileInfo folder(folderOf(path));
    return discFolder(folder.fileName()) ? folder.path() : folder.filePath();
}

std::vector<std::vector<FileTags>> groupFiles(std::vector<FileTags> files)
{
    // The texts the keys are made of, read in the encoding of the files'
    // place: an album tagged partly in Shift_JIS kept as Latin-1 bytes and
    // partly in Unicode is one album.
    struct Key {
        QString album, albumArtist, place;
    };
    std::vector<Key> keys(files.size());
    {
        QHash<QString, std::vector<size_t>> byPlace;
        for (size_t i = 0; i < files.size(); ++i)
            byPlace[placeOf(files[i].path)].push_back(i);
        for (auto it = byPlace.cbegin(); it != byPlace.cend(); ++it) {
            std::vector<FileTags> here;
            for (const size_t i : *it)
                here.push_back(files[i]);
            const TagEncoding encoding = chooseFor(here, nullptr);
            for (const size_t i : *it)
                keys[i] = {text::decode(files[i].album, encoding), text::decode(files[i].albumArtist, encoding), it.key()};
        }
    }
    // A file without the album artist that the album's other files in its
    // folder share (a bonus track tagged apart) goes with them.
    QHash<QString, QString> albumArtistIn; // album and folder -> the one album artist tagged there
    const QString several = QStringLiteral("\n");
    for (size_t i = 0; i < files.size(); ++i) {
        if (keys[i].album.isEmpty() || keys[i].albumArtist.isEmpty())
            continue;
        QString& artist = albumArtistIn[keys[i].album + u'\n' + folderOf(files[i].path)];
        artist = artist.isEmpty() || artist == keys[i].albumArtist ? keys[i].albumArtist : several;
    }
    // Grouping never crosses the files' place (their folder, or the parent of
    // sibling disc folders): one title and artist in two places is two
    // albums (self-titled albums, two "BEST"s, a copy in another format).
    std::vector<std::vector<FileTags>> groups;
    std::vector<QString> groupTitle; // the album and artist, without the place
    QHash<QString, size_t> byKey;
    for (size_t i = 0; i < files.size(); ++i) {
        FileTags& f = files[i];
        QString title;
        if (keys[i].album.isEmpty()) {
            title = QStringLiteral("folder\n") + folderOf(f.path);
            f.album = names::shown(QFileInfo(folderOf(f.path)).fileName());
        } else {
            QString albumArtist = keys[i].albumArtist;
            if (albumArtist.isEmpty())
                albumArtist = albumArtistIn.value(keys[i].album + u'\n' + folderOf(f.path));
            title = QStringLiteral("album\n") + keys[i].album + u'\n' + (albumArtist == several ? QString() : albumArtist);
        }
        const QString key = title + u'\n' + keys[i].place;
        if (!byKey.contains(key))
            groupTitle.push_back(title);
        addTo(groups, byKey, key, std::move(f));
    }
    joinByDiscTags(groups, groupTitle);
    // Without an album artist and with differing track artists, one title may
    // be several albums ("Greatest Hits" of two artists): one per folder then.
    std::vector<std::vector<FileTags>> albums;
    for (auto& g : groups) {
        if (g.empty())
            continue;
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
        t.title = f.title.isEmpty() ? names::shown(QFileInfo(f.path).completeBaseName()) : f.title;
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
    again.cover = album.cover;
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
