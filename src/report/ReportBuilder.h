#pragma once

#include "Progress.h"
#include "ReportDocument.h"

#include <QString>
#include <QStringList>

namespace nupia::db {
class Database;
}

namespace zurazado {

enum class ReportKind { CollectionList, AlbumDetail, ListeningLog, YearRanking, RankTrend, CostAndUnheard, ListeningCharts,
                        CoverSheet };

struct ReportOptions {
    enum Group { ByGenre, ByArtist, ByMedium, NoGroup };
    enum Scope { OneAlbum, SearchedAlbums, AllAlbums };
    Group groupBy = ByGenre;
    int sortBy = 0; // index into sortFields()
    bool descending = false;
    Scope scope = OneAlbum;
    qint64 albumId = 0;  // one album, and the album of a trend (0: the most listened)
    QString search;      // part of a title or artist name
    QString year;        // four digits; empty: every year
    int count = 10;      // albums in a trend, rows in the cost lists
    bool thumbnails = false; // the collection list with each album's thumbnail
    // Rows read between two reports of progress, and laid out at a time:
    // where the first pages are shown and a cancel is seen. Tests make it
    // small to cut a report anywhere.
    int pieceRows = 4096;
};

struct ReportBuilder {
    static QList<ReportKind> kinds();
    static QString title(ReportKind kind);
    static QStringList sortFields(); // the fields a collection list sorts by
    static QStringList groupNames();
    // Whether the report draws covers, and so reads the cover file.
    static bool usesCovers(ReportKind kind, const ReportOptions& options);

    // The years that have listening dates, oldest first.
    static QStringList listeningYears(nupia::db::Database& db);

    // Throws DbError on a file that cannot be read, Cancelled on a cancel.
    static ReportDocument build(ReportKind kind, const ReportOptions& options, nupia::db::Database& db,
                                const Progress& progress = {});
    // The same, filling `doc` part by part: whenever `progress` is told,
    // doc.sections holds every part finished so far, so
    // that the first pages can be laid out and shown while the rest is read.
    static void build(ReportKind kind, const ReportOptions& options, nupia::db::Database& db, ReportDocument& doc,
                      const Progress& progress);
};

namespace reports {
ReportDocument collectionList(const ReportOptions&, nupia::db::Database&, const Progress&);
void albumDetail(const ReportOptions&, nupia::db::Database&, ReportDocument&, const Progress&);
void listeningLog(const ReportOptions&, nupia::db::Database&, ReportDocument&, const Progress&);
void yearRanking(const ReportOptions&, nupia::db::Database&, ReportDocument&, const Progress&);
ReportDocument rankTrend(const ReportOptions&, nupia::db::Database&, const Progress&);
ReportDocument costAndUnheard(const ReportOptions&, nupia::db::Database&, const Progress&);
void listeningCharts(const ReportOptions&, nupia::db::Database&, ReportDocument&, const Progress&);
void coverSheet(const ReportOptions&, nupia::db::Database&, ReportDocument&, const Progress&);
QStringList listeningYears(nupia::db::Database&);

// Shared wording.
QString text(const QVariant& v);            // NULL: empty
QString orNone(const QVariant& v);          // NULL or empty: （なし）
QString number(qint64 n);                   // 12,345
QString yen(qint64 n);                      // 12,345円
// An SQL expression that is 1 for a row of 音楽コレクション whose album has a
// cover in the attached cover file, else 0 (also when none is attached).
QString hasCoverExpression(nupia::db::Database& db);
// A LIKE pattern (ESCAPE '\') that finds `typed` anywhere, its wildcards as themselves.
QString likePattern(const QString& typed);
} // namespace reports

} // namespace zurazado
