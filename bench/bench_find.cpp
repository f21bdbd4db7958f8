// The find index at the size of a large collection: its build, its memory,
// and the time of each key as the owner types a query letter by letter,
// against the least engine work for a word: one LIKE scan over the same
// fields and track titles (which folds neither kana nor width).
//
//   build/bench/bench_find [albums] [runs]
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/FindIndex.h"

#include <QCoreApplication>
#include <ctime>
#include <malloc.h>

using namespace nupia;
using namespace nupia::bench;

namespace {

const QString Password = QStringLiteral("bench");

// Queries an owner might type over the generated collection: romaji of its
// kana, kana in another script than stored, Latin words, kanji, several
// words, and one that finds nothing.
const char* const Queries[] = {
    "kasata",       // romaji of a stored reading (hiragana)
    "ｶｻﾀ",          // half-width of hiragana
    "blue night",   // two Latin words
    "夜明け",        // kanji
    "love かさ",     // a word and kana
    "tokyo",        // romaji that finds little
    "zzzq",         // nothing
    "しちに 東京 moon", // three words
};

// The thread's own CPU time, beside the wall clock: other builds share the
// machine's two cores while this runs.
double cpuMs(const std::function<void()>& f)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

struct KeyTimes {
    std::vector<double> all, cpu;
    double worstMedian = 0, worstCpu = 0;
};

KeyTimes typeLetterByLetter(const db::FindIndex& index, const QString& query, int runs, size_t* found)
{
    KeyTimes k;
    std::vector<std::vector<double>> perKey(size_t(query.size())), perKeyCpu(size_t(query.size()));
    for (int r = 0; r < runs; ++r) {
        (void)index.find(QStringLiteral("\u3000")); // a blank box first, as the window opens
        for (int n = 1; n <= query.size(); ++n) {
            std::vector<db::FindIndex::Hit> hits;
            double cpu = 0;
            const double t = ms([&] { cpu = cpuMs([&] { hits = index.find(QStringView(query).left(n)); }); });
            perKey[size_t(n - 1)].push_back(t);
            perKeyCpu[size_t(n - 1)].push_back(cpu);
            k.all.push_back(t);
            k.cpu.push_back(cpu);
            *found = hits.size();
        }
    }
    for (auto& v : perKey)
        k.worstMedian = std::max(k.worstMedian, stats(v).median);
    for (auto& v : perKeyCpu)
        k.worstCpu = std::max(k.worstCpu, stats(v).median);
    if (qEnvironmentVariableIsSet("BENCH_FIND_KEYS")) // each key's median, to see which keys cost
        for (int n = 1; n <= query.size(); ++n)
            std::fprintf(stderr, "  %s: %.2f ms, CPU %.2f ms\n", qPrintable(query.left(n)), stats(perKey[size_t(n - 1)]).median,
                         stats(perKeyCpu[size_t(n - 1)]).median);
    return k;
}

// The engine's least work for the same word: one pass over the same columns
// with LIKE, album numbers only.
size_t likeScan(db::Database& db, const QString& word)
{
    db::Statement st(db.handle(), QStringLiteral(
        "SELECT アルバムID FROM 音楽コレクション WHERE タイトル LIKE ?1 OR アーティスト名 LIKE ?1 OR ｱｰﾃｨｽﾄﾒｲ LIKE ?1 "
        "OR ジャンル LIKE ?1 OR レーベル LIKE ?1 OR 備考 LIKE ?1 OR 収録メディア LIKE ?1 "
        "UNION SELECT アルバムID FROM 収録曲 WHERE 収録曲 LIKE ?1"));
    st.bind(1, QStringLiteral("%") + word + QStringLiteral("%"));
    size_t n = 0;
    while (st.step())
        ++n;
    return n;
}

// The least engine work of a build: every value the index takes, read once
// as the engine stores it.
void engineRead(db::Database& db, const char* sql)
{
    db::Statement st(db.handle(), QString::fromUtf8(sql));
    size_t bytes = 0;
    while (st.step())
        for (int c = 0; c < st.columnCount(); ++c) {
            sqlite3_column_text(st.handle(), c);
            bytes += size_t(sqlite3_column_bytes(st.handle(), c));
        }
    if (bytes == 0)
        std::printf(" ");
}

const char* const AlbumsRead = "SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ, ジャンル, レーベル, 備考, 収録メディア "
                               "FROM 音楽コレクション";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString path = cachedCollectionFile(Password, {albums, 10, 10});
    db::Database db(path, Password);
    (void)db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション"));

    std::printf("\n## find index, %d albums, %lld tracks\n\n", albums,
                db.scalar(QStringLiteral("SELECT count(*) FROM 収録曲")).toLongLong());
    std::vector<double> builds, buildCpu;
    long rssBefore = 0, rssAfter = 0;
    db::FindIndex index;
    for (int r = 0; r < std::max(2, runs / 2); ++r) {
        index = db::FindIndex();
        malloc_trim(0);
        rssBefore = statusKiB("VmRSS:");
        double cpu = 0;
        builds.push_back(ms([&] { cpu = cpuMs([&] { index.build(db); }); }));
        buildCpu.push_back(cpu);
        malloc_trim(0);
        rssAfter = statusKiB("VmRSS:");
    }
    const Stats build = stats(builds);
    std::vector<double> engine, engineByAlbum;
    for (int r = 0; r < std::max(2, runs / 2); ++r) {
        engine.push_back(cpuMs([&] {
            engineRead(db, AlbumsRead);
            engineRead(db, "SELECT アルバムID, 収録曲 FROM 収録曲");
        }));
        engineByAlbum.push_back(cpuMs([&] {
            engineRead(db, AlbumsRead);
            engineRead(db, "SELECT アルバムID, 収録曲 FROM 収録曲 ORDER BY アルバムID, rowid");
        }));
    }
    std::printf("| measure | min | median |\n|---|---|---|\n");
    std::printf("| build (one read of both tables, folded) ms | %.0f | %.0f |\n", build.min, build.median);
    std::printf("| build, CPU time of the thread ms | %.0f | %.0f |\n", stats(buildCpu).min, stats(buildCpu).median);
    std::printf("| engine: the same columns read in stored order, CPU ms | %.0f | %.0f |\n", stats(engine).min,
                stats(engine).median);
    std::printf("| engine: tracks read in album order, CPU ms | %.0f | %.0f |\n", stats(engineByAlbum).min,
                stats(engineByAlbum).median);
    std::printf("| memory held by the index (RSS after - before) MiB | %.1f | |\n", (rssAfter - rssBefore) / 1024.0);
    std::printf("| peak memory of the process (VmHWM) MiB | %.0f | |\n\n", statusKiB("VmHWM:") / 1024.0);

    std::printf("| query typed letter by letter | keys | albums found | key min ms | key median ms | "
                "worst key (median over runs) ms | worst key CPU ms | LIKE scan of the whole query ms | LIKE found |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const char* q : Queries) {
        const QString query = QString::fromUtf8(q);
        size_t found = 0;
        const KeyTimes k = typeLetterByLetter(index, query, runs, &found);
        const Stats s = stats(k.all);
        // The engine compared on one word (its LIKE has no AND of words here):
        // the longest word of the query.
        QString word;
        for (const QString& w : query.split(u' '))
            if (w.size() > word.size())
                word = w;
        size_t likeFound = 0;
        std::vector<double> like;
        for (int r = 0; r < std::max(1, runs / 2); ++r)
            like.push_back(ms([&] { likeFound = likeScan(db, word); }));
        std::printf("| %s | %lld | %zu | %.2f | %.2f | %.2f | %.2f | %.0f (\"%s\") | %zu |\n", q, qlonglong(query.size()),
                    found, s.min, s.median, k.worstMedian, k.worstCpu, stats(like).median, qPrintable(word), likeFound);
        std::fflush(stdout);
    }
    return 0;
}
