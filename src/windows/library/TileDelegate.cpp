/*
 * Paints each album tile of the library grid from the model's id, title, artist and matched-track
 * roles, plus whatever cover the Thumbnails cache holds at that moment. A cached cover is drawn
 * bottom-aligned and centred in a tile-sized area. Without one, a coloured block carrying the
 * title takes its place. Up to three elided text lines follow beneath. sizeHint gives every item
 * the grid cell minus a small gap.
 */
#include "windows/library/TileDelegate.h"

#include "windows/library/LibraryAlbums.h"
#include "windows/library/Thumbnails.h"

#include <QApplication>
#include <QPainter>

namespace nupia::library {

namespace {

constexpr int Margin = 6;

// A quiet colour of its own for each album, so that plain tiles side by
// side are told apart.
QColor plainColour(qint64 id)
{
    // Consecutive ids land 47 degrees of hue apart, with saturation and lightness fixed; for
    // example, id 8 gives (8 * 47) % 360 = 16.
    return QColor::fromHsl(int((id * 47) % 360), 60, 200);
}

} // namespace

TileDelegate::TileDelegate(Thumbnails* thumbnails, QSize grid, QObject* parent)
    : QStyledItemDelegate(parent), m_thumbnails(thumbnails), m_grid(grid)
{
}

QSize TileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // This leaves a 4-pixel gap in each direction, so a 160x200 grid cell gives a 156x196 item.
    return m_grid - QSize(4, 4);
}

void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Saving here and restoring at the end keeps the pens set below from leaking into the next
    // item painted.
    painter->save();
    const QRect r = option.rect;
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(r, pal.highlight());

    const QSize tile = m_thumbnails->tileSize();
    // The tile area is centred across the item and sits Margin pixels below its top; a 156-wide
    // item with a 140-wide tile starts 8 pixels in.
    const QRect imageArea(r.left() + (r.width() - tile.width()) / 2, r.top() + Margin, tile.width(), tile.height());
    const qint64 id = index.data(LibraryAlbums::IdRole).toLongLong();
    const QString title = index.data(LibraryAlbums::TitleRole).toString();
    if (const QImage* image = m_thumbnails->image(id)) {
        // A cover smaller than the tile is centred horizontally, and its bottom edge meets the
        // area's bottom (bottom() + 1, since QRect::bottom is top + height - 1), so covers of
        // different shapes share one baseline.
        const QRect target(imageArea.left() + (tile.width() - image->width()) / 2,
                           imageArea.bottom() + 1 - image->height(), image->width(), image->height());
        painter->drawImage(target.topLeft(), *image);
    } else {
        painter->fillRect(imageArea, plainColour(id));
        painter->setPen(QColor(40, 40, 40));
        painter->drawText(imageArea.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, title);
    }

    const QFontMetrics fm(option.font);
    // The text lines start 4 pixels under the tile area and are each one font height tall.
    QRect line(r.left() + 2, imageArea.bottom() + 4, r.width() - 4, fm.height());
    const QColor text = selected ? pal.highlightedText().color() : pal.text().color();
    painter->setPen(text);
    painter->drawText(line, Qt::AlignHCenter, fm.elidedText(title, Qt::ElideRight, line.width()));
    line.translate(0, fm.height());
    painter->setPen(selected ? text : pal.placeholderText().color());
    painter->drawText(line, Qt::AlignHCenter,
                      fm.elidedText(index.data(LibraryAlbums::ArtistRole).toString(), Qt::ElideRight, line.width()));
    const QString track = index.data(LibraryAlbums::MatchedTrackRole).toString();
    // The third line appears only when the model reports a matched track.
    if (!track.isEmpty()) {
        line.translate(0, fm.height());
        painter->setPen(selected ? text : pal.link().color());
        painter->drawText(line, Qt::AlignHCenter,
                          fm.elidedText(QStringLiteral("♪ ") + track, Qt::ElideRight, line.width()));
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the base QStyleOption part of option is copied, which carries its state, palette
        // and widget data.
        focus.QStyleOption::operator=(option);
        focus.rect = r.adjusted(1, 1, -1, -1);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
    painter->restore();
}

} // namespace nupia::library
