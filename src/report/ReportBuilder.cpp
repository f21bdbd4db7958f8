/*
 * Lists the report kinds with their titles, sort fields and group names, and sends build() to the
 * function in reports that makes each kind. Some kinds fill the caller's document part by part, so
 * its first pages can be laid out while reading goes on. Others return a whole document, which is
 * moved into the caller's only at the end. The reports namespace also holds shared formatting
 * helpers: text, placeholder, number and yen wording, a cover test in SQL, and a LIKE pattern.
 */
#include "ReportBuilder.h"

#include "ReportFile.h"
#include "db/Database.h"

#include <QLocale>
#include <QVariant>

namespace zurazado {

QList<ReportKind> ReportBuilder::kinds()
{
    return {ReportKind::CollectionList, ReportKind::AlbumDetail, ReportKind::CoverSheet,
            ReportKind::ListeningLog,   ReportKind::YearRanking, ReportKind::RankTrend,
            ReportKind::CostAndUnheard, ReportKind::ListeningCharts};
}

QString ReportBuilder::title(ReportKind kind)
{
    switch (kind) {
    case ReportKind::CollectionList: return QStringLiteral("コレクション一覧");
    case ReportKind::AlbumDetail: return QStringLiteral("アルバム詳細");
    case ReportKind::ListeningLog: return QStringLiteral("視聴記録");
    case ReportKind::YearRanking: return QStringLiteral("年間ランキング");
    case ReportKind::RankTrend: return QStringLiteral("順位の推移");
    case ReportKind::CostAndUnheard: return QStringLiteral("費用と未視聴");
    case ReportKind::ListeningCharts: return QStringLiteral("視聴グラフ");
    case ReportKind::CoverSheet: return QStringLiteral("ジャケット一覧");
    }
    // Reached only for a value outside the enumerators above; it gives an empty title.
    return QString();
}

bool ReportBuilder::usesCovers(ReportKind kind, const ReportOptions& options)
{
    return kind == ReportKind::CoverSheet || kind == ReportKind::AlbumDetail
        || (kind == ReportKind::CollectionList && options.thumbnails);
}

QStringList ReportBuilder::sortFields()
{
    return {QStringLiteral("アルバムID"), QStringLiteral("タイトル"), QStringLiteral("アーティスト名"),
            QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"), QStringLiteral("ジャンル"), QStringLiteral("レーベル"),
            QStringLiteral("リリース日"), QStringLiteral("収録メディア"), QStringLiteral("収録曲数"),
            QStringLiteral("購入日"), QStringLiteral("購入価格")};
}

QStringList ReportBuilder::groupNames()
{
    return {QStringLiteral("ジャンル"), QStringLiteral("アーティスト名"), QStringLiteral("収録メディア"),
            QStringLiteral("なし")};
}

QStringList ReportBuilder::listeningYears(nupia::db::Database& db)
{
    return reports::listeningYears(db);
}

ReportDocument ReportBuilder::build(ReportKind kind, const ReportOptions& o, nupia::db::Database& db,
                                    const Progress& p)
{
    ReportDocument doc;
    // The part-by-part overload writes into this local, and the finished document is returned.
    build(kind, o, db, doc, p);
    return doc;
}

void ReportBuilder::build(ReportKind kind, const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc,
                          const Progress& p)
{
    // Resetting first means a reused document never keeps parts of an earlier report. The title is
    // set before dispatch, so documents filled part by part carry it while they grow.
    doc = ReportDocument();
    doc.title = title(kind);
    // Reports that need every row before their first part is known are made
    // whole and handed over at the end.
    auto whole = [&](ReportDocument made) {
        // The builder's own document is replaced whole, but its title is overwritten with the one
        // for this kind.
        made.title = doc.title;
        doc = std::move(made);
    };
    switch (kind) {
    case ReportKind::CollectionList: whole(reports::collectionList(o, db, p)); break;
    case ReportKind::AlbumDetail: reports::albumDetail(o, db, doc, p); break;
    case ReportKind::ListeningLog: reports::listeningLog(o, db, doc, p); break;
    case ReportKind::YearRanking: reports::yearRanking(o, db, doc, p); break;
    case ReportKind::RankTrend: whole(reports::rankTrend(o, db, p)); break;
    case ReportKind::CostAndUnheard: whole(reports::costAndUnheard(o, db, p)); break;
    case ReportKind::ListeningCharts: reports::listeningCharts(o, db, doc, p); break;
    case ReportKind::CoverSheet: reports::coverSheet(o, db, doc, p); break;
    }
}

namespace reports {

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

QString orNone(const QVariant& v)
{
    const QString t = text(v).trimmed();
    // The trimmed text is used only for the emptiness test; a non-blank value is returned
    // untrimmed. For example, "  " gives （なし）, and " Jazz " is returned with its spaces.
    return t.isEmpty() ? QStringLiteral("（なし）") : text(v);
}

QString number(qint64 n)
{
    // The locale is built once on first use and reused; its grouping turns 12345 into 12,345.
    static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    return japanese.toString(n);
}

QString yen(qint64 n)
{
    return number(n) + QStringLiteral("円");
}

QString hasCoverExpression(nupia::db::Database& db)
{
    // Without a cover file the expression is the constant 0, so the query never names the covers
    // schema.
    return ReportFile::hasCovers(db)
        ? QStringLiteral("EXISTS (SELECT 1 FROM covers.ジャケット AS j WHERE j.アルバムID = 音楽コレクション.アルバムID)")
        : QStringLiteral("0");
}

QString likePattern(const QString& typed)
{
    QString s = typed;
    // Backslashes are escaped first, so the backslashes added for % and _ are not doubled. For
    // example, typed 50%_x becomes %50\%\_x%.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + s + QLatin1Char('%');
}

} // namespace reports
} // namespace zurazado
