// The matching of a history's names at the scale of bench_import: the index
// of 100,000 albums, and the distinct artist/album pairs of its million
// listens (some 100,000 found, a few thousand not), matched as the import did
// before the loose keys and links (exact keys as text) and as it does now
// (the owner's links, exact keys, loose keys only where those found nothing).
// Then the worst case: 100,000 distinct names that every exact key misses.
//   build/bench/bench_matching [runs]
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/Database.h"
#include "import/Links.h"
#include "import/Matching.h"
#include "import/TrackIndex.h"

#include <QCoreApplication>
#include <QMultiHash>

using namespace nupia;
using namespace nupia::bench;

namespace {

const QString Password = QStringLiteral("bench");
constexpr int Albums = 100000;

struct Album {
    qint64 id;
    QString title, artist, reading;
};

std::vector<Album> albumsOf(const QString& path)
{
    db::Database d(path, Password);
    std::vector<Album> out;
    db::Statement st(d.handle(), QStringLiteral(
        "SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ FROM 音楽コレクション ORDER BY アルバムID"));
    while (st.step())
        out.push_back({st.value(0).toLongLong(), st.value(1).toString(), st.value(2).toString(),
                       st.value(3).toString()});
    return out;
}

// The index as the import kept it before: both keys as text, by artist and
// by reading.
struct TextIndex {
    QMultiHash<QString, qint64> byArtist, byReading;
    void add(const Album& a)
    {
        const QString title = import::matchKey(a.title), artist = import::matchKey(a.artist);
        byArtist.insert(artist + QChar(0x1F) + title, a.id);
        const QString reading = import::matchKey(a.reading);
        if (!reading.isEmpty() && reading != artist)
            byReading.insert(reading + QChar(0x1F) + title, a.id);
    }
    bool find(const QString& artist, const QString& title) const
    {
        const QString key = import::matchKey(artist) + QChar(0x1F) + import::matchKey(title);
        return byArtist.contains(key) || byReading.contains(key);
    }
};

using Pairs = std::vector<std::pair<QString, QString>>;

// The distinct artist/album pairs of bench_import's listens: a session of ten
// listens to one album every 3,150 s, one session in 50 to an album the file
// lacks, one listen in 200 without an album name.
Pairs historyPairs(const std::vector<Album>& albums)
{
    QSet<QString> seen;
    Pairs out;
    auto add = [&](const QString& artist, const QString& title) {
        if (!seen.contains(artist + QChar(0x1F) + title)) {
            seen.insert(artist + QChar(0x1F) + title);
            out.emplace_back(artist, title);
        }
    };
    for (int session = 0; session < 100000; ++session) {
        const Album& a = albums[size_t((qint64(session) * 7919) % qint64(albums.size()))];
        add(a.artist, session % 50 == 3 ? QStringLiteral("Not in the collection %1").arg(session % 997) : a.title);
        if (session % 20 == 0)
            add(a.artist, QString());
    }
    return out;
}

// Every album once more, as a service writes it: an edition after the title,
// a guest after the artist now and then.
Pairs looseNames(const std::vector<Album>& albums)
{
    Pairs out;
    for (size_t i = 0; i < albums.size(); ++i) {
        const Album& a = albums[i];
        const QString edition = i % 3 == 0 ? QStringLiteral(" (Remastered %1)").arg(1990 + i % 30)
            : i % 3 == 1                   ? QStringLiteral(" - Deluxe Edition")
                                           : QStringLiteral("（リマスター）");
        out.emplace_back(i % 4 == 0 ? a.artist + QStringLiteral(" feat. Guest") : a.artist, a.title + edition);
    }
    return out;
}

void row(const char* name, std::vector<double> v)
{
    const Stats s = stats(std::move(v));
    std::printf("| %s | %.0f | %.0f |\n", name, s.min, s.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString base = cachedCollectionFile(Password, {Albums, 1, 1});
    const std::vector<Album> albums = albumsOf(base);
    const Pairs history = historyPairs(albums);
    const Pairs loose = looseNames(albums);

    // A thousand links the owner made, in a copy of the file.
    const QString work = QStringLiteral("/tmp/nupia_bench_matching_work.mdb");
    QFile::remove(work);
    QFile::copy(base, work);
    {
        db::Database d(work, Password);
        db::Transaction tx(d);
        for (int i = 0; i < 1000; ++i) {
            import::Link l;
            l.artist = QStringLiteral("Romanised %1").arg(i);
            l.album = albums[size_t(i)].title;
            l.choice = import::Link::ToAlbum;
            l.albumId = albums[size_t(i)].id;
            import::Links::save(d, l);
        }
        tx.commit();
    }

    std::vector<double> textIndex, keyIndex, linksLoad, textHistory, nowHistory, nowLoose, trackLoad;
    long trackKiB = 0;
    qsizetype trackCount = 0;
    qint64 foundBefore = 0, foundNow = 0, foundLoose = 0;
    for (int r = 0; r < runs; ++r) {
        TextIndex before;
        textIndex.push_back(ms([&] {
            for (const Album& a : albums)
                before.add(a);
        }));
        import::AlbumIndex index;
        keyIndex.push_back(ms([&] {
            for (const Album& a : albums)
                index.add(a.id, a.title, a.artist, a.reading);
        }));
        import::Links links;
        db::Database d(work, Password, {false, true}); // the plan reads on a handle it has open
        linksLoad.push_back(ms([&] { links = import::Links::load(d); }));
        textHistory.push_back(ms([&] {
            foundBefore = 0;
            for (const auto& [artist, title] : history)
                foundBefore += before.find(artist, title);
        }));
        nowHistory.push_back(ms([&] {
            import::Matcher matcher(index, links);
            foundNow = 0;
            for (const auto& [artist, title] : history)
                foundNow += matcher.match(artist, title).kind == import::Matcher::Match::One;
        }));
        nowLoose.push_back(ms([&] {
            import::Matcher matcher(index, links);
            foundLoose = 0;
            for (const auto& [artist, title] : loose)
                foundLoose += matcher.match(artist, title).kind == import::Matcher::Match::One;
        }));
        const long rss = statusKiB("VmRSS:");
        trackLoad.push_back(ms([&] {
            const import::TrackIndex tracks = import::TrackIndex::load(d);
            trackKiB = std::max(trackKiB, statusKiB("VmRSS:") - rss);
            trackCount = tracks.size();
        }));
    }
    QFile::remove(work);

    std::printf("\n%d albums; bench_import's history: %zu distinct pairs, %lld found before, %lld now; "
                "%zu loosened names: %lld found\n\n",
                Albums, history.size(), foundBefore, foundNow, loose.size(), foundLoose);
    std::printf("| step (%d runs) | min ms | median ms |\n|---|---|---|\n", runs);
    row("index of the albums, keys as text (before)", textIndex);
    row("index of the albums, exact and loose keys (now)", keyIndex);
    row("1,000 links read", linksLoad);
    row("history pairs matched, exact keys (before)", textHistory);
    row("history pairs matched, links, exact and loose keys (now)", nowHistory);
    row("100,000 loosened names matched (worst case)", nowLoose);
    row("track index of the file's tracks read", trackLoad);
    std::printf("\n%lld tracks indexed; the index took up to %ld KiB more resident memory\n",
                qint64(trackCount), trackKiB);
    return 0;
}
