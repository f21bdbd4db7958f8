// Time and memory of the report program over a large collection: the first
// page of each report (open, read until the first page is laid out, paint
// it), the whole report, the longest wait of a save made from another
// connection meanwhile, the whole collection list as PDF, and the CSV export
// of the four tables against the engine stepping the same rows and reading
// every value.
//   build/bench/bench_report [albums] [tracksPerAlbum] [datesPerAlbum] [runs] [saves|reports|window] [report number]
// Each report is also timed against the least SQL that gives what it shows,
// run on the engine in the same rounds.
#include "CollectionGenerator.h"
#include "db/Database.h"
#include "report/PageLayout.h"
#include "report/PdfOutput.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/Notice.h"
#include "report/PagePreview.h"
#include "report/ReportRun.h"
#include "report/ReportWindow.h"
#include "report/TableExport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <sqlcipher/sqlite3.h>

using namespace zurazado;

namespace {

long statusKiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

struct Times {
    std::vector<double> ms;
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        auto v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

double firstPage(const ReportFile& file, ReportKind kind, const ReportOptions& o)
{
    QElapsedTimer t;
    t.start();
    auto db = file.open();
    ReportRun run(kind, o, QStringLiteral("2024/01/01"));
    try {
        run.make(*db, {}, [&] {
            if (run.layout()->completePages() >= 1)
                throw Cancelled(); // the preview shows it now
        });
    } catch (const Cancelled&) {
    }
    QImage page(800, 1131, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&page);
    p.scale(800 / PageLayout::pageSize().width(), 800 / PageLayout::pageSize().width());
    run.layout()->paint(p, 0);
    p.end();
    return double(t.nsecsElapsed()) / 1e6;
}

double wholeReport(const ReportFile& file, ReportKind kind, const ReportOptions& o)
{
    QElapsedTimer t;
    t.start();
    auto db = file.open();
    auto doc = std::make_shared<ReportDocument>(ReportBuilder::build(kind, o, *db));
    PageLayout layout(doc, QStringLiteral("2024/01/01"));
    return double(t.nsecsElapsed()) / 1e6;
}

// Saves like the main program's (a write with its 2-second wait for the
// lock) made from another connection ten times a second while `task` runs.
struct SaveWaits {
    double longestMs = 0;
    int saves = 0;
    int failed = 0;
};

SaveWaits savesDuring(const ReportFile& file, const std::function<void()>& task)
{
    SaveWaits w;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::unique_ptr<nupia::db::Database> opened;
        while (!opened) {
            try {
                opened = std::make_unique<nupia::db::Database>(file.path(), file.password());
            } catch (const nupia::db::DbError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        nupia::db::Database& db = *opened;
        while (!stop) {
            QElapsedTimer t;
            t.start();
            try {
                // Writes the page without changing any value.
                db.exec(QStringLiteral("UPDATE 視聴合計 SET 合計 = 合計 WHERE ID = (SELECT min(ID) FROM 視聴合計)"));
                ++w.saves;
            } catch (const nupia::db::DbError&) {
                ++w.failed;
            }
            w.longestMs = std::max(w.longestMs, double(t.nsecsElapsed()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    try {
        task();
    } catch (const nupia::db::DbError& e) {
        std::printf("  the report failed: %s\n", qPrintable(e.message()));
    }
    stop = true;
    writer.join();
    return w;
}

double engineRead(const ReportFile& file)
{
    QElapsedTimer t;
    t.start();
    auto db = file.open();
    std::size_t bytes = 0;
    for (const QString& table : TableExport::tables()) {
        nupia::db::Statement st(db->handle(), QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
        const int columns = st.columnCount();
        while (st.step())
            for (int c = 0; c < columns; ++c) {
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
    return double(t.nsecsElapsed()) / 1e6;
}

// The least SQL that gives what a report shows, run on the engine over the
// owner's file: every row stepped and every value read.
std::vector<QString> engineSql(ReportKind kind)
{
    switch (kind) {
    case ReportKind::CollectionList:
        return {QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ジャンル, レーベル, リリース日, 収録メディア, "
                               "収録曲数, 購入日, 購入価格 FROM 音楽コレクション ORDER BY ifnull(ジャンル, ''), アルバムID, アルバムID")};
    case ReportKind::AlbumDetail:
        return {QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID = 1"),
                QStringLiteral("SELECT 曲順, 収録曲, コメント FROM 収録曲 WHERE アルバムID = 1 ORDER BY CASE WHEN 曲順 GLOB "
                               "'[0-9]*' THEN 0 ELSE 1 END, CAST(曲順 AS INTEGER), 曲順, ID"),
                QStringLiteral("SELECT 日付, メモ FROM 視聴日 WHERE アルバムID = 1 ORDER BY 日付, ID")};
    case ReportKind::ListeningLog:
        return {QStringLiteral("SELECT v.日付, m.タイトル, m.アーティスト名, v.メモ FROM 視聴日 v LEFT JOIN 音楽コレクション m "
                               "ON m.アルバムID = v.アルバムID WHERE v.日付 >= '' ORDER BY v.日付, v.ID")};
    case ReportKind::YearRanking:
    case ReportKind::RankTrend:
        return {QStringLiteral("SELECT substr(v.日付, 1, 4), v.アルバムID, count(*) FROM 視聴日 v WHERE v.日付 >= '' AND EXISTS "
                               "(SELECT 1 FROM 音楽コレクション m WHERE m.アルバムID = v.アルバムID) GROUP BY 1, 2")};
    case ReportKind::CostAndUnheard:
        return {QStringLiteral("SELECT m.タイトル, m.アーティスト名, m.購入日, m.購入価格, (SELECT count(*) FROM 視聴日 v "
                               "WHERE v.アルバムID = m.アルバムID), (SELECT min(日付) FROM 視聴日 v WHERE v.アルバムID = "
                               "m.アルバムID) FROM 音楽コレクション m")};
    case ReportKind::ListeningCharts:
        return {QStringLiteral("SELECT substr(日付, 1, 7), count(*) FROM 視聴日 WHERE 日付 >= '' GROUP BY 1"),
                QStringLiteral("SELECT m.ジャンル, count(*) FROM 視聴日 v JOIN 音楽コレクション m ON m.アルバムID = v.アルバムID "
                               "WHERE v.日付 >= '' GROUP BY 1"),
                QStringLiteral("SELECT strftime('%w', 日付), count(*) FROM 視聴日 WHERE 日付 >= '' GROUP BY 1")};
    }
    return {};
}

double engineReport(const ReportFile& file, ReportKind kind)
{
    QElapsedTimer t;
    t.start();
    nupia::db::Database db(file.path(), file.password(), nupia::db::Database::Options{false, true});
    std::size_t bytes = 0;
    for (const QString& sql : engineSql(kind)) {
        nupia::db::Statement st(db.handle(), sql);
        const int columns = st.columnCount();
        while (st.step())
            for (int c = 0; c < columns; ++c) {
                sqlite3_column_text(st.handle(), c);
                bytes += std::size_t(sqlite3_column_bytes(st.handle(), c));
            }
    }
    if (bytes == 0)
        std::printf(" ");
    return double(t.nsecsElapsed()) / 1e6;
}

// The window while a report is made: every 10 ms the preview is repainted
// at once and the next-page button pressed; the longest time between two
// such ticks is how long the window could not answer.
double longestStall(const ReportFile& file, ReportKind kind)
{
    ReportWindow w(file, QString());
    w.show();
    QCoreApplication::processEvents();
    w.selectReport(kind);
    QElapsedTimer since;
    double longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &w, [&] {
        if (since.isValid())
            longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
        if (auto* next = w.findChild<QPushButton*>(QStringLiteral("NextPage")); next && next->isEnabled())
            next->click();
        w.preview()->repaint();
        since.start();
    });
    tick.start(10);
    w.showReport();
    tick.stop();
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int albums = argc > 1 ? atoi(argv[1]) : 100000;
    const int tracks = argc > 2 ? atoi(argv[2]) : 10;
    const int dates = argc > 3 ? atoi(argv[3]) : 10;
    const int runs = argc > 4 ? atoi(argv[4]) : 3;
    // "saves": only the waits of saves; "reports": no whole PDF, no saves;
    // "window": how long the window stalls while each report is made.
    const bool savesOnly = argc > 5 && QByteArray(argv[5]) == "saves";
    const bool windowOnly = argc > 5 && QByteArray(argv[5]) == "window";
    const bool reportsOnly = argc > 5 && QByteArray(argv[5]) == "reports";
    // A seventh argument keeps to the report of that number (0: the first).
    const qsizetype only = argc > 6 ? atoi(argv[6]) : -1;
    const QString path = QStringLiteral("/tmp/zurazado_bench_%1_%2_%3.mdb").arg(albums).arg(tracks).arg(dates);
    const QString password = QStringLiteral("bench");
    if (!QFileInfo::exists(path)) {
        std::printf("generating %s ...\n", qPrintable(path));
        nupia::bench::createCollectionFile(path, password, {albums, tracks, dates}, 1);
    }
    const ReportFile file(path, password);
    std::printf("collection: %d albums, %d tracks, %d listening dates; %d runs (min / median ms)\n", albums,
                albums * tracks, albums * dates, runs);

    if (windowOnly) {
        // A message would wait for a click: each is printed and answered.
        notice::setHandler([](const notice::Call& c) {
            std::printf("  message: %s\n", qPrintable(c.text));
            return QMessageBox::Ok;
        });
        for (qsizetype k = 0; k < ReportBuilder::kinds().size(); ++k) {
            // アルバム詳細 of one album needs its number typed in.
            if ((only >= 0 && k != only) || ReportBuilder::kinds()[k] == ReportKind::AlbumDetail)
                continue;
            Times stalls;
            for (int i = 0; i < runs; ++i)
                stalls.ms.push_back(longestStall(file, ReportBuilder::kinds()[k]));
            std::printf("window while %-18s longest stall min %.0f ms, median %.0f ms\n",
                        qPrintable(ReportBuilder::title(ReportBuilder::kinds()[k])), stalls.min(), stalls.median());
        }
        return 0;
    }

    ReportOptions o;
    o.albumId = 1;
    o.scope = ReportOptions::OneAlbum;
    // The whole PDF first, so that its memory is not that of the reports before it.
    QTemporaryDir out;
    if (!savesOnly && !reportsOnly) {
        const long before = statusKiB("VmRSS:");
        QElapsedTimer t;
        t.start();
        auto db = file.open();
        auto doc = std::make_shared<ReportDocument>(ReportBuilder::build(ReportKind::CollectionList, o, *db));
        db.reset();
        PageLayout layout(doc, QStringLiteral("2024/01/01"));
        const double built = double(t.nsecsElapsed()) / 1e6;
        PdfOutput::save(layout, out.filePath(QStringLiteral("list.pdf")));
        std::printf("whole collection list PDF: %d pages, %.0f ms (report and layout %.0f ms), %.1f MB file, "
                    "RSS before %ld MiB, peak %ld MiB\n",
                    layout.pageCount(), double(t.nsecsElapsed()) / 1e6, built,
                    double(QFileInfo(out.filePath(QStringLiteral("list.pdf"))).size()) / 1e6, before / 1024,
                    statusKiB("VmHWM:") / 1024);
    }

    firstPage(file, ReportKind::CollectionList, o); // warm the file cache
    {
        // What every report pays first: the private copy of the file and its open.
        Times copies;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            auto db = file.open();
            copies.ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("private copy and open    %9.0f %9.0f\n", copies.min(), copies.median());
    }
    if (!savesOnly) {
    std::printf("%-24s %9s %9s %9s %9s %9s %9s\n", "report", "first min", "first med", "whole min", "whole med",
                "engine min", "engine med");
    std::vector<Times> first(ReportBuilder::kinds().size());
    std::vector<Times> whole(ReportBuilder::kinds().size());
    std::vector<Times> engine(ReportBuilder::kinds().size());
    // Interleaved: every report once per round, so that a busy moment of the
    // shared machine falls on all of them alike.
    for (int i = 0; i < runs; ++i)
        for (qsizetype k = 0; k < ReportBuilder::kinds().size(); ++k) {
            if (only >= 0 && k != only) {
                first[std::size_t(k)].ms.push_back(0);
                whole[std::size_t(k)].ms.push_back(0);
                engine[std::size_t(k)].ms.push_back(0);
                continue;
            }
            first[std::size_t(k)].ms.push_back(firstPage(file, ReportBuilder::kinds()[k], o));
            whole[std::size_t(k)].ms.push_back(wholeReport(file, ReportBuilder::kinds()[k], o));
            engine[std::size_t(k)].ms.push_back(engineReport(file, ReportBuilder::kinds()[k]));
        }
    for (qsizetype k = 0; k < ReportBuilder::kinds().size(); ++k)
        std::printf("%-18s %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f\n",
                    qPrintable(ReportBuilder::title(ReportBuilder::kinds()[k])), first[std::size_t(k)].min(),
                    first[std::size_t(k)].median(), whole[std::size_t(k)].min(), whole[std::size_t(k)].median(),
                    engine[std::size_t(k)].min(), engine[std::size_t(k)].median());
    }

    for (ReportKind k : reportsOnly ? QList<ReportKind>() : ReportBuilder::kinds()) {
        double ms = 0;
        const SaveWaits w = savesDuring(file, [&] { ms = wholeReport(file, k, o); });
        std::printf("saves during %-18s %4d saves, %d failed, longest wait %.0f ms (report %.0f ms)\n",
                    qPrintable(ReportBuilder::title(k)), w.saves, w.failed, w.longestMs, ms);
    }
    if (!reportsOnly) {
        QTemporaryDir dir;
        const SaveWaits w = savesDuring(file, [&] { TableExport::run(file, dir.path()); });
        std::printf("saves during CSV export      %4d saves, %d failed, longest wait %.0f ms\n", w.saves, w.failed,
                    w.longestMs);
    }

    if (savesOnly || only >= 0)
        return 0;
    Times exportTimes;
    Times engineTimes;
    for (int i = 0; i < runs; ++i) {
        engineTimes.ms.push_back(engineRead(file));
        QElapsedTimer t;
        t.start();
        TableExport::run(file, out.path());
        exportTimes.ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("CSV of all tables       %9.0f %9.0f\n", exportTimes.min(), exportTimes.median());
    std::printf("engine reads same rows  %9.0f %9.0f   (ratio of medians %.2f)\n", engineTimes.min(),
                engineTimes.median(), exportTimes.median() / engineTimes.median());
    return 0;
}
