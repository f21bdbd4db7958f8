#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>
#include <mutex>

namespace nupia::db {
class Database;
}

namespace zurazado {

// The covers of a report, read from the report's own copy of the cover file
// (attached as "covers") only when a page that shows them is painted, decoded
// at the size they are drawn and dropped once drawn: a sheet of ten thousand
// albums never holds more than the picture being drawn.
class CoverSource {
public:
    enum class Kind { Thumbnail, Picture }; // 縮小画像 (lists, sheets) or 画像 (one album)
    explicit CoverSource(std::shared_ptr<nupia::db::Database> db) : m_db(std::move(db)) {}

    // The album's cover at most `atMost` pixels (never larger than stored);
    // null when it has none or its bytes are no picture. Any thread.
    QImage image(qint64 albumId, Kind kind, QSize atMost) const;

private:
    std::shared_ptr<nupia::db::Database> m_db;
    mutable std::mutex m_mutex;
};

// Decodes stored picture bytes at most at `atMost`, whatever they say about
// themselves: bytes that claim more pixels than a stored cover can have are
// refused before anything is allocated. Null when unreadable. QImage only,
// so any thread may call it.
QImage decodeCover(const QByteArray& bytes, QSize atMost);

} // namespace zurazado
