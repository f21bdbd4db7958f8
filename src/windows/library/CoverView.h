#pragma once

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QString>

class QMimeData;

namespace nupia::library {

// What came onto the large cover: a file, a decoded picture, or the bytes of
// one, taken out of the drop at once (the drop's data goes with the event).
struct DroppedCover {
    QString path;
    QImage image;
    QByteArray bytes;
};

// The selected album's cover, large; images and image files dropped on it
// become the album's cover.
class CoverView : public QLabel {
    Q_OBJECT
public:
    explicit CoverView(QWidget* parent = nullptr);
    void showCover(const QImage& image); // null: the album has none
    void showText(const QString& text);

    // The cover as the drop carries it: a local file first, then a picture
    // the source application decoded, then image bytes. Empty when none.
    static DroppedCover fromMime(const QMimeData* mime);

signals:
    void dropped(const nupia::library::DroppedCover& cover);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    QImage m_image;
};

} // namespace nupia::library
