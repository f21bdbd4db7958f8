#pragma once

#include "db/Database.h"
#include "report/ReportFile.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QVariant>

namespace zurazado::test {

// A picture of one colour, as the cover file stores it.
inline QByteArray jpeg(const QColor& colour, QSize size = {120, 120})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

struct CoverRow {
    qint64 album;
    QByteArray image;
    QByteArray thumb;
};

// The cover file beside a collection file, written the way the main program
// lays it out: same password, one table.
inline void writeCoverFile(const QString& collectionPath, const QString& password, const QList<CoverRow>& rows)
{
    nupia::db::Database::createEmpty(ReportFile::coverPath(collectionPath), password, [&](nupia::db::Database& db) {
        db.exec(QStringLiteral(
            "CREATE TABLE ジャケット (アルバムID INTEGER PRIMARY KEY, 画像 BLOB NOT NULL, 縮小画像 BLOB NOT NULL, "
            "幅 INTEGER NOT NULL, 高さ INTEGER NOT NULL, 出どころ TEXT NOT NULL, 手動 INTEGER NOT NULL DEFAULT 0, "
            "更新日時 TEXT NOT NULL)"));
        db.exec(QStringLiteral("PRAGMA user_version = 1"));
        for (const CoverRow& r : rows)
            db.exec(QStringLiteral("INSERT INTO ジャケット (アルバムID, 画像, 縮小画像, 幅, 高さ, 出どころ, 更新日時) "
                                   "VALUES (?, ?, ?, 120, 120, ?, '2026-12-13 10:00:00')"),
                    {r.album, r.image, r.thumb, QStringLiteral("手動: test.png")});
    });
}

} // namespace zurazado::test
