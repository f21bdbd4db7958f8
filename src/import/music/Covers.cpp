#include "import/music/Covers.h"

#include "import/music/Albums.h"
#include "import/music/FileName.h"
#include "import/music/TagReader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nupia::import::music {

namespace {

// Enough for the header of any JPEG whose metadata is not a file of its own.
constexpr qsizetype HeaderBytes = 256 * 1024;
// Named images looked at for one album; a folder of hundreds of "cover_01.jpg"
// scans is not read header by header.
constexpr int NamedLooked = 32;

// Reads at most `limit` bytes of a regular file; a pipe or device put in
// place of the image reads nothing and never blocks.
QByteArray readHead(const QString& path, qsizetype limit, bool whole)
{
    const int fd = ::open(names::toBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && (!whole || st.st_size <= MaxPictureBytes)) {
        data.resize(qsizetype(qMin<qint64>(st.st_size, limit)));
        qsizetype got = 0;
        while (got < data.size()) {
            const ssize_t n = ::pread(fd, data.data() + got, size_t(data.size() - got), got);
            if (n <= 0)
                break;
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    return data;
}

// Pixels of an image file from its header; -1 when it does not read as an image.
qint64 pixelsOf(const QString& path)
{
    const QSize size = imageSize(readHead(path, HeaderBytes, false));
    return size.isValid() ? qint64(size.width()) * size.height() : -1;
}

bool namedAsCover(const QString& path)
{
    const QString stem = QFileInfo(path).completeBaseName().toLower();
    return stem == u"cover" || stem == u"folder" || stem == u"front";
}

QString fileName(const QString& path)
{
    return names::shown(QFileInfo(path).fileName());
}

CoverChoice embedded(const QString& path)
{
    return {path, true, QStringLiteral("埋め込み: ") + fileName(path)};
}

CoverChoice folderImage(const QString& path)
{
    return {path, false, QStringLiteral("フォルダー: ") + fileName(path)};
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

// The image files of an album's folders.
QStringList imagesOf(const MusicAlbum& a, const QHash<QString, QStringList>& byFolder)
{
    QStringList folders;
    if (!a.files.empty())
        folders << placeOf(a.files.front().path);
    for (const FileTags& f : a.files)
        if (const QString folder = folderOf(f.path); !folders.contains(folder))
            folders << folder;
    QStringList images;
    for (const QString& folder : std::as_const(folders))
        images += byFolder.value(folder);
    return images;
}

// The named image of most pixels; else, without any named, the only image.
CoverChoice fromFolder(const QStringList& images, bool* named)
{
    QString best;
    qint64 most = -1;
    int looked = 0;
    for (const QString& path : images) {
        if (!namedAsCover(path) || looked++ >= NamedLooked)
            continue;
        const qint64 pixels = pixelsOf(path);
        if (pixels > most) {
            most = pixels;
            best = path;
        }
    }
    *named = !best.isEmpty();
    if (*named)
        return folderImage(best);
    if (images.size() == 1 && pixelsOf(images.front()) >= 0)
        return folderImage(images.front());
    return {};
}

} // namespace

void chooseCovers(std::vector<MusicAlbum>& albums, const std::vector<QString>& images, const std::atomic_bool* cancel)
{
    QHash<QString, QStringList> byFolder;
    for (const QString& path : images)
        byFolder[folderOf(path)].append(path);
    QHash<QString, int> albumsIn; // place -> albums there
    for (const MusicAlbum& a : albums)
        if (!a.files.empty())
            ++albumsIn[placeOf(a.files.front().path)];

    for (MusicAlbum& a : albums) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw Cancelled{};
        QHash<QString, PictureKind> pictures;
        for (const FileTags& f : a.files)
            if (f.picture != PictureKind::None)
                pictures.insert(f.path, f.picture);
        QString front, other;
        for (const MusicTrack& t : a.tracks) {
            const PictureKind k = pictures.value(t.path, PictureKind::None);
            if (k == PictureKind::Front && front.isEmpty())
                front = t.path;
            if (k == PictureKind::Other && other.isEmpty())
                other = t.path;
        }
        if (!front.isEmpty()) {
            a.cover = embedded(front);
            continue;
        }
        CoverChoice folder;
        bool named = false;
        if (!a.files.empty() && albumsIn.value(placeOf(a.files.front().path)) == 1)
            folder = fromFolder(imagesOf(a, byFolder), &named);
        if (named)
            a.cover = folder;
        else if (!other.isEmpty())
            a.cover = embedded(other);
        else
            a.cover = folder;
    }
}

QByteArray coverBytes(const CoverChoice& cover, const std::atomic_bool* cancel)
{
    if (cover.path.isEmpty())
        return {};
    if (cover.embedded)
        return readPicture(cover.path, cancel);
    return readHead(cover.path, MaxPictureBytes, true);
}

QImage coverThumbnail(const CoverChoice& cover, int side, const std::atomic_bool* cancel)
{
    QBuffer buffer;
    buffer.setData(coverBytes(cover, cancel));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(128); // MB: a header claiming 20,000 × 20,000 is refused, not decoded
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // Decoders that can scale while they read (JPEG) do so; others read it whole within the limit.
    if (size.width() > side || size.height() > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo({1, 1}));
    return reader.read();
}

} // namespace nupia::import::music
