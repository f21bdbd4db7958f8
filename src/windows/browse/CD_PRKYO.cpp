/*
 * Shows the tracks of one album in a grid over the 収録曲 table, with 曲順, 収録曲 and コメント as fixed
 * columns and buttons for help and closing. load fills the grid through listSelectedAlbum with a
 * query that takes the album ID as a bound value. A click on a column header runs sortBy, which
 * asks listSelectedAlbum again with that column as the ordering.
 */
#include "windows/browse/CD_PRKYO.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "windows/browse/AlbumGrids.h"

#include <QHeaderView>
#include <QPushButton>

namespace nupia {

using db::DataSource;

CD_PRKYO::CD_PRKYO() : Form(QStringLiteral("CD_PRKYO"))
{
    setWindowTitle(QStringLiteral("収録曲表示"));
    setClientTwips(5808, 4776);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("収録曲"));

    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 120, 120, 5532, 4212);
    QList<db::GridColumn> columns;
    // Each column is built from the same field name twice, plus an empty third part.
    for (const char* field : {"曲順", "収録曲", "コメント"})
        columns.append({QString::fromUtf8(field), QString::fromUtf8(field), {}});
    showOnly(DBGrid1, Data1, columns);
    Command2 = button("Command2", QStringLiteral("ヘルプ"), 3360, 4440, 1092, 252);
    Command1 = button("Command1", QStringLiteral("終了"), 4560, 4440, 1092, 252);

    // The header reports the clicked section's index, which sortBy turns back into the field bound
    // to that column.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &CD_PRKYO::sortBy);
    connect(Command2, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
}

void CD_PRKYO::load()
{
    useCollection({Data1});
    placeOnScreenTwips(1000, 100);
    listSelectedAlbum(Data1,
                      QStringLiteral("SELECT 収録曲.曲順,収録曲.収録曲,収録曲.コメント FROM 収録曲 WHERE アルバムID = ?"));
}

// 曲順 is text and sorts as text. The album is the one in SEL_ID at the
// moment of the click; the column comes from the grid's fixed columns.
void CD_PRKYO::sortBy(int column)
{
    const QString field = DBGrid1->dataField(column);
    // A section with no data field leaves the list as it is rather than sending an ORDER BY with
    // nothing after it.
    if (field.isEmpty())
        return;
    listSelectedAlbum(Data1, QStringLiteral("Select * From 収録曲 WHERE アルバムID = ? Order By ") + field);
}

} // namespace nupia
