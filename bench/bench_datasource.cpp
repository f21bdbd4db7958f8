// Time and memory of data sources over a large collection: the query alone
// (every row stepped and its values read, nothing kept) against a data source
// refresh of the same query, for the list of all listening dates (a join) and the whole album table.
#include "db/ConnectionPool.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlcipher/sqlite3.h>

using namespace nupia::db;

namespace {

long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void fill(Database& db, int albums, int dates)
{
    Transaction tx(db);
    Statement album(db.handle(), QStringLiteral(
        "INSERT INTO 音楽コレクション (タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,収録メディア,収録曲数) VALUES (?,?,?,?,?,?,?)"));
    for (int i = 1; i <= albums; ++i) {
        album.bindAll({QStringLiteral("アルバム題名 %1").arg(i), QStringLiteral("ｱｰﾃｨｽﾄ%1").arg(i % 5000),
                       QStringLiteral("アーティスト %1").arg(i % 5000), QStringLiteral("ジャンル%1").arg(i % 40),
                       QStringLiteral("レーベル%1").arg(i % 300), QStringLiteral("CD"), 12});
        album.step();
        album.reset();
    }
    Statement date(db.handle(), QStringLiteral("INSERT INTO 視聴日 (日付,アルバムID,日付ID,メモ) VALUES (?,?,?,?)"));
    const QDate start(1995, 1, 1);
    for (int i = 0; i < dates; ++i) {
        const QDate d = start.addDays(i % 11000);
        date.bindAll({d, 1 + int((qint64(i) * 7919) % albums), QString::number(d.year()), i % 10 ? QVariant() : QVariant("よかった")});
        date.step();
        date.reset();
    }
    tx.commit();
}

void measure(const QString& path, const QString& password, const char* name, const QString& sql)
{
    // Both use one open connection, so neither pays the keyed open.
    auto shared = ConnectionPool::acquire(path, password);
    {
        QElapsedTimer t;
        t.start();
        long rows = 0;
        for (int pass = 0; pass < 2; ++pass) { // the second pass, with the file in the cache, counts
            t.restart();
            Statement st(shared->handle(), sql);
            rows = 0;
            std::size_t bytes = 0; // every value read, as any reader of the rows must
            while (st.step()) {
                ++rows;
                for (int c = 0; c < st.columnCount(); ++c) {
                    if (sqlite3_column_type(st.handle(), c) == SQLITE_TEXT) {
                        sqlite3_column_text(st.handle(), c);
                        bytes += std::size_t(sqlite3_column_bytes(st.handle(), c));
                    } else {
                        bytes += std::size_t(sqlite3_column_int64(st.handle(), c) != 0);
                    }
                }
            }
            if (bytes == 0)
                std::printf(" ");
        }
        std::printf("%-22s query alone:   %7lld ms  %ld rows\n", name, t.elapsed(), rows);
    }
    const long before = rssKiB();
    DataSource source;
    source.setDatabaseName(path);
    source.setConnect(QStringLiteral(";PWD=") + password);
    source.setRecordSource(sql);
    QElapsedTimer t;
    t.start();
    source.refresh();
    const qint64 ms = t.elapsed();
    std::printf("%-22s source refresh: %6lld ms  %d rows  store %.1f MiB  RSS +%.1f MiB\n", name, ms, source.count(),
                source.memoryBytes() / 1048576.0, (rssKiB() - before) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int dates = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NUDATA.mdb"));
    const QString password = QStringLiteral("bench");
    QElapsedTimer t;
    t.start();
    Database::createEmpty(path, password, [&](Database& db) {
        Schema::create(db);
        db.exec(QStringLiteral("PRAGMA cache_size=-65536"));
        fill(db, albums, dates);
    });
    std::printf("created %d albums, %d listening dates in %lld ms (%.0f MiB file)\n", albums, dates, t.elapsed(),
                QFile(path).size() / 1048576.0);

    measure(path, password, "all listening dates",
            QStringLiteral("SELECT 視聴日.日付, 音楽コレクション.タイトル, 音楽コレクション.アーティスト名, 音楽コレクション.ジャンル, 視聴日.メモ "
                           "FROM 視聴日 INNER JOIN 音楽コレクション ON 視聴日.アルバムID = 音楽コレクション.アルバムID "
                           "ORDER BY 視聴日.日付 DESC"));
    for (const char* column : {"ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル", "収録メディア"})
        measure(path, password, "lookup list",
                QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
                    .arg(QString::fromUtf8(column)));
    measure(path, password, "whole album table", QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID >=0 "));
    measure(path, password, "listening dates table", QStringLiteral("SELECT * FROM 視聴日 WHERE 0 <= ID "));
    return 0;
}
