// The music folder read against a Python script reading the same tags with
// mutagen, on a generated tree of tagged files (~12 tracks an album, several
// formats, some albums with Shift_JIS declared Latin-1, each file with a front
// cover in its tags, as ripping programs put it into every file of an album;
// the script reads the cover's bytes, the reader chooses each album's cover
// from its files' pictures and its folder). Both run as their own
// process, interleaved and warm; the reader's process reports its own time and
// peak memory. Wall times swing on a machine others are building on, so the
// processes' CPU time (all threads) is given beside them.
// Then the folder's albums and tracks planned against a generated collection
// and written (kept copy, inserts, commit) into a copy of it, against the
// engine's least SQL for the same rows: plain prepared INSERTs in one
// transaction into another copy of the same file.
//
//   build/bench/bench_music [files=5000] [runs=3] [folder] [pictures=1]
//     a folder that exists is read as it is, otherwise the tree is made there
//     (default: a temporary folder, removed after); pictures=0 makes it
//     without pictures.
//   build/bench/bench_music --read FOLDER     (one read, the child's part)
#include "BenchSupport.h"
#include "CollectionGenerator.h"
#include "MusicFiles.h"
#include "db/Database.h"
#include "import/ImportWriter.h"
#include "import/MusicPlan.h"
#include "import/music/MusicFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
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
    qint64 tracks = 0, covers = 0;
    for (const auto& a : read.albums) {
        tracks += a.trackCount;
        covers += a.cover.path.isEmpty() ? 0 : 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld %zu %lld %ld %lld\n", static_cast<long long>(tracks), read.albums.size(),
                static_cast<long long>(ms), usage.ru_maxrss / 1024, static_cast<long long>(covers));
    return 0;
}

// Kinds by how often owners have them.
const char* const Kinds[] = {"flac", "mp3", "m4a", "flac", "mp3", "ogg", "opus", "wv", "wma", "aiff", "wav", "m4a"};

// A cover as rippers embed it: 500 × 500 JPEG, some detail, about 60 KB.
QByteArray coverPicture(int album)
{
    QImage img(500, 500, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7 + album) & 255, (y * 3 + x * x / 50) & 255, ((x ^ y) + album * 13) & 255));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 90);
    return data;
}

bool makeTree(const QString& root, int files, bool pictures)
{
    QStringEncoder sjis("windows-31j");
    const int tracksPerAlbum = 12;
    for (int n = 0, album = 0; n < files; ++album) {
        const char* kind = Kinds[album % std::size(Kinds)];
        const QString artist = QStringLiteral("Artist %1").arg(album / 3);
        const QString folder = QStringLiteral("%1/%2/Album %3").arg(root, artist).arg(album);
        const QByteArray picture = pictures ? coverPicture(album) : QByteArray();
        for (int t = 1; t <= tracksPerAlbum && n < files; ++t, ++n) {
            const QString path = QStringLiteral("%1/%2 Track.%3").arg(folder).arg(t, 2, 10, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(kind));
            bool ok = false;
            QString written = path;
            if (album % 10 == 9) {
                // A Japanese rip: Shift_JIS in an ID3v2.3 tag declared Latin-1.
                written = QString(path).replace(QString::fromLatin1(kind), QStringLiteral("mp3"));
                ok = musicfiles::writeRawId3(written,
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
            if (ok && pictures)
                ok = musicfiles::addPicture(written, picture, 3, "image/jpeg");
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

qint64 least(const std::vector<qint64>& v)
{
    return *std::min_element(v.begin(), v.end());
}

const QString Password = QStringLiteral("bench");

QString freshCopy(const QString& base, const char* name)
{
    const QString work = QStringLiteral("/tmp/nupia_bench_music_%1.mdb").arg(QString::fromLatin1(name));
    QFile::remove(work);
    QFile::remove(QStringLiteral("/tmp/nupia_bench_music_%1-covers.mdb").arg(QString::fromLatin1(name)));
    QFile::copy(base, work);
    return work;
}

// The plan's rows with nothing but the engine: each new album, its number
// taken, then every track with its album's number.
void engineInsert(const QString& file, const import::Plan& plan)
{
    db::Database d(file, Password);
    db::Transaction t(d);
    db::Statement album(d.handle(), QStringLiteral(
        "INSERT INTO 音楽コレクション (アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, "
        "収録メディア, 収録曲数, 購入日, 購入価格, 備考) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    std::vector<qint64> ids;
    ids.reserve(plan.newAlbums.size());
    for (const QVariantList& row : plan.newAlbums) {
        album.bindAll(row);
        album.step();
        album.reset();
        ids.push_back(d.lastInsertId());
    }
    db::Statement track(d.handle(), QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲, コメント) VALUES (?, ?, ?, ?)"));
    for (const QVariantList& row : plan.tracks) {
        const qint64 ref = row[1].toLongLong();
        track.bindAll({ref < 0 ? ids[size_t(-ref - 1)] : ref, row[2], row[3], row[4]});
        track.step();
        track.reset();
    }
    t.commit();
}

// The folder planned against a generated collection of 2,000 albums and written,
// against the engine's least SQL; `runs` rounds, interleaved, warm.
void timeTheWrite(const QString& root, int runs)
{
    const QString base = bench::cachedCollectionFile(Password, {2000, 10, 1});
    const QString backups = QStringLiteral("/tmp/nupia_bench_music_backup");
    QElapsedTimer t;
    t.start();
    const import::music::MusicFolder folder = import::music::readMusicFolder(root, {});
    const qint64 readMs = t.restart();
    import::Plan withCovers;
    {
        db::Database d(freshCopy(base, "plan"), Password, {false, true});
        withCovers = import::makeMusicPlan(folder, d, {}, {});
    }
    const qint64 planMs = t.elapsed();
    // The engine stores no covers: the comparison is without them, and the
    // covers' own cost (read again, prepared, stored) is a line of its own.
    import::Plan plan = withCovers;
    plan.covers.clear();
    std::vector<double> program, programCovers, engine, engineWithCopy;
    const auto write = [&] {
        for (auto [p, times] : {std::pair{&plan, &program}, std::pair{&withCovers, &programCovers}}) {
            const QString work = freshCopy(base, "program");
            times->push_back(bench::ms([&] {
                db::Database d(work, Password);
                import::writePlan(d, *p, backups);
            }));
            QDir(backups).removeRecursively();
        }
    };
    const auto engineRun = [&](bool timed) {
        const QString work = freshCopy(base, "engine");
        const double inserts = bench::ms([&] { engineInsert(work, plan); });
        const QString copy = QStringLiteral("/tmp/nupia_bench_music_copy.mdb");
        QFile::remove(copy);
        const double copied = bench::ms([&] { QFile::copy(base, copy); });
        if (timed) {
            engine.push_back(inserts);
            engineWithCopy.push_back(inserts + copied);
        }
    };
    engineRun(false); // both warm
    write();
    program.clear();
    programCovers.clear();
    for (int r = 0; r < runs; ++r) {
        engineRun(true);
        write();
    }
    for (const char* name : {"plan", "program", "engine", "copy", "program-covers"})
        QFile::remove(QStringLiteral("/tmp/nupia_bench_music_%1.mdb").arg(QString::fromLatin1(name)));
    const bench::Stats p = bench::stats(program), e = bench::stats(engine), c = bench::stats(engineWithCopy),
                       pc = bench::stats(programCovers);
    std::printf("\nwrite: %zu albums read (%lld ms), planned against 2,000 stored in %lld ms: %lld new, %lld filled, "
                "%lld left, %lld tracks; peak memory of this process %ld MiB\n\n",
                folder.albums.size(), static_cast<long long>(readMs), static_cast<long long>(planMs),
                plan.preview.albumsNew, plan.preview.albumsFilled, plan.preview.albumsPresent, plan.preview.tracks,
                bench::statusKiB("VmHWM:") / 1024);
    std::printf("| write (%d runs) | min ms | median ms |\n|---|---|---|\n", runs);
    std::printf("| program: kept copy, inserts, commit | %.0f | %.0f |\n", p.min, p.median);
    std::printf("| program: the same and %zu covers (read again, prepared, stored) | %.0f | %.0f |\n",
                withCovers.covers.size(), pc.min, pc.median);
    std::printf("| engine: the same rows inserted | %.0f | %.0f |\n", e.min, e.median);
    std::printf("| engine: the file copied and the same rows inserted | %.0f | %.0f |\n", c.min, c.median);
    std::printf("| median ratio program / engine with copy | %.2f | |\n", c.median > 0 ? p.median / c.median : 0.0);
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
    QString root = args.size() > 3 && !args[3].isEmpty() ? args[3] : temp.path() + QStringLiteral("/tree");
    const bool pictures = args.value(4) != QLatin1String("0");
    if (!QDir(root).exists()) {
        QElapsedTimer t;
        t.start();
        if (!makeTree(root, files, pictures))
            return 1;
        std::printf("tree of %d files made in %lld ms (%s)\n", files, static_cast<long long>(t.elapsed()),
                    pictures ? "a 500 x 500 JPEG front cover in each" : "no pictures");
    }
    const QString script = QStringLiteral(NUPIA_BENCH_DIR "/music_tags_mutagen.py");
    timed(QStringLiteral("/usr/bin/python3"), {script, root}); // both warm
    timed(app.applicationFilePath(), {QStringLiteral("--read"), root});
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
        std::printf("run %d: mutagen %lld ms, cpu %lld ms (files albums covers: %s); reader %lld ms, cpu %lld ms "
                    "(tracks albums ms MiB covers: %s)\n",
                    r + 1, static_cast<long long>(py.wallMs), static_cast<long long>(py.cpuMs), py.out.constData(),
                    static_cast<long long>(us.wallMs), static_cast<long long>(us.cpuMs), us.out.constData());
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\n| preview read of %d files (%d runs, interleaved) | min ms | median ms |\n|---|---|---|\n", files, runs);
    std::printf("| mutagen script (wall) | %lld | %lld |\n", static_cast<long long>(least(python)),
                static_cast<long long>(median(python)));
    std::printf("| reader process (wall) | %lld | %lld |\n", static_cast<long long>(least(reader)),
                static_cast<long long>(median(reader)));
    std::printf("| reader, inside its process | %lld | %lld |\n", static_cast<long long>(least(inside)),
                static_cast<long long>(median(inside)));
    std::printf("| mutagen script (cpu) | %lld | %lld |\n", static_cast<long long>(least(pythonCpu)),
                static_cast<long long>(median(pythonCpu)));
    std::printf("| reader process (cpu, all threads) | %lld | %lld |\n", static_cast<long long>(least(readerCpu)),
                static_cast<long long>(median(readerCpu)));
    std::printf("ratio reader / mutagen: wall min %.2fx, median %.2fx; cpu median %.2fx; reader peak %lld MiB "
                "(getrusage maxrss); load %.2f\n",
                double(least(reader)) / double(least(python)), double(median(reader)) / double(median(python)),
                double(median(readerCpu)) / double(median(pythonCpu)),
                static_cast<long long>(*std::max_element(peak.begin(), peak.end())), load[0]);
    std::fflush(stdout);
    timeTheWrite(root, runs);
    return 0;
}
