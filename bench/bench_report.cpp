// Time and memory of the report program over a large collection: the first
// page of each report (query, layout, painting), the whole collection list as
// PDF, and the CSV export of the four tables against the engine stepping the
// same rows and reading every value.
//   build/bench/bench_report [albums] [tracksPerAlbum] [datesPerAlbum] [runs]
#include "CollectionGenerator.h"
#include "db/Database.h"
#include "report/PageLayout.h"
#include "report/PdfOutput.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/TableExport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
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
    auto doc = std::make_shared<ReportDocument>(ReportBuilder::build(kind, o, *db));
    db.reset();
    PageLayout layout(doc, QStringLiteral("2024/01/01"));
    QImage page(800, 1131, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&page);
    p.scale(800 / PageLayout::pageSize().width(), 800 / PageLayout::pageSize().width());
    layout.paint(p, 0);
    p.end();
    return double(t.nsecsElapsed()) / 1e6;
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int albums = argc > 1 ? atoi(argv[1]) : 100000;
    const int tracks = argc > 2 ? atoi(argv[2]) : 10;
    const int dates = argc > 3 ? atoi(argv[3]) : 10;
    const int runs = argc > 4 ? atoi(argv[4]) : 3;
    const QString path = QStringLiteral("/tmp/zurazado_bench_%1_%2_%3.mdb").arg(albums).arg(tracks).arg(dates);
    const QString password = QStringLiteral("bench");
    if (!QFileInfo::exists(path)) {
        std::printf("generating %s ...\n", qPrintable(path));
        nupia::bench::createCollectionFile(path, password, {albums, tracks, dates}, 1);
    }
    const ReportFile file(path, password);
    std::printf("collection: %d albums, %d tracks, %d listening dates; %d runs (min / median ms)\n", albums,
                albums * tracks, albums * dates, runs);

    ReportOptions o;
    o.albumId = 1;
    o.scope = ReportOptions::OneAlbum;
    // The whole PDF first, so that its memory is not that of the reports before it.
    QTemporaryDir out;
    {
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
    for (ReportKind k : ReportBuilder::kinds()) {
        Times t;
        for (int i = 0; i < runs; ++i)
            t.ms.push_back(firstPage(file, k, o));
        std::printf("first page  %-18s %9.0f %9.0f\n", qPrintable(ReportBuilder::title(k)), t.min(), t.median());
    }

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
