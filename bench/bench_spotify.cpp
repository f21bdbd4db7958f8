// Spotify's Extended Streaming History at the size of ten years: its folder
// read and planned into the import's preview against a collection with albums,
// beside bench/spotify_parse.py parsing the same files with Python's json.load
// and counting the plays of 30 s or more. Both run interleaved and warm; each
// figure is the min and median of the rounds. The history is generated once
// under /tmp and kept: rows with every key Spotify writes, podcast episodes,
// skips, names with editions as services write them.
//
//   build/bench/bench_spotify [runs=5] [plays=150000] [files=40]
//   build/bench/bench_spotify --read FOLDER [times]   (the read alone, for a profiler)
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/Database.h"
#include "import/HistoryFiles.h"
#include "import/ImportPlan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimeZone>
#include <cstdio>
#include <sys/resource.h>

using namespace nupia;
using namespace nupia::bench;

namespace {

const QString Password = QStringLiteral("bench");
// Passed to cachedCollectionFile as the album count and printed in the header line; albumsOf reads
// back whatever that file holds.
constexpr int Albums = 10000;

// Each field is already escaped by json() but not quoted, so row() can place it between quotes as
// it stands.
struct Album {
    QByteArray title, artist, shortTitle; // as JSON text
};

// Escapes byte by byte on the UTF-8 form: only '"' and '\' get a backslash in front, so a"b
// becomes a\"b, and every other byte, multi-byte characters included, is copied unchanged.
QByteArray json(const QString& s)
{
    QByteArray out;
    for (const char c : s.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Keeps album-ID order, because historyFolder picks albums by their index in this vector.
// shortTitle is the first 20 characters (not bytes) of the title, escaped separately.
std::vector<Album> albumsOf(const QString& path)
{
    db::Database d(path, Password);
    std::vector<Album> out;
    db::Statement st(d.handle(), QStringLiteral("SELECT タイトル, アーティスト名 FROM 音楽コレクション ORDER BY アルバムID"));
    while (st.step())
        out.push_back({json(st.value(0).toString()), json(st.value(1).toString()), json(st.value(0).toString().left(20))});
    return out;
}

// A null array (as from {}) becomes the JSON literal null; anything else is put in quotes, so the
// podcast rows' empty track fields come out as null.
QByteArray text(const QByteArray& v)
{
    return v.isNull() ? QByteArray("null") : '"' + v + '"';
}

// One row as the export writes it: every key, two spaces a level.
QByteArray row(qint64 ts, qint64 ms, const QByteArray& track, const QByteArray& artist, const QByteArray& album,
               const QByteArray& episode, const QByteArray& show, int n)
{
    const QByteArray when = QDateTime::fromSecsSinceEpoch(ts, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
    // A row is a podcast episode exactly when an episode name is given; this picks which of the
    // two URI keys holds the URI and which is null.
    const bool podcast = !episode.isNull();
    // The id depends only on n; multiplying by an odd number modulo 2^64 gives each n its own
    // product, which is at most 13 base-36 digits, so rightJustified always pads it to 22.
    const QByteArray uri = "spotify:" + QByteArray(podcast ? "episode:" : "track:")
        + QByteArray::number(quint64(n) * 2654435761ULL, 36).rightJustified(22, '0');
    // The 30-second line matches "skipped" below, so a play under 30 s ends with fwdbtn and is
    // marked skipped.
    const char* reason = ms < 30000 ? "fwdbtn" : "trackdone";
    return "  {\n"
           "    \"ts\": \"" + when + "\",\n"
           "    \"platform\": \"" + (n % 3 ? QByteArray("android") : QByteArray("windows")) + "\",\n"
           "    \"ms_played\": " + QByteArray::number(ms) + ",\n"
           "    \"conn_country\": \"JP\",\n"
           "    \"ip_addr\": \"203.0.113." + QByteArray::number(n % 250) + "\",\n"
           "    \"master_metadata_track_name\": " + text(track) + ",\n"
           "    \"master_metadata_album_artist_name\": " + text(artist) + ",\n"
           "    \"master_metadata_album_album_name\": " + text(album) + ",\n"
           "    \"spotify_track_uri\": " + (podcast ? QByteArray("null") : '"' + uri + '"') + ",\n"
           "    \"episode_name\": " + text(episode) + ",\n"
           "    \"episode_show_name\": " + text(show) + ",\n"
           "    \"spotify_episode_uri\": " + (podcast ? '"' + uri + '"' : QByteArray("null")) + ",\n"
           "    \"audiobook_title\": null,\n"
           "    \"audiobook_uri\": null,\n"
           "    \"audiobook_chapter_uri\": null,\n"
           "    \"audiobook_chapter_title\": null,\n"
           "    \"reason_start\": \"" + (n % 10 ? QByteArray("trackdone") : QByteArray("clickrow")) + "\",\n"
           "    \"reason_end\": \"" + reason + "\",\n"
           "    \"shuffle\": " + (n % 4 ? "false" : "true") + ",\n"
           "    \"skipped\": " + (ms < 30000 ? "true" : "false") + ",\n"
           "    \"offline\": false,\n"
           "    \"offline_timestamp\": " + QByteArray::number(ts * 1000 - ms) + ",\n"
           "    \"incognito_mode\": false\n"
           "  }";
}

// Ten years from 2015, in files of equal counts named as the export names
// them. Plays come in sessions of ten tracks of one album: most of them
// albums of the collection, some with an edition the collection's title
// lacks, one in ten an album it does not have; one in twenty-five a podcast
// episode, one in six a skip.
QString historyFolder(const std::vector<Album>& albums, int plays, int files)
{
    // The root is keyed by plays and files, so each size is generated once and reused while its
    // "done" marker exists.
    const QString root = QStringLiteral("/tmp/nupia_bench_spotify_%1_%2").arg(plays).arg(files);
    const QString folder = root + QStringLiteral("/Spotify Extended Streaming History");
    if (QFileInfo::exists(root + QStringLiteral("/done")))
        return folder;
    // The marker is written only after every file, so a run cut short leaves no marker and this
    // wipes the partial folder before starting over.
    QDir(root).removeRecursively();
    QDir().mkpath(folder);
    const qint64 start = QDateTime(QDate(2015, 1, 1), QTime(8, 0), QTimeZone::utc()).toSecsSinceEpoch();
    // Seconds per play over ten 365-day years: for 150000 plays, 315360000 / 150000 = 2102 s.
    const qint64 step = qint64(10) * 365 * 86400 / plays;
    // Ceiling division, so files times perFile covers every play: 1000 plays in 3 files gives 334,
    // 334 and 332.
    const int perFile = (plays + files - 1) / files;
    const char* const editions[] = {" (Remastered)", " - 2019 Mix", " (Deluxe Edition)", " (2004 Remaster)"};
    // The loop also stops once n reaches plays, so when perFile rounds up the last files may never
    // be written.
    for (int file = 0, n = 0; file < files && n < plays; ++file) {
        const int first = n;
        QByteArrayList rows;
        for (; n < plays && n < first + perFile; ++n) {
            // Adds up to 599 s of jitter to each play so times are not evenly spaced.
            const qint64 ts = start + qint64(n) * step + (n * 7919) % 600;
            // Ten consecutive plays share a session, and so one album.
            const int session = n / 10;
            // Computed in qint64 so the product stays exact before the modulo picks an index
            // within the album count.
            const Album& a = albums[size_t((qint64(session) * 7919) % qint64(albums.size()))];
            // One play in six (n % 6 == 5) lasts 1000 to 28999 ms and counts as a skip; the rest
            // last 120000 to 319999 ms.
            const qint64 ms = n % 6 == 5 ? 1000 + (n * 31) % 28000 : 120000 + (n * 131) % 200000;
            const QByteArray track = "Track " + QByteArray::number(n % 10 + 1) + " of " + a.shortTitle;
            // The podcast check comes first, so one play in 25 is an episode of 1800000 ms
            // whatever its session would pick.
            if (n % 25 == 24)
                rows << row(ts, 1800000, {}, {}, {}, "Episode " + QByteArray::number(n), "A Show", n);
            else if (session % 10 == 3)
                rows << row(ts, ms, track, a.artist, "Not in the collection " + QByteArray::number(session % 997), {}, {}, n);
            else
                rows << row(ts, ms, track, a.artist, session % 10 == 7 ? a.title + editions[session % 4] : a.title, {}, {}, n);
        }
        // The year span in the file name comes from the unjittered times of the file's first and
        // last play.
        const int firstYear = QDateTime::fromSecsSinceEpoch(start + qint64(first) * step, QTimeZone::utc()).date().year();
        const int lastYear = QDateTime::fromSecsSinceEpoch(start + qint64(n - 1) * step, QTimeZone::utc()).date().year();
        const QString years = firstYear == lastYear ? QString::number(firstYear) : QStringLiteral("%1-%2").arg(firstYear).arg(lastYear);
        QFile f(QStringLiteral("%1/Streaming_History_Audio_%2_%3.json").arg(folder, years).arg(file));
        f.open(QIODevice::WriteOnly);
        // The rows are joined into one JSON array per file.
        f.write("[\n" + rows.join(",\n") + "\n]");
    }
    // Opening it for writing creates an empty non-JSON file next to the histories, as the export
    // folder has one.
    QFile(folder + QStringLiteral("/ReadMeFirst_ExtendedStreamingHistory.pdf")).open(QIODevice::WriteOnly);
    QFile done(root + QStringLiteral("/done"));
    done.open(QIODevice::WriteOnly);
    return folder;
}

// Counts only *.json, leaving out the PDF and the marker.
qint64 folderBytes(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        bytes += f.size();
    return bytes;
}

// User plus system time in ms; RUSAGE_CHILDREN covers only children already waited for.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The first field of /proc/loadavg, the one-minute load, or 0 if the file cannot be opened.
double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').first().toDouble() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--read") { // the read alone, for a profiler
        // Repeats the read argv[3] times (once if it is absent), printing wall and CPU time for
        // each.
        for (int i = 0; i < (argc > 3 ? atoi(argv[3]) : 1); ++i) {
            const double before = cpuMs(RUSAGE_SELF);
            qint64 listens = 0;
            const double wall = ms([&] { listens = import::readHistoryFiles({QString::fromLocal8Bit(argv[2])}, {}).tally.listens; });
            std::printf("%lld listens: %.0f ms, CPU %.0f ms\n", static_cast<long long>(listens), wall, cpuMs(RUSAGE_SELF) - before);
        }
        return 0;
    }
    // Values that are too small are raised: runs to 1, plays to 1000, files to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int plays = argc > 2 ? std::max(1000, atoi(argv[2])) : 150000;
    const int files = argc > 3 ? std::max(1, atoi(argv[3])) : 40;
    const QString collection = cachedCollectionFile(Password, {Albums, 10, 10});
    const QString folder = historyFolder(albumsOf(collection), plays, files);
    const QString script = QStringLiteral(NUPIA_BENCH_DIR "/spotify_parse.py");
    std::printf("%d plays in %d files, %.1f MB, against %d albums; %d threads\n", plays, files,
                double(folderBytes(folder)) / 1e6, Albums, QThread::idealThreadCount());
    const double loadBefore = loadAverage();

    QByteArray pythonPlays;
    std::vector<double> readMs, planMs, programCpu, pythonCpu;
    import::Preview seen;
    const Comparison c = compare(
        runs,
        [&] {
            // The child's CPU is readable here because waitForFinished(-1) waits until python3 has
            // exited.
            const double before = cpuMs(RUSAGE_CHILDREN);
            QProcess p;
            p.start(QStringLiteral("/usr/bin/python3"), {script, folder});
            p.waitForFinished(-1);
            // Only the last round's output is kept, for the summary line.
            pythonPlays = p.readAllStandardOutput().trimmed();
            pythonCpu.push_back(cpuMs(RUSAGE_CHILDREN) - before);
        },
        [&] {
            const double before = cpuMs(RUSAGE_SELF);
            std::unique_ptr<import::ImportInput> in;
            // The read and the plan are timed apart; `in` outlives the read's lambda so the plan
            // can use it.
            readMs.push_back(ms([&] { in = std::make_unique<import::ImportInput>(import::readHistoryFiles({folder}, {})); }));
            planMs.push_back(ms([&] {
                db::Database d(collection, Password, {false, true});
                // The last round's preview is kept for the counts printed below.
                seen = import::makePlan(*in, d, {}, {}).preview;
            }));
            programCpu.push_back(cpuMs(RUSAGE_SELF) - before);
        });
    // The first entry of each vector comes from the warm-up round and is dropped, leaving one
    // entry per counted round.
    for (auto* v : {&readMs, &planMs, &programCpu, &pythonCpu})
        v->erase(v->begin()); // the warm-up
    rusage usage{};
    // On Linux ru_maxrss is in KiB, hence the division by 1024 to print MiB.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("python: %s plays of 30 s or more; program: %lld listens (%lld matched, %lld unmatched), %lld short, "
                "%lld podcast rows, %lld refused; peak %ld MiB\n",
                pythonPlays.constData(), static_cast<long long>(seen.listens), static_cast<long long>(seen.matched),
                static_cast<long long>(seen.unmatched), static_cast<long long>(seen.shortPlays),
                static_cast<long long>(seen.notMusic), static_cast<long long>(seen.refused), usage.ru_maxrss / 1024);
    std::printf("load %.2f before, %.2f after\n\n", loadBefore, loadAverage());
    std::printf("| step | program min | program median | Python min | Python median | median ratio (goal 0.3) |\n"
                "|---|---|---|---|---|---|\n");
    // c.engine holds the Python figures here, and c.ratio() fills the median-ratio column.
    std::printf("| folder read and planned / json.load of every file | %.0f | %.0f | %.0f | %.0f | %.2f |\n",
                c.program.min, c.program.median, c.engine.min, c.engine.median, c.ratio());
    const Stats cpu = stats(programCpu), pyCpu = stats(pythonCpu);
    // The ratio divides program CPU by Python CPU, both as medians, the same direction as the
    // wall-time ratio above.
    std::printf("| CPU time (all threads) | %.0f | %.0f | %.0f | %.0f | %.2f |\n", cpu.min, cpu.median, pyCpu.min,
                pyCpu.median, cpu.median / pyCpu.median);
    const Stats read = stats(readMs), plan = stats(planMs);
    std::printf("| of it: the files read (%d threads) | %.0f | %.0f | | | |\n", QThread::idealThreadCount(), read.min,
                read.median);
    std::printf("| of it: the plan (the file opened, its albums and dates read, matched) | %.0f | %.0f | | | |\n",
                plan.min, plan.median);
    return 0;
}
