#pragma once

#include <QStyledItemDelegate>

namespace nupia::library {

class Thumbnails;

// One album's tile: its cover (or a plain tile with its title while it has
// none or it is not read yet), its title and artist under it, and a track
// title that matched the find box as a third line. Paints only what the
// cache holds: painting never reads or decodes.
class TileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TileDelegate(Thumbnails* thumbnails, QSize grid, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Thumbnails* m_thumbnails;
    QSize m_grid;
};

} // namespace nupia::library
