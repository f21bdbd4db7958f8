#include "windows/browse/AlbumGrids.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"

namespace nupia::AlbumGrids {

QList<db::GridColumn> columns()
{
    QList<db::GridColumn> list;
    for (const char* field : {"アルバムID", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル"})
        list.append({QString::fromUtf8(field), QString::fromUtf8(field), {}});
    return list;
}

namespace {
void setUp(db::DBGrid* grid, db::DataSource* source)
{
    source->setReadOnly(true);
    grid->setDataSource(source, columns());
    grid->setAllowUpdate(false);
    grid->setAllowAddNew(false);
    grid->setAllowDelete(false);
}
} // namespace

void setUpResult(db::DBGrid* grid, db::DataSource* source)
{
    setUp(grid, source);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void setUpSelection(db::DBGrid* grid, db::DataSource* source)
{
    setUp(grid, source);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace nupia::AlbumGrids
