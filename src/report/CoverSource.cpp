#include "CoverSource.h"

#include "db/Database.h"

#include <QBuffer>
#include <QImageReader>

namespace zurazado {

namespace {

// Stored pictures are at most 1200 px on their longer side (thumbnails 256);
// twice that leaves room for another writer's rounding and bounds a decode
// at about 23 MB.
constexpr int LongestSide = 2400;
constexpr qsizetype MostBytes = 32 << 20;

} // namespace

QImage decodeCover(const QByteArray& bytes, QSize atMost)
{
    if (bytes.isEmpty() || bytes.size() > MostBytes || atMost.isEmpty())
        return QImage();
    QByteArray data = bytes; // QBuffer wants a non-const array; shares the bytes
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || stored.width() > LongestSide || stored.height() > LongestSide)
        return QImage();
    QSize wanted = stored;
    if (wanted.width() > atMost.width() || wanted.height() > atMost.height())
        wanted = stored.scaled(atMost, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (wanted != stored)
        reader.setScaledSize(wanted);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // A reader that ignores the scaled size still hands over no more than
    // the stored size allowed.
    if (image.size() != wanted)
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage CoverSource::image(qint64 albumId, Kind kind, QSize atMost) const
{
    QByteArray bytes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        try {
            // A row larger than any stored cover is not read into memory at all.
            nupia::db::Statement st(m_db->handle(),
                                    kind == Kind::Thumbnail
                                        ? QStringLiteral("SELECT CASE WHEN length(縮小画像) <= ?2 THEN 縮小画像 END "
                                                         "FROM covers.ジャケット WHERE アルバムID = ?1")
                                        : QStringLiteral("SELECT CASE WHEN length(画像) <= ?2 THEN 画像 END "
                                                         "FROM covers.ジャケット WHERE アルバムID = ?1"));
            st.bind(1, albumId);
            st.bind(2, qint64(MostBytes));
            if (st.step())
                bytes = st.value(0).toByteArray();
        } catch (const nupia::db::DbError&) {
            return QImage(); // a page is painted whatever one cover's row holds
        }
    }
    return decodeCover(bytes, atMost);
}

} // namespace zurazado
