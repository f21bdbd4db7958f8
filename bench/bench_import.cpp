// The import at scale: a decade of daily listening (1,000,000 listens as JSON
// Lines) read, matched and previewed against 100,000 albums, then written; a
// 100,000-row collection list read and previewed. Beside each write, the
// engine inserting the same rows with one prepared statement in one
// transaction. Inputs are generated once and kept under /tmp.
//   build/bench/bench_import [runs]
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/Database.h"
#include "import/ImportInput.h"
#include "import/ImportPlan.h"
#include "import/ImportWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace nupia;
using namespace nupia::bench;

namespace {

// Builds two import inputs once from the titles and artists of a cached 100,000-album collection:
// a million listens as JSON Lines and a collection list as CSV. It then times each input being
// read, planned against a fresh copy of the collection, and written. Beside each write,
// engineInsert puts the same plan's rows in with prepared statements in one transaction; for
// listens it runs once more with the totals recounted in SQL. All listen runs finish before the
// list runs, so the VmHWM read between them is the listens' peak. Each step prints as a row of min
// and median.
const QString Password = QStringLiteral("bench");
// collectionFile reads albums[0] to albums[Albums - 1], so the cached file must hold at least this
// many albums.
constexpr int Albums = 100000;
constexpr int Listens = 1000000;

struct Album {
    QString title, artist;
};

// Ordered by アルバムID, so a vector index names the same album on every run and the generated inputs
// stay consistent.
std::vector<Album> albumsOf(const QString& path)
{
    db::Database d(path, Password);
    std::vector<Album> out;
    db::Statement st(d.handle(), QStringLiteral("SELECT タイトル, アーティスト名 FROM 音楽コレクション ORDER BY アルバムID"));
    while (st.step())
        out.push_back({st.value(0).toString(), st.value(1).toString()});
    return out;
}

// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// just added before each quote. For example, a"b becomes a\"b.
QString json(const QString& s)
{
    QString out = s;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\")).replace(QLatin1String("\""), QLatin1String("\\\""));
    return out;
}

// Ten years from 2016, a listen every 315 s; most to albums of the file (a
// few hundred a day of some 10 tracks each), 2% to albums it lacks, 0.5%
// without an album name.
QString listensFile(const std::vector<Album>& albums)
{
    const QString path = QStringLiteral("/tmp/nupia_bench_import_listens.jsonl");
    // The file is reused whenever it exists. It is written under .part and renamed, so an
    // interrupted generation never leaves a partial file under the final name.
    if (QFile::exists(path))
        return path;
    QFile f(path + QStringLiteral(".part"));
    f.open(QIODevice::WriteOnly);
    QByteArray buffer;
    const qint64 start = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (int i = 0; i < Listens; ++i) {
        // Listens 0 to 9 form session 0, listens 10 to 19 form session 1, and so on.
        const int session = i / 10; // ten tracks of one album in a row
        // Steps through the albums by 7919 per session: session 1 takes album 7919, session 2
        // takes album 15838, wrapping at the vector's size.
        const Album& a = albums[size_t((qint64(session) * 7919) % qint64(albums.size()))];
        QString artist = a.artist, title = a.title;
        // One listen in 200 (0.5%) gets a blank title. This is checked first, so it wins even
        // inside a session that is renamed below.
        if (i % 200 == 7)
            title.clear();
        else if (session % 50 == 3)
            title = QStringLiteral("Not in the collection %1").arg(session % 997);
        // listened_at steps 315 s per listen; 1,000,000 × 315 s is about ten years. Track numbers
        // run 1 to 10 from i % 10.
        buffer += QStringLiteral(R"({"listened_at":%1,"track_metadata":{"artist_name":"%2","release_name":"%3","track_name":"Track %4","additional_info":{"listening_from":"bench"}},"user_name":"owner"})")
                      .arg(start + qint64(i) * 315)
                      .arg(json(artist), json(title))
                      .arg(i % 10 + 1)
                      .toUtf8();
        buffer += '\n';
        // Flushes each time the buffer passes 1 MiB, so the whole file never sits in memory.
        if (buffer.size() > (1 << 20)) {
            f.write(buffer);
            buffer.clear();
        }
    }
    f.write(buffer);
    f.close();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

// Discogs' columns; every other row an album the file has.
QString collectionFile(const std::vector<Album>& albums)
{
    const QString path = QStringLiteral("/tmp/nupia_bench_import_collection.csv");
    if (QFile::exists(path))
        return path;
    QFile f(path + QStringLiteral(".part"));
    f.open(QIODevice::WriteOnly);
    // Begins with a UTF-8 byte order mark and ends lines with CRLF. Cells are quoted with inner
    // quotes doubled.
    QByteArray out = "\xEF\xBB\xBF" "Catalog#,Artist,Title,Label,Format,Rating,Released,release_id,CollectionFolder,Date Added,"
                     "Collection Media Condition,Collection Sleeve Condition,Collection Notes\r\n";
    auto cell = [](const QString& s) { return "\"" + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")).toUtf8() + "\""; };
    for (int i = 0; i < Albums; ++i) {
        const Album& a = albums[size_t(i)];
        // Odd rows keep an existing title; even rows get a new title, so half the list is new
        // albums.
        const QString title = i % 2 ? a.title : QStringLiteral("New pressing %1").arg(i);
        out += "CAT-" + QByteArray::number(i) + "," + cell(a.artist) + "," + cell(title)
            + ",Label,\"CD, Album\",,2001," + QByteArray::number(i) + ",Uncategorized,2020-01-02 10:00:00,Mint (M),,\r\n";
    }
    f.write(out);
    f.close();
    QFile::rename(path + QStringLiteral(".part"), path);
    return path;
}

QString freshCopy(const QString& base)
{
    const QString work = QStringLiteral("/tmp/nupia_bench_import_work.mdb");
    // QFile::copy does not overwrite an existing file, so the previous work copy is removed first.
    QFile::remove(work);
    QFile::copy(base, work);
    return work;
}

// All inserts run in one transaction, committed only at the end. 日付ID is the listen date's year as
// text.
void engineInsert(const QString& file, const import::Plan& plan, bool withTotals = false)
{
    db::Database d(file, Password);
    db::Transaction t(d);
    if (!plan.listenDates.empty()) {
        db::Statement st(d.handle(), QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES (?, ?, ?)"));
        for (const auto& [ref, day] : plan.listenDates) {
            const QDate date = import::dayDate(day);
            st.bindAll({date.toString(Qt::ISODate), ref, QString::number(date.year())});
            st.step();
            st.reset();
        }
    }
    if (withTotals && !plan.listenDates.empty()) {
        // The same totals in plain SQL: every period row of a touched album
        // recounted, the missing ones added, then the overall rows.
        d.exec(QStringLiteral("CREATE TEMP TABLE touched (id INTEGER PRIMARY KEY)"));
        // INSERT OR IGNORE on the primary key keeps each album once, however many dates it has.
        db::Statement touch(d.handle(), QStringLiteral("INSERT OR IGNORE INTO temp.touched VALUES (?)"));
        for (const auto& [ref, day] : plan.listenDates) {
            touch.bindAll({ref});
            touch.step();
            touch.reset();
        }
        d.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = (SELECT count(*) FROM 視聴日 v WHERE v.アルバムID = 視聴合計.アルバムID "
                              "AND v.日付ID = 視聴合計.日付ID) WHERE 日付ID <> '総合' AND アルバムID IN temp.touched"));
        d.exec(QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) SELECT v.アルバムID, v.日付ID, count(*) FROM 視聴日 v "
                              "WHERE v.アルバムID IN temp.touched AND NOT EXISTS (SELECT 1 FROM 視聴合計 t WHERE t.アルバムID = "
                              "v.アルバムID AND t.日付ID = v.日付ID) GROUP BY v.アルバムID, v.日付ID"));
        // The 総合 rows are summed only after the period rows are recounted and added, so the sums
        // include the new rows.
        d.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = (SELECT sum(合計) FROM 視聴合計 p WHERE p.アルバムID = 視聴合計.アルバムID "
                              "AND p.日付ID <> '総合') WHERE 日付ID = '総合' AND アルバムID IN temp.touched"));
        d.exec(QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) SELECT id, '総合', (SELECT sum(合計) FROM 視聴合計 p "
                              "WHERE p.アルバムID = id) FROM temp.touched WHERE NOT EXISTS (SELECT 1 FROM 視聴合計 t WHERE "
                              "t.アルバムID = id AND t.日付ID = '総合')"));
    }
    db::Statement album(d.handle(), QStringLiteral(
        "INSERT INTO 音楽コレクション (アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, "
        "収録メディア, 収録曲数, 購入日, 購入価格, 備考) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Each row is bound whole and must hold twelve values in the INSERT's column order.
    for (const QVariantList& row : plan.newAlbums) {
        album.bindAll(row);
        album.step();
        album.reset();
    }
    t.commit();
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
    // A count of zero or less becomes one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString base = cachedCollectionFile(Password, {Albums, 1, 1});
    const std::vector<Album> albums = albumsOf(base);
    const QString listens = listensFile(albums);
    const QString collection = collectionFile(albums);
    const QString backups = QStringLiteral("/tmp/nupia_bench_import_backup");

    std::vector<double> readListens, planListens, writeListens, engineListens, engineListensTotals, readList, planList, writeList, engineList;
    import::Preview seen;
    for (int r = 0; r < runs; ++r) {
        const QString work = freshCopy(base);
        std::unique_ptr<import::ImportInput> in;
        readListens.push_back(ms([&] { in = std::make_unique<import::ImportInput>(import::readImportFile(listens, {})); }));
        import::Plan plan;
        planListens.push_back(ms([&] {
            // The timed plan includes opening the database.
            db::Database d(work, Password, {false, true});
            plan = import::makePlan(*in, d, {}, {});
        }));
        // Only the last run's preview is kept, for the summary line.
        seen = plan.preview;
        // The parsed input is dropped before the write, so it is not held in memory while the
        // write runs.
        in.reset();
        writeListens.push_back(ms([&] {
            db::Database d(work, Password);
            import::writePlan(d, plan, backups);
        }));
        // Kept copies are removed after each write, so each run starts without the backups of
        // earlier runs.
        QDir(backups).removeRecursively();
        // freshCopy runs inside the timed call, so the engine's time includes copying the file.
        engineListens.push_back(ms([&] { engineInsert(freshCopy(base), plan); }));
        engineListensTotals.push_back(ms([&] { engineInsert(freshCopy(base), plan, true); }));
    }
    // Read before the list runs, so this is the peak reached through the listens part.
    const long peak = statusKiB("VmHWM:");
    for (int r = 0; r < runs; ++r) {
        const QString work = freshCopy(base);
        std::unique_ptr<import::ImportInput> in;
        readList.push_back(ms([&] { in = std::make_unique<import::ImportInput>(import::readImportFile(collection, {})); }));
        import::Plan plan;
        planList.push_back(ms([&] {
            db::Database d(work, Password, {false, true});
            plan = import::makePlan(*in, d, {}, {});
        }));
        writeList.push_back(ms([&] {
            db::Database d(work, Password);
            import::writePlan(d, plan, backups);
        }));
        QDir(backups).removeRecursively();
        engineList.push_back(ms([&] { engineInsert(freshCopy(base), plan); }));
    }
    QFile::remove(QStringLiteral("/tmp/nupia_bench_import_work.mdb"));

    std::printf("\n%d albums; %lld listens: %lld matched, %lld unmatched, %lld without album; %lld dates to add; "
                "peak memory of the listens part %ld MiB\n\n",
                Albums, seen.listens, seen.matched, seen.unmatched, seen.withoutAlbum, seen.datesToAdd, peak / 1024);
    std::printf("| step (%d runs) | min ms | median ms |\n|---|---|---|\n", runs);
    std::vector<double> previewListens, previewList;
    for (int r = 0; r < runs; ++r) {
        // A run's preview time is its read plus its plan, both taken from the same run index.
        previewListens.push_back(readListens[size_t(r)] + planListens[size_t(r)]);
        previewList.push_back(readList[size_t(r)] + planList[size_t(r)]);
    }
    row("1,000,000 listens: read", readListens);
    row("1,000,000 listens: matched and previewed", planListens);
    row("1,000,000 listens: read to preview", previewListens);
    row("their dates written (kept copy, inserts, recount, commit)", writeListens);
    row("engine: the same dates inserted", engineListens);
    row("engine: the same dates inserted and their totals counted", engineListensTotals);
    row("100,000-row collection list: read", readList);
    row("100,000-row collection list: read to preview", previewList);
    row("its new albums written (kept copy, inserts, commit)", writeList);
    row("engine: the same albums inserted", engineList);
    return 0;
}
