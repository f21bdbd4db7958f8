#include "covers/CoverImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace nupia::covers {

namespace {

// What one decode may take, whatever the picture says about itself: a cover
// is read on both cores at once by an import, beside everything else.
constexpr int AllocationLimitMB = 256;
// The most pixels a picture may claim. JPEG decodes scaled, but a
// progressive one keeps every coefficient of the full picture meanwhile
// (up to 6 bytes a pixel); the others are decoded whole, 4 bytes a pixel.
// 8000 x 8000 covers a camera's picture and an LP sleeve scanned at 600 dpi.
constexpr qint64 MaxPixels = 8000LL * 8000;
constexpr int JpegQuality = 88;
constexpr int ThumbQuality = 85;

QString notAnImage()
{
    return QStringLiteral("画像として読めません。");
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QSize bounded(QSize size, int side)
{
    if (size.width() <= side && size.height() <= side)
        return size;
    return size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool transparent(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return true;
        }
    }
    return false;
}

// JPEG has no transparency: what shows through is the paper's white.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    return flat;
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return out;
}

QImage scaledTo(const QImage& image, int side)
{
    const QSize size = bounded(image.size(), side);
    if (size == image.size())
        return image;
    // The size already keeps the aspect: asked to keep it again, Qt rounds
    // the longer side down a pixel (1200 x 800 became 255 x 170).
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::optional<CoverImages> prepareCoverImage(const QImage& picture, QString* error)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        fail(error, notAnImage());
        return std::nullopt;
    }
    const QImage image = scaledTo(picture, CoverSide);
    CoverImages c;
    const bool alpha = transparent(image);
    c.format = alpha ? QStringLiteral("PNG") : QStringLiteral("JPEG");
    c.image = alpha ? encode(image, "PNG", -1) : encode(onWhite(image), "JPEG", JpegQuality);
    c.thumb = encode(onWhite(scaledTo(image, ThumbSide)), "JPEG", ThumbQuality);
    c.width = image.width();
    c.height = image.height();
    if (c.image.isEmpty() || c.thumb.isEmpty()) {
        fail(error, QStringLiteral("画像を保存できる形に変換できませんでした。"));
        return std::nullopt;
    }
    return c;
}

std::optional<CoverImages> prepareCover(const QByteArray& data, QString* error)
{
    if (data.isEmpty()) {
        fail(error, QStringLiteral("画像として読めません。データが空です。"));
        return std::nullopt;
    }
    if (data.size() > MaxCoverData) {
        fail(error, QStringLiteral("画像のデータが大きすぎます（%1 MB まで）。").arg(MaxCoverData / (1024 * 1024)));
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(AllocationLimitMB);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        fail(error, notAnImage());
        return std::nullopt;
    }
    // What the data claims about its size is checked before anything is
    // decoded, and decides how small to decode: JPEG never holds the picture
    // at its full size. The allocation limit stands behind both, for data
    // that claims one size in its header and decodes to another.
    const QSize claimed = reader.size();
    if (claimed.isValid() && !claimed.isEmpty()) {
        const QSize target = bounded(claimed, CoverSide);
        if (qint64(claimed.width()) * claimed.height() > MaxPixels) {
            fail(error, QStringLiteral("画像が大きすぎて読めません（%1 × %2 ピクセル）。")
                            .arg(claimed.width())
                            .arg(claimed.height()));
            return std::nullopt;
        }
        if (target != claimed)
            reader.setScaledSize(target);
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        fail(error, notAnImage());
        return std::nullopt;
    }
    return prepareCoverImage(image, error);
}

std::optional<CoverImages> prepareCoverFile(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        fail(error, QStringLiteral("画像のファイルがありません。"));
        return std::nullopt;
    }
    if (info.size() > MaxCoverData) {
        fail(error, QStringLiteral("画像のファイルが大きすぎます（%1 MB まで）。").arg(MaxCoverData / (1024 * 1024)));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("画像のファイルを開けません。"));
        return std::nullopt;
    }
    // Read up to one byte past the limit: a file that grew since its size
    // was taken is refused all the same, without reading it whole.
    const QByteArray data = file.read(MaxCoverData + 1);
    return prepareCover(data, error);
}

} // namespace nupia::covers
