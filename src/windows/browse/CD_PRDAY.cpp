/*
 * Shows, read-only, the listening dates and memos of the album in SEL_ID. The constructor lays out
 * the grid and two buttons over the whole 視聴日 table. load() opens the collection, places the
 * window and replaces the source with a query bound to SEL_ID and sorted by date.
 */
#include "windows/browse/CD_PRDAY.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "windows/browse/AlbumGrids.h"

#include <QPushButton>

namespace nupia {

using db::DataSource;

CD_PRDAY::CD_PRDAY() : Form(QStringLiteral("CD_PRDAY"))
{
    setWindowTitle(QStringLiteral("視聴日表示"));
    setClientTwips(5172, 3468);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("視聴日"));

    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 120, 120, 4932, 2892);
    showOnly(DBGrid1, Data1,
             {{QStringLiteral("日付"), QStringLiteral("日付"), QStringLiteral("Long Date")},
              {QStringLiteral("メモ"), QStringLiteral("メモ"), {}}});
    Command2 = button("Command2", QStringLiteral("ヘルプ"), 2760, 3120, 1092, 252);
    Command1 = button("Command1", QStringLiteral("終了"), 3960, 3120, 1092, 252);

    connect(Command2, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
}

void CD_PRDAY::load()
{
    useCollection({Data1});
    placeOnScreenTwips(1000, 1400);
    // アルバムID is read but not shown, because the grid's only columns are 日付 and メモ.
    listSelectedAlbum(Data1, QStringLiteral("SELECT 日付,アルバムID,メモ FROM 視聴日 WHERE アルバムID = ? ORDER BY 日付"));
}

} // namespace nupia
