// Data sources over a generated collection: a source's refresh of a query
// against the same query stepped on the engine with every value read, on one
// shared connection, interleaved, both warm; min and median of several runs.
// Also the re-run of a query over tables nothing has written to since.
//   build/bench/bench_datasource [albums] [runs] [part of a measure's name]
#include "BenchSupport.h"
#include "CollectionGenerator.h"

#include "db/ConnectionPool.h"
#include "db/DataSource.h"

#include <QCoreApplication>
#include <memory>

using namespace nupia;
using namespace nupia::bench;

namespace {

std::unique_ptr<db::DataSource> newSource(const QString& path, const QString& sql)
{
    auto source = std::make_unique<db::DataSource>();
    source->setDatabaseName(path);
    source->setConnect(QStringLiteral(";PWD=bench"));
    source->setRecordSource(sql);
    return source;
}

QString g_only; // runs only the measures whose name holds this text

void measure(db::Database& shared, const QString& path, const char* name, const QString& sql, int runs)
{
    if (!QString::fromUtf8(name).contains(g_only))
        return;
    const long before = statusKiB("VmRSS:");
    std::unique_ptr<db::DataSource> source;
    // A new source each time reads the rows afresh; the old one goes untimed.
    const Comparison c = compare(runs, [&] { runEngine(shared, {{sql, {}}}); }, [&] {
        source = newSource(path, sql);
        source->refresh();
    }, [&] { source.reset(); });
    printRow(QStringLiteral("%1: refresh (%2 rows, store %3 MiB)")
                 .arg(QString::fromUtf8(name))
                 .arg(source->count())
                 .arg(source->memoryBytes() / 1048576.0, 0, 'f', 1),
             c);
    std::printf("(resident memory +%.1f MiB while the source holds its rows)\n",
                (statusKiB("VmRSS:") - before) / 1024.0);
    const Comparison again = compare(runs, [&] { runEngine(shared, {{sql, {}}}); }, [&] { source->refresh(); });
    printRow(QStringLiteral("%1: refresh again, nothing written").arg(QString::fromUtf8(name)), again);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    g_only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString path = cachedCollectionFile(QStringLiteral("bench"), {albums, 10, 10});
    auto shared = db::ConnectionPool::acquire(path, QStringLiteral("bench"));
    printHeader("data sources");
    measure(*shared, path, "all listening dates (join)",
            QStringLiteral("SELECT 視聴日.日付, 音楽コレクション.タイトル, 音楽コレクション.アーティスト名, 音楽コレクション.ジャンル, 視聴日.メモ "
                           "FROM 視聴日 INNER JOIN 音楽コレクション ON 視聴日.アルバムID = 音楽コレクション.アルバムID "
                           "ORDER BY 視聴日.日付 DESC"),
            runs);
    measure(*shared, path, "whole 視聴日 table", QStringLiteral("SELECT * FROM 視聴日 WHERE 0 <= ID "), runs);
    measure(*shared, path, "whole album table", QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID >=0 "),
            runs);
    measure(*shared, path, "lookup list ｱｰﾃｨｽﾄﾒｲ",
            QStringLiteral("SELECT DISTINCT 音楽コレクション.ｱｰﾃｨｽﾄﾒｲ FROM 音楽コレクション WHERE 0 <= アルバムID "), runs);
    std::printf("\npeak memory (VmHWM): %.0f MiB\n", statusKiB("VmHWM:") / 1024.0);
    return 0;
}
