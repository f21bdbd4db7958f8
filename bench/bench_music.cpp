// The music folder read against a Python script reading the same tags with
// mutagen, on a generated tree of tagged files (~12 tracks an album, several
// formats, some albums with Shift_JIS declared Latin-1). Both run as their own
// process, interleaved and warm; the reader's process reports its own time and
// peak memory. Wall times swing on a machine others are building on, so the
// processes' CPU time (all threads) is given beside them.
//
//   build/bench/bench_music [files=5000] [runs=3] [folder]
//     a folder that exists is read as it is, otherwise the tree is made there
//     (default: a temporary folder, removed after).
//   build/bench/bench_music --read FOLDER     (one read, the child's part)
#include "MusicFiles.h"
#include "import/music/MusicFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace nupia;

namespace {

int readOnce(const QString& folder)
{
    QElapsedTimer t;
    t.start();
    const import::music::MusicFolder read = import::music::readMusicFolder(folder, {});
    const qint64 ms = t.elapsed();
    qint64 tracks = 0;
    for (const auto& a : read.albums)
        tracks += a.trackCount;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %zu %lld %ld\n", static_cast<long long>(tracks), read.albums.size(),
                static_cast<long long>(ms), usage.ru_maxrss / 1024);
    return 0;
}

// Kinds by how often owners have them.
const char* const Kinds[] = {"flac", "mp3", "m4a", "flac", "mp3", "ogg", "opus", "wv", "wma", "aiff", "wav", "m4a"};

bool makeTree(const QString& root, int files)
{
    QStringEncoder sjis("windows-31j");
    const int tracksPerAlbum = 12;
    for (int n = 0, album = 0; n < files; ++album) {
        const char* kind = Kinds[album % std::size(Kinds)];
        const QString artist = QStringLiteral("Artist %1").arg(album / 3);
        const QString folder = QStringLiteral("%1/%2/Album %3").arg(root, artist).arg(album);
        for (int t = 1; t <= tracksPerAlbum && n < files; ++t, ++n) {
            const QString path = QStringLiteral("%1/%2 Track.%3").arg(folder).arg(t, 2, 10, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(kind));
            bool ok = false;
            if (album % 10 == 9) {
                // A Japanese rip: Shift_JIS in an ID3v2.3 tag declared Latin-1.
                ok = musicfiles::writeRawId3(QString(path).replace(QString::fromLatin1(kind), QStringLiteral("mp3")),
                                             {sjis.encode(QStringLiteral("アルバム %1").arg(album)),
                                              sjis.encode(QStringLiteral("歌手 %1").arg(album / 3)),
                                              sjis.encode(QStringLiteral("曲 %1").arg(t)), t},
                                             false);
            } else {
                musicfiles::Tags tags;
                tags.album = QStringLiteral("Album %1").arg(album);
                tags.albumArtist = artist;
                tags.artist = artist;
                tags.title = QStringLiteral("Track %1 of album %2").arg(t).arg(album);
                tags.track = t;
                tags.disc = 1;
                tags.genre = QStringLiteral("Rock");
                tags.date = QStringLiteral("1999-11-27");
                tags.label = QStringLiteral("Label %1").arg(album % 50);
                ok = musicfiles::writeTagged(QString::fromLatin1(kind), path, tags);
            }
            if (!ok) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return false;
            }
        }
    }
    return true;
}

struct Run {
    qint64 wallMs = 0;
    qint64 cpuMs = 0; // user and system, all threads: what a busy machine's load does not stretch
    QByteArray out;
};

qint64 childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Run timed(const QString& program, const QStringList& args)
{
    QProcess p;
    const qint64 cpu = childrenCpuMs();
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const qint64 wall = t.elapsed();
    return {wall, childrenCpuMs() - cpu, p.readAllStandardOutput().trimmed()};
}

qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--read"))
        return readOnce(args.value(2));

    const int files = args.size() > 1 ? std::max(1, args[1].toInt()) : 5000;
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QTemporaryDir temp;
    QString root = args.size() > 3 ? args[3] : temp.path() + QStringLiteral("/tree");
    if (!QDir(root).exists()) {
        QElapsedTimer t;
        t.start();
        if (!makeTree(root, files))
            return 1;
        std::printf("tree of %d files made in %lld ms\n", files, static_cast<long long>(t.elapsed()));
    }
    const QString script = QStringLiteral(NUPIA_BENCH_DIR "/music_tags_mutagen.py");
    timed(QStringLiteral("/usr/bin/python3"), {script, root}); // warm the cache
    std::vector<qint64> python, reader, inside, peak, pythonCpu, readerCpu;
    for (int r = 0; r < runs; ++r) {
        const Run py = timed(QStringLiteral("/usr/bin/python3"), {script, root});
        const Run us = timed(app.applicationFilePath(), {QStringLiteral("--read"), root});
        const QList<QByteArray> f = us.out.split(' ');
        python.push_back(py.wallMs);
        reader.push_back(us.wallMs);
        pythonCpu.push_back(py.cpuMs);
        readerCpu.push_back(us.cpuMs);
        inside.push_back(f.value(2).toLongLong());
        peak.push_back(f.value(3).toLongLong());
        std::printf("run %d: mutagen %lld ms, cpu %lld ms (%s); reader %lld ms, cpu %lld ms (tracks albums ms MiB: %s)\n",
                    r + 1, static_cast<long long>(py.wallMs), static_cast<long long>(py.cpuMs), py.out.constData(),
                    static_cast<long long>(us.wallMs), static_cast<long long>(us.cpuMs), us.out.constData());
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("median: mutagen %lld ms, reader %lld ms (%lld ms inside) = %.2fx; cpu %lld ms against %lld ms = "
                "%.2fx; peak %lld MiB; load %.2f\n",
                static_cast<long long>(median(python)), static_cast<long long>(median(reader)),
                static_cast<long long>(median(inside)), double(median(reader)) / double(median(python)),
                static_cast<long long>(median(readerCpu)), static_cast<long long>(median(pythonCpu)),
                double(median(readerCpu)) / double(median(pythonCpu)),
                static_cast<long long>(*std::max_element(peak.begin(), peak.end())), load[0]);
    return 0;
}
