#include "import/music/MusicFolder.h"

#include "import/FilePool.h"
#include "import/music/Albums.h"
#include "import/music/Covers.h"
#include "import/music/CueSheet.h"
#include "import/music/FileName.h"
#include "import/music/FolderWalk.h"
#include "import/music/TagReader.h"
#include "import/music/TagText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <mutex>

namespace nupia::import::music {

namespace {

// TagLib copies a tag's pictures several times over (the tag, its frames,
// each picture) in blocks of tens of kilobytes. With glibc's defaults each
// thread's heap went back to the system after nearly every file and was
// faulted in again for the next: with a cover in every file that took more
// than twice the read itself. The heap is kept (up to 32 MB free at its top,
// blocks up to 4 MB from it) for the rest of the process.
void keepHeap()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
    });
#endif
}

// Every file's tags, read on all cores. Progress is reported on the caller's
// thread, which reads files as well.
std::vector<TagOutcome> readAll(const std::vector<QString>& paths, const Progress& progress)
{
    keepHeap();
    std::vector<TagOutcome> out(paths.size());
    std::atomic_size_t done{0};
    forEachOnCores(
        paths.size(),
        [&](size_t i, bool onCaller) {
            out[i] = readTags(paths[i], progress.cancel);
            const size_t d = done.fetch_add(1) + 1;
            if (onCaller && d % 64 == 0)
                progress.step(qint64(d), qint64(paths.size()));
        },
        progress.cancel);
    progress.step(qint64(done.load()), qint64(paths.size())); // a cancel seen by a helper ends here
    return out;
}

// The audio file a CUE sheet's FILE names: as written, else the one file of
// the folder with that name in another case or with another extension (a
// WAV rip converted to FLAC keeps its sheet). A sheet of kept bytes names it
// in its encoding, in the other, or by the same bytes as the disc's name.
int findAudio(const QString& cuePath, const QString& written, TagEncoding encoding, const QHash<QString, int>& byPath,
              const QHash<QString, int>& byStem)
{
    QStringList names{text::decode(written, encoding)};
    if (text::hasRaw(written)) {
        names << text::decode(written, encoding == TagEncoding::ShiftJis ? TagEncoding::Latin1 : TagEncoding::ShiftJis);
        QString bytes = written; // a backslash after a kept byte may be a Shift_JIS character's second byte
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (bytes[i] == u'\\' && (i == 0 || !text::hasRaw(bytes.mid(i - 1, 1))))
                bytes[i] = u'/';
        names << bytes;
    }
    const QString folder = QFileInfo(cuePath).path();
    for (int pass = 0; pass < 2; ++pass) {
        for (QString name : std::as_const(names)) {
            if (!text::hasRaw(name))
                name.replace(u'\\', u'/');
            const QString path = QDir::cleanPath(folder + u'/' + name);
            if (pass == 0) {
                if (const auto it = byPath.constFind(path); it != byPath.constEnd())
                    return *it;
                continue;
            }
            const QFileInfo info(path);
            if (const int i = byStem.value(info.path() + u'/' + info.completeBaseName().toLower(), -1); i >= 0)
                return i;
        }
    }
    return -1;
}

// A sheet's texts taken together, as an album's tags are.
TagEncoding encodingOf(const CueSheet& cue)
{
    QStringList texts{cue.title, cue.performer};
    texts += cue.files;
    for (const CueTrack& t : cue.tracks)
        texts << t.title << t.performer;
    return text::choose(texts);
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(names::shown(path));
}

} // namespace

MusicFolder readMusicFolder(const QString& root, const Progress& progress)
{
    MusicFolder result;
    WalkResult walk = walkFolder(QDir::cleanPath(QDir(root).absolutePath()), progress);
    for (MusicRefusal& r : walk.refused)
        result.refusals.push_back({shown(r.path), r.reason});

    std::vector<TagOutcome> tags = readAll(walk.audio, progress);
    // A file reached again through a link: the path the walk met first (real
    // paths come before links) is the one read.
    QHash<std::pair<quint64, quint64>, QString> seen;
    for (size_t i = 0; i < walk.audio.size(); ++i) {
        if (!tags[i].refused.isEmpty() || tags[i].inode == 0)
            continue;
        const auto node = std::make_pair(tags[i].device, tags[i].inode);
        if (const auto first = seen.constFind(node); first != seen.constEnd())
            tags[i].refused = sameFile(*first);
        else
            seen.insert(node, walk.audio[i]);
    }
    result.filesRead = qint64(walk.audio.size() + walk.cues.size());

    QHash<QString, int> byPath, byStem;
    for (int i = 0; i < int(walk.audio.size()); ++i) {
        const QFileInfo info(walk.audio[size_t(i)]);
        byPath.insert(walk.audio[size_t(i)], i);
        const QString stem = info.path() + u'/' + info.completeBaseName().toLower();
        byStem.insert(stem, byStem.contains(stem) ? -1 : i);
    }
    std::vector<bool> taken(walk.audio.size(), false);
    for (size_t i = 0; i < walk.audio.size(); ++i)
        if (!tags[i].refused.isEmpty())
            result.refusals.push_back({shown(walk.audio[i]), tags[i].refused});

    // A CUE sheet beside its audio is one album with the sheet's tracks; the
    // audio it names is no album of its own. Sheets of one album (a sheet per
    // disc) make one album.
    struct CueAlbum {
        QStringList sheets;
        std::vector<FileTags> files;
        int lastDisc = 0;
        QString place;
        bool declared = false; // every sheet said its disc
        QSet<int> discs;
    };
    std::vector<CueAlbum> cueAlbums;
    QMultiHash<QString, size_t> cueAlbumOf; // title and performer -> its albums
    QHash<int, QString> sheetOf; // audio file -> the sheet that took it
    for (const QString& cuePath : walk.cues) {
        QString refused;
        const CueSheet cue = readCue(cuePath, &refused);
        const TagEncoding encoding = refused.isEmpty() ? encodingOf(cue) : TagEncoding::Unicode;
        std::vector<FileTags> files;
        QList<int> audioFiles;
        int disc = 1, lastNumber = 0;
        QString lastFile;
        for (size_t t = 0; t < cue.tracks.size() && refused.isEmpty(); ++t) {
            const CueTrack& track = cue.tracks[t];
            const int audio = findAudio(cuePath, track.file, encoding, byPath, byStem);
            if (audio < 0 || !tags[size_t(audio)].refused.isEmpty()) {
                refused = QStringLiteral("音声ファイル「%1」が%2。")
                              .arg(text::decode(track.file, encoding), audio < 0 ? QStringLiteral("見つかりません") : QStringLiteral("読めません"));
                break;
            }
            if (const auto other = sheetOf.constFind(audio); other != sheetOf.constEnd()) {
                refused = QStringLiteral("「%1」と同じ音声ファイルの CUE シートです（二度は読みません）。").arg(shown(*other));
                break;
            }
            // Numbers starting again in the next FILE: that file is the next disc.
            if (t > 0 && track.number <= lastNumber && track.file != lastFile)
                ++disc;
            lastNumber = track.number;
            lastFile = track.file;
            audioFiles.append(audio);
            const FileTags& image = tags[size_t(audio)].tags;
            FileTags f = image;
            f.album = cue.title.isEmpty() ? image.album : cue.title;
            f.albumArtist = cue.performer.isEmpty() ? image.albumArtist : cue.performer;
            f.artist = !track.performer.isEmpty() ? track.performer : f.albumArtist;
            f.title = track.title;
            f.track = track.number;
            f.disc = disc;
            if (!cue.date.isEmpty())
                f.date = cue.date;
            if (!cue.genre.isEmpty())
                f.genre = cue.genre;
            if (f.album.isEmpty())
                f.album = names::shown(QFileInfo(QFileInfo(cuePath).path()).fileName());
            files.push_back(std::move(f));
        }
        if (!refused.isEmpty()) {
            result.refusals.push_back({shown(cuePath), refused});
            continue;
        }
        for (const int audio : audioFiles) {
            taken[size_t(audio)] = true;
            sheetOf.insert(audio, cuePath);
        }
        // Sheets of one title and performer are one album in one place, or
        // in several where every sheet says its disc and none says another's.
        const QString title = files.front().album + u'\n' + files.front().albumArtist;
        const QString place = placeOf(cuePath);
        const int imageDisc = tags[size_t(audioFiles.front())].tags.disc;
        const int declared = cue.disc > 0 ? cue.disc : imageDisc;
        QSet<int> discs;
        for (const FileTags& f : files)
            discs.insert(f.disc + qMax(declared, 1) - 1);
        size_t index = cueAlbums.size();
        for (const size_t k : cueAlbumOf.values(title)) {
            const CueAlbum& c = cueAlbums[k];
            if (c.place == place) {
                index = k;
                break;
            }
            if (declared > 0 && c.declared && !c.discs.intersects(discs) && index == cueAlbums.size())
                index = k;
        }
        if (index == cueAlbums.size()) {
            cueAlbumOf.insert(title, index);
            cueAlbums.push_back({{}, {}, 0, place, declared > 0, {}});
        }
        CueAlbum& album = cueAlbums[index];
        album.declared = album.declared && declared > 0;
        // The disc the sheet says it is, else the one its image's tags say,
        // else the one after the album's last.
        const int first = declared > 0 ? declared : album.lastDisc + 1;
        for (FileTags& f : files) {
            f.disc += first - 1;
            album.lastDisc = qMax(album.lastDisc, f.disc);
            album.discs.insert(f.disc);
            album.files.push_back(std::move(f));
        }
        album.sheets.append(cuePath);
    }
    for (CueAlbum& c : cueAlbums) {
        bool ambiguous = false;
        const TagEncoding encoding = chooseFor(c.files, &ambiguous);
        MusicAlbum album = buildAlbum(std::move(c.files), encoding);
        album.encodingChosen = ambiguous;
        album.fromCue = true;
        album.sources = c.sheets + album.sources;
        result.albums.push_back(std::move(album));
    }

    std::vector<FileTags> loose;
    for (size_t i = 0; i < walk.audio.size(); ++i)
        if (!taken[i] && tags[i].refused.isEmpty())
            loose.push_back(tags[i].tags);
    for (std::vector<FileTags>& files : groupFiles(std::move(loose))) {
        bool ambiguous = false;
        const TagEncoding encoding = chooseFor(files, &ambiguous);
        MusicAlbum album = buildAlbum(std::move(files), encoding);
        album.encodingChosen = ambiguous;
        result.albums.push_back(std::move(album));
    }

    chooseCovers(result.albums, walk.images, progress.cancel);

    std::stable_sort(result.albums.begin(), result.albums.end(),
                     [](const MusicAlbum& x, const MusicAlbum& y) { return x.sources.front() < y.sources.front(); });
    std::stable_sort(result.refusals.begin(), result.refusals.end(),
                     [](const MusicRefusal& x, const MusicRefusal& y) { return x.path < y.path; });
    return result;
}

} // namespace nupia::import::music
