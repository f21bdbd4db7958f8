#include "windows/library/Thumbnails.h"

#include "db/Database.h"
#include "covers/CoverStore.h"

#include <QBuffer>
#include <QImageReader>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nupia::library {

namespace {

// A thumbnail is at most 256 px; a blob that says it is larger is not one
// the program wrote and is not decoded.
constexpr int LargestThumb = 1024;
// Small batches: the first covers go on screen after a few decodes.
constexpr int Batch = 8;

QImage decode(const QByteArray& blob, QSize tile)
{
    QBuffer buffer;
    buffer.setData(blob);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(8);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > LargestThumb || size.height() > LargestThumb)
        return {};
    reader.setScaledSize(size.scaled(tile, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The form the raster engine draws without converting at each paint.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
}

} // namespace

// The reading thread. It holds only the list of albums still wanted; results
// go to the window's thread as they are decoded, a batch at a time.
class ThumbnailReader {
public:
    ThumbnailReader(Thumbnails* owner, QString path, QString password, QSize tile)
        : m_owner(owner), m_path(std::move(path)), m_password(std::move(password)), m_tile(tile),
          m_thread([this] { run(); })
    {
    }
    ~ThumbnailReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void want(QList<qint64> ids)
    {
        {
            std::lock_guard lock(m_mutex);
            m_wanted = std::move(ids);
        }
        m_wake.notify_one();
    }
    void reattach()
    {
        std::lock_guard lock(m_mutex);
        m_reattach = true;
    }

private:
    void run()
    {
        // The keyed opens (the collection, then the cover file) go on while
        // the window reads its albums.
        bool reattach = false;
        read(0, reattach);
        for (;;) {
            QList<qint64> batch;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_wanted.isEmpty(); });
                if (m_stop)
                    return;
                batch = m_wanted.mid(0, Batch);
                m_wanted.remove(0, batch.size());
                reattach = std::exchange(m_reattach, false) || reattach;
            }
            QList<std::pair<qint64, QImage>> images;
            for (qint64 id : batch)
                images.append({id, decode(read(id, reattach), m_tile)});
            QMetaObject::invokeMethod(m_owner, [owner = m_owner, images] { owner->take(images); },
                                      Qt::QueuedConnection);
        }
    }

    // Without a cover file (or when it cannot be read) every album is
    // without a cover: its plain tile stays.
    QByteArray read(qint64 id, bool& reattach)
    {
        try {
            if (!m_db) {
                db::Database::Options options;
                options.oneThread = true;
                m_db = std::make_unique<db::Database>(m_path, m_password, options);
                reattach = true;
            }
            if (reattach) {
                covers::detachCovers(*m_db);
                m_attached = covers::attachCovers(*m_db, m_path, m_password, false);
                reattach = false;
            }
            return m_attached ? covers::thumbnail(*m_db, id) : QByteArray();
        } catch (const db::DbError&) {
            m_attached = false;
            return {};
        }
    }

    Thumbnails* m_owner;
    QString m_path, m_password;
    QSize m_tile;
    std::unique_ptr<db::Database> m_db;
    bool m_attached = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QList<qint64> m_wanted;
    bool m_stop = false;
    bool m_reattach = false;
    std::thread m_thread; // last: starts once the rest is set up
};

Thumbnails::Thumbnails(const QString& collectionPath, const QString& password, QSize tile, qint64 budgetBytes,
                       QObject* parent)
    : QObject(parent), m_tile(tile), m_reader(std::make_unique<ThumbnailReader>(this, collectionPath, password, tile))
{
    m_cache.setMaxCost(budgetBytes);
}

Thumbnails::~Thumbnails()
{
    m_reader.reset(); // before the cache goes: nothing is posted afterwards
}

const QImage* Thumbnails::image(qint64 id) const
{
    return m_cache.object(id);
}

void Thumbnails::want(const QList<qint64>& ids)
{
    QList<qint64> missing;
    missing.reserve(ids.size());
    for (qint64 id : ids)
        if (!m_none.contains(id) && !m_cache.contains(id))
            missing.append(id);
    m_reader->want(std::move(missing));
}

void Thumbnails::forget(qint64 id)
{
    m_cache.remove(id);
    m_none.remove(id);
    m_reader->reattach();
}

void Thumbnails::take(const QList<std::pair<qint64, QImage>>& images)
{
    for (const auto& [id, image] : images) {
        if (image.isNull()) {
            m_none.insert(id);
            m_cache.remove(id);
        } else {
            m_none.remove(id);
            m_cache.insert(id, new QImage(image), image.sizeInBytes());
        }
    }
    emit arrived();
}

} // namespace nupia::library
