#include "windows/ranking/CD_RUNKI.h"

#include "db/DataSource.h"
#include "db/TOTAL_SET.h"
#include "db/bound/DBCombo.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/Messages.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

// Each key once: "総合" first, then the years, newest first. The keys are
// picked out of the (日付ID, 合計) index one at a time, which costs a few
// lookups per key instead of a walk over every totals row.
const QString PeriodKeys = QStringLiteral(
    "WITH RECURSIVE 期間(日付ID) AS ("
    " SELECT MIN(日付ID) FROM 視聴合計"
    " UNION ALL SELECT (SELECT MIN(日付ID) FROM 視聴合計 WHERE 日付ID > 期間.日付ID) FROM 期間 WHERE 期間.日付ID IS NOT NULL)"
    " SELECT 日付ID FROM 期間 WHERE 日付ID IS NOT NULL ORDER BY 日付ID = ? DESC, 日付ID DESC");

// The period's rows, highest total first, equal totals by title, then album
// ID, so that the same data always gives the same places. An album deleted
// from the collection keeps its place with empty names; a total of 0 takes
// no place. The rows come down the (日付ID, 合計) index and the walk stops at
// the limit.
const QString TopRows = QStringLiteral(
    "SELECT 視聴合計.アルバムID AS アルバムID, 音楽コレクション.タイトル AS タイトル,"
    " 音楽コレクション.アーティスト名 AS アーティスト名, 視聴合計.合計 AS 合計"
    " FROM 視聴合計 LEFT JOIN 音楽コレクション ON 視聴合計.アルバムID = 音楽コレクション.アルバムID"
    " WHERE 視聴合計.日付ID = ? AND 視聴合計.合計 > 0"
    " ORDER BY 視聴合計.合計 DESC, 音楽コレクション.タイトル, 視聴合計.アルバムID, 視聴合計.ID LIMIT ?");

// Rows as they are: an album with two rows for the period is listed twice,
// an album no longer in the collection not at all.
const QString Best1000 = QStringLiteral(
    "SELECT 視聴合計.アルバムID AS アルバムID, 音楽コレクション.タイトル AS タイトル,"
    " 音楽コレクション.アーティスト名 AS アーティスト名, 視聴合計.合計 AS 合計"
    " FROM 視聴合計 INNER JOIN 音楽コレクション ON 視聴合計.アルバムID = 音楽コレクション.アルバムID"
    " WHERE 視聴合計.日付ID = ? AND 視聴合計.合計 > 0"
    " ORDER BY 視聴合計.合計 DESC, 音楽コレクション.タイトル, 視聴合計.アルバムID, 視聴合計.ID LIMIT 1000");

const char* const PlaceNames[] = {"第１位", "第２位", "第３位", "第４位", "第５位",
                                  "第６位", "第７位", "第８位", "第９位", "第１０位"};

} // namespace

CD_RUNKI::CD_RUNKI() : Form(QStringLiteral("CD_RUNKI"))
{
    setWindowTitle(QStringLiteral("視聴ランキング表示"));
    setClientTwips(9132, 4344);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data2 = new DataSource(this);
    Data2->setObjectName(QStringLiteral("Data2"));

    Label1 = label("Label1", QStringLiteral("ランキング選択"), 120, 240, 1332, 252);
    DBCombo1 = place(new db::DBCombo(this), "DBCombo1", 1440, 240, 1332, 276);
    DBCombo1->setAccessibleName(Label1->text());
    DBCombo1->setRowSource(Data1, QStringLiteral("日付ID"));
    Command4 = button("Command4", QStringLiteral("結果発表"), 3720, 240, 972, 252);
    Command7 = button("Command7", QStringLiteral("ベスト１０００"), 4800, 240, 1212, 252);
    Command6 = button("Command6", QStringLiteral("ヘルプ"), 6120, 240, 732, 252);
    Command5 = button("Command5", QStringLiteral("終了"), 6960, 240, 732, 252);
    Label3 = label("Label3", QStringLiteral("合計"), 8400, 240, 612, 252);

    QFont first(QStringLiteral("ＭＳ Ｐゴシック"));
    first.setPointSize(12);
    QFont firstBold = first;
    firstBold.setBold(true);
    for (int n = 0; n < Places; ++n) {
        const int top = n == 0 ? 600 : 1080 + 360 * (n - 1);
        const int height = n == 0 ? 360 : 264;
        auto name = [n](const char* control) { return QStringLiteral("%1(%2)").arg(QLatin1String(control)).arg(n); };
        const QString place = QString::fromUtf8(PlaceNames[n]);
        Label2 << label(qPrintable(name("Label2")), place, n == 0 ? 120 : 240, top, n == 0 ? 732 : 612, 252);
        Text1 << textBox(qPrintable(name("Text1")), place + QStringLiteral(" タイトル"), 960, top, n == 0 ? 5052 : 4332, height);
        Text5 << textBox(qPrintable(name("Text5")), place + QStringLiteral(" アーティスト名"), 6120, top, 1932, height);
        Text2 << textBox(qPrintable(name("Text2")), place + QStringLiteral(" 合計"), 8160, top, 852, height);
        for (QLineEdit* box : {Text1[n], Text5[n], Text2[n]}) {
            // The places are announced, not typed.
            box->setReadOnly(true);
            if (n == 0) {
                box->setFont(firstBold);
                box->setStyleSheet(QStringLiteral("color: blue"));
            }
        }
    }
    Label2[0]->setFont(first);

    DBGrid2 = place(new db::DBGrid(this), "DBGrid2", 0, 600, 9132, 3732);
    DBGrid2->setDataSource(Data2, {{QStringLiteral("アルバムID"), QStringLiteral("アルバムID"), {}},
                                   {QStringLiteral("タイトル"), QStringLiteral("タイトル"), {}},
                                   {QStringLiteral("アーティスト名"), QStringLiteral("アーティスト名"), {}},
                                   {QStringLiteral("合計"), QStringLiteral("合計"), {}}});
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    DBGrid2->hide();

    connect(Command4, &QPushButton::clicked, this, &CD_RUNKI::announce);
    connect(Command7, &QPushButton::clicked, this, &CD_RUNKI::showBest1000);
    connect(Command6, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);
}

void CD_RUNKI::load()
{
    useCollection({Data1, Data2});
    placeOnScreenTwips(100, 1000);
    Data1->setRecordSource(PeriodKeys, {listening::OverallKey});
    try {
        Data1->refresh();
    } catch (const DbError& e) {
        // No window that looks like an empty collection.
        msg::readFailed(this, e);
        abandonLoad();
    }
    DBCombo1->setEditText(listening::OverallKey);
}

// 結果発表: the ten places of the period in the list. A period that finds
// nothing, or a query that cannot run, leaves every place empty with total 0.
void CD_RUNKI::announce()
{
    RANK_ID.fill(0);
    RANK_SUM.fill(0);
    RANK_ARTIST.fill(QString());
    RANK_TITLE.fill(QString());
    try {
        // Each album takes one place, at its first (highest) row. Only where
        // an album has two rows for the period can ten rows hold fewer than
        // ten albums; then more rows are read.
        for (int limit = Places;; limit *= 4) {
            Data2->setRecordSource(TopRows, {DBCombo1->currentText(), limit});
            Data2->refresh();
            QSet<qint64> placed;
            int k = 0;
            for (int row = 0; row < Data2->count() && k < Places; ++row) {
                const qint64 album = Data2->value(row, 0).toLongLong();
                if (placed.contains(album))
                    continue;
                placed.insert(album);
                RANK_ID[k] = album;
                RANK_TITLE[k] = Data2->value(row, 1).toString();
                RANK_ARTIST[k] = Data2->value(row, 2).toString();
                RANK_SUM[k] = Data2->value(row, 3).toLongLong();
                ++k;
            }
            if (k == Places || Data2->count() < limit)
                break;
        }
    } catch (const DbError&) {
    }
    for (int n = 0; n < Places; ++n) {
        Text1[n]->setText(RANK_TITLE[n]);
        Text5[n]->setText(RANK_ARTIST[n]);
        Text2[n]->setText(QString::number(RANK_SUM[n]));
    }
    DBGrid2->hide();
    showPlaces(true);
}

// ベスト１０００: the period's totals rows in the grid over the places.
void CD_RUNKI::showBest1000()
{
    try {
        Data2->setRecordSource(Best1000, {DBCombo1->currentText()});
        Data2->refresh();
    } catch (const DbError&) {
        return;
    }
    showPlaces(false);
    DBGrid2->show();
    DBGrid2->raise();
}

void CD_RUNKI::showPlaces(bool on)
{
    for (int n = 0; n < Places; ++n)
        for (QLineEdit* box : {Text1[n], Text5[n], Text2[n]})
            box->setVisible(on);
}

} // namespace nupia
