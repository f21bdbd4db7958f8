#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>

#include <memory>

namespace nupia::library {

class ThumbnailReader;

// The grid's covers: read from the cover file and decoded at tile size on a
// thread of their own, over a connection of their own, only for the albums
// the window asks for (those in view and a margin), and kept in a cache
// bounded by bytes, the least recently shown dropped first. Painting only
// looks here and never waits.
class Thumbnails : public QObject {
    Q_OBJECT
public:
    Thumbnails(const QString& collectionPath, const QString& password, QSize tile, qint64 budgetBytes,
               QObject* parent = nullptr);
    ~Thumbnails() override;

    // The decoded cover, or null when it is not read yet or the album has none.
    const QImage* image(qint64 id) const;
    bool hasNone(qint64 id) const { return m_none.contains(id); }

    // These albums, the first the most wanted; replaces what was asked before,
    // so albums scrolled past are not read any more.
    void want(const QList<qint64>& ids);
    // After a cover of this album changed: read it again when asked. The cover
    // file may be new: the reader attaches it again.
    void forget(qint64 id);

    qint64 bytesHeld() const { return m_cache.totalCost(); }
    QSize tileSize() const { return m_tile; }

signals:
    void arrived();

private:
    friend class ThumbnailReader;
    void take(const QList<std::pair<qint64, QImage>>& images);

    QSize m_tile;
    mutable QCache<qint64, QImage> m_cache;
    QSet<qint64> m_none;
    std::unique_ptr<ThumbnailReader> m_reader;
};

} // namespace nupia::library
