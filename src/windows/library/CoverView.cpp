/*
 * Shows one album's cover in a label and turns drops onto it into DroppedCover values. showCover
 * and showText set the content; fit scales the kept image down to the label on each resize.
 * dropEvent emits dropped only after fromMime has pulled a usable source out of the drop.
 */
#include "windows/library/CoverView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

namespace nupia::library {

namespace {

QString imageFormatIn(const QMimeData* mime)
{
    for (const QString& format : mime->formats())
        if (format.startsWith(QLatin1String("image/")))
            return format;
    return {};
}

} // namespace

CoverView::CoverView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setWordWrap(true);
}

void CoverView::showCover(const QImage& image)
{
    m_image = image;
    if (image.isNull())
        setText(QStringLiteral("ジャケットなし\n（画像をここにドロップできます）"));
    fit();
}

void CoverView::showText(const QString& text)
{
    m_image = {};
    setText(text);
}

// A label holds a text or a picture: setting the one clears the other, so an
// album without a cover keeps the text showCover gave it.
void CoverView::fit()
{
    if (m_image.isNull())
        return;
    const QSize room = contentsRect().size();
    // Only ever shrinks: a 1000x500 image in a 300x300 room becomes 300x150, while a 200x100 image
    // is shown at its own size.
    setPixmap(QPixmap::fromImage(m_image.size().width() > room.width() || m_image.size().height() > room.height()
                                     ? m_image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                     : m_image));
}

void CoverView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

DroppedCover CoverView::fromMime(const QMimeData* mime)
{
    DroppedCover c;
    if (!mime)
        return c;
    // The first local-file URL wins; remote URLs are skipped and fall through to the image checks.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) {
            c.path = url.toLocalFile();
            return c;
        }
    if (mime->hasImage()) {
        c.image = qvariant_cast<QImage>(mime->imageData());
        if (!c.image.isNull())
            return c;
    }
    const QString format = imageFormatIn(mime);
    if (!format.isEmpty())
        c.bytes = mime->data(format);
    return c;
}

void CoverView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // Any URL is accepted here, which is broader than what fromMime keeps, so dropEvent checks
    // again and ignores a drop with nothing usable.
    if (mime->hasUrls() || mime->hasImage() || !imageFormatIn(mime).isEmpty())
        event->acceptProposedAction();
}

void CoverView::dropEvent(QDropEvent* event)
{
    const DroppedCover c = fromMime(event->mimeData());
    if (c.path.isEmpty() && c.image.isNull() && c.bytes.isEmpty())
        return;
    event->acceptProposedAction();
    emit dropped(c);
}

} // namespace nupia::library
