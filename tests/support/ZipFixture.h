/*
 * Makes zip bytes with libzip: it writes an archive to a temporary file named after the process
 * id, reads the file back and deletes it.
 */
#pragma once

// A zip made in memory from named contents, as the services' downloads are.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <vector>
#include <zip.h>

namespace nupia::test {

inline QByteArray zipOf(const QList<QPair<QString, QByteArray>>& files)
{
    const QString path = QDir::temp().filePath(QStringLiteral("nupia-zip-%1.zip").arg(QCoreApplication::applicationPid()));
    QFile::remove(path);
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Copies live until zip_close, which reads buffer sources only then; reserve keeps them from
    // moving.
    std::vector<QByteArray> keep;
    keep.reserve(size_t(files.size()));
    for (const auto& [name, data] : files) {
        keep.push_back(data);
        // The 0 tells libzip not to free the buffer.
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return bytes;
}

} // namespace nupia::test
