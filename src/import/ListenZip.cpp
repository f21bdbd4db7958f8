#include "import/ListenReader.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <algorithm>
#include <zip.h>

namespace nupia::import {

namespace {

// An entry of the zip read as it unpacks, the whole zip's unpacked bytes
// counted against LargestUnpacked whatever its directory claims.
class ZipEntry : public ByteSource {
public:
    ZipEntry(zip_t* archive, zip_uint64_t index, const QString& name, qint64& unpacked)
        : m_file(zip_fopen_index(archive, index, 0)), m_name(name), m_unpacked(unpacked)
    {
        if (!m_file)
            throw unreadable();
    }
    ~ZipEntry() override { zip_fclose(m_file); }
    qint64 read(char* to, qint64 max) override
    {
        const zip_int64_t got = zip_fread(m_file, to, zip_uint64_t(max));
        if (got < 0)
            throw unreadable();
        m_unpacked += got;
        if (m_unpacked > LargestUnpacked)
            throw tooLarge();
        return got;
    }
    static ImportError tooLarge()
    {
        return ImportError{QStringLiteral("zip の中身が大きすぎます（展開して %1 GB まで）。").arg(LargestUnpacked >> 30)};
    }

private:
    ImportError unreadable() const
    {
        return ImportError{QStringLiteral("zip の中の %1 が読めません（壊れているか暗号化されています）。").arg(m_name)};
    }
    zip_file_t* m_file;
    QString m_name;
    qint64& m_unpacked;
};

} // namespace

void readListensZip(const QString& path, const ListenSink& sink, const Progress& progress)
{
    readZipEntries(
        path,
        [](const QString& name) {
            return name.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive)
                || name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
        },
        QStringLiteral("zip ファイルの中に JSON のファイルがありません。"),
        [&](ByteSource& entry, const QString& name, const Progress& inner) {
            readListensJson(entry, 0, name, sink, inner);
        },
        progress);
}

void readZipEntries(const QString& path, const std::function<bool(const QString&)>& take, const QString& none,
                    const std::function<void(ByteSource&, const QString&, const Progress&)>& read,
                    const Progress& progress)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        throw ImportError{QStringLiteral("zip ファイルとして読めません。")};
    struct Closer {
        zip_t* z;
        ~Closer() { zip_discard(z); }
    } closer{archive};
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    QList<QPair<QString, zip_uint64_t>> files;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (take(name))
            files.append({name, zip_uint64_t(i)});
    }
    // An export holds its listens under listens/, beside files of other
    // kinds (the user, feedback); a zip of only listens has them anywhere.
    const bool underListens = std::any_of(files.cbegin(), files.cend(), [](const auto& f) {
        return f.first.startsWith(QLatin1String("listens/"));
    });
    if (underListens)
        files.removeIf([](const auto& f) { return !f.first.startsWith(QLatin1String("listens/")); });
    std::sort(files.begin(), files.end());
    if (files.isEmpty())
        throw ImportError{none};
    // What the directory claims is checked first, so that a bomb is refused
    // before anything is unpacked; what really unpacks is counted as it comes.
    qint64 declared = 0;
    for (const auto& [name, index] : files) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, index, 0, &st) != 0)
            throw ImportError{QStringLiteral("zip の中の %1 が読めません。").arg(name)};
        if (st.valid & ZIP_STAT_SIZE)
            declared += qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(LargestUnpacked) + 1));
        if (declared > LargestUnpacked)
            throw ZipEntry::tooLarge();
    }
    qint64 unpacked = 0;
    for (const auto& [name, index] : files) {
        ZipEntry entry(archive, index, name, unpacked);
        // The progress runs over the whole zip's unpacked bytes.
        const qint64 before = unpacked;
        Progress inner = progress;
        inner.report = [&](qint64 done, qint64) {
            if (progress.report)
                progress.report(before + done, qMax(declared, unpacked));
        };
        read(entry, name, inner);
    }
}

} // namespace nupia::import
