#include "windows/browse/AlbumGrids.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"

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

void showSelected(db::DataSource* result, db::DataSource* selection)
{
    try {
        const QVariant id = result->field(0);
        selection->setRecordSource(QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID = ?"), {id});
        selection->refresh();
    } catch (const db::DbError&) {
    }
}

bool takeSelected(db::DataSource* selection)
{
    try {
        ZEBOKAMA::SEL_ID = selection->field(0).toLongLong();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

} // namespace nupia::AlbumGrids

namespace nupia {

// The grid moves its source on currentRowChanged, which comes after
// currentChanged: watching the row and column signals sees the source moved.
CellMoves::CellMoves(db::DBGrid* grid) : QObject(grid), m_grid(grid)
{
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &CellMoves::check);
    connect(grid->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, &CellMoves::check);
}

void CellMoves::pause()
{
    m_paused = true;
}

void CellMoves::resume()
{
    m_paused = false;
    const QModelIndex current = m_grid->currentIndex();
    m_cell = QPoint(current.column(), current.row());
}

void CellMoves::check()
{
    if (m_paused)
        return;
    const QModelIndex current = m_grid->currentIndex();
    const QPoint cell(current.column(), current.row());
    if (!current.isValid() || cell == m_cell)
        return;
    m_cell = cell;
    emit moved();
}

void CellMoves::refreshQuietly(db::DataSource* source)
{
    pause();
    try {
        source->refresh();
    } catch (...) {
        resume();
        throw;
    }
    resume();
}

} // namespace nupia
