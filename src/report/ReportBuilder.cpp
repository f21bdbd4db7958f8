#include "ReportBuilder.h"

#include "db/Database.h"

#include <QLocale>
#include <QVariant>

namespace zurazado {

QList<ReportKind> ReportBuilder::kinds()
{
    return {ReportKind::CollectionList, ReportKind::AlbumDetail,    ReportKind::ListeningLog,
            ReportKind::YearRanking,    ReportKind::RankTrend,      ReportKind::CostAndUnheard,
            ReportKind::ListeningCharts};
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
    }
    return QString();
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
    nupia::db::Statement st(db.handle(), QStringLiteral(
        "SELECT DISTINCT substr(日付, 1, 4) FROM 視聴日 WHERE 日付 IS NOT NULL ORDER BY 1"));
    QStringList years;
    while (st.step())
        years << st.value(0).toString();
    return years;
}

ReportDocument ReportBuilder::build(ReportKind kind, const ReportOptions& o, nupia::db::Database& db,
                                    const Progress& p)
{
    ReportDocument doc;
    switch (kind) {
    case ReportKind::CollectionList: doc = reports::collectionList(o, db, p); break;
    case ReportKind::AlbumDetail: doc = reports::albumDetail(o, db, p); break;
    case ReportKind::ListeningLog: doc = reports::listeningLog(o, db, p); break;
    case ReportKind::YearRanking: doc = reports::yearRanking(o, db, p); break;
    case ReportKind::RankTrend: doc = reports::rankTrend(o, db, p); break;
    case ReportKind::CostAndUnheard: doc = reports::costAndUnheard(o, db, p); break;
    case ReportKind::ListeningCharts: doc = reports::listeningCharts(o, db, p); break;
    }
    doc.title = title(kind);
    return doc;
}

namespace reports {

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

QString orNone(const QVariant& v)
{
    const QString t = text(v).trimmed();
    return t.isEmpty() ? QStringLiteral("（なし）") : text(v);
}

QString number(qint64 n)
{
    return QLocale(QLocale::Japanese, QLocale::Japan).toString(n);
}

QString yen(qint64 n)
{
    return number(n) + QStringLiteral("円");
}

} // namespace reports
} // namespace zurazado
