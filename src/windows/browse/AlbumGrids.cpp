/*
 * Sets up the browse windows' read-only album grids and links a result grid to a one-row
 * selection. AlbumSearch gives both grids the same columns and puts a CellMoves on the result
 * grid. Each move the owner makes there calls select(), which reads the current album ID into the
 * selection source. refresh() goes through refreshQuietly, so the cursor of a new list is not
 * taken as a move. SEL_ID is set from the selection only by takeSelected() and cleared by
 * closeWith().
 */
#include "windows/browse/AlbumGrids.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/Form.h"
#include "windows/Messages.h"

#include <QHeaderView>

namespace nupia {

void showOnly(db::DBGrid* grid, db::DataSource* source, const QList<db::GridColumn>& columns)
{
    source->setReadOnly(true);
    grid->setDataSource(source, columns);
    grid->setAllowUpdate(false);
    grid->setAllowAddNew(false);
    grid->setAllowDelete(false);
}

void listSelectedAlbum(db::DataSource* source, const QString& query)
{
    source->setRecordSource(query, {ZEBOKAMA::SEL_ID});
    try {
        source->refresh();
    } catch (const db::DbError&) {
    }
}

namespace {

void showAlbums(db::DBGrid* grid, db::DataSource* source)
{
    QList<db::GridColumn> columns;
    // Each column uses the same field name for its header and its data field; the empty third
    // member gives it no format.
    for (const char* field : {"アルバムID", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル"})
        columns.append({QString::fromUtf8(field), QString::fromUtf8(field), {}});
    showOnly(grid, source, columns);
}

} // namespace

const QString AlbumSearch::AllAlbums = QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID > 0");

AlbumSearch::AlbumSearch(QWidget* window, db::DBGrid* result, db::DataSource* list, db::DBGrid* selectionGrid,
                         db::DataSource* selection)
    : QObject(window), m_window(window), m_result(result), m_list(list), m_selection(selection)
{
    showAlbums(result, list);
    result->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    result->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    showAlbums(selectionGrid, selection);
    selectionGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    selectionGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // After the grid has its model: the selection model comes with it.
    m_moves = new CellMoves(result);
    connect(m_moves, &CellMoves::moved, this, &AlbumSearch::select);
}

void AlbumSearch::refresh()
{
    m_moves->refreshQuietly(m_list);
}

void AlbumSearch::show(const QString& query, const QVariantList& values)
{
    m_list->setRecordSource(query, values);
    try {
        refresh();
    } catch (const db::DbError& e) {
        msg::readFailed(m_window, e);
    }
}

QString AlbumSearch::sortField(int column) const
{
    return m_result->dataField(column);
}

void AlbumSearch::select()
{
    try {
        const QVariant id = m_list->field(0);
        // The ID is bound as a parameter, never pasted into the SQL. A failed read leaves the
        // selection showing its earlier album.
        m_selection->setRecordSource(QStringLiteral("SELECT * FROM 音楽コレクション WHERE アルバムID = ?"), {id});
        m_selection->refresh();
    } catch (const db::DbError&) {
    }
}

bool AlbumSearch::takeSelected()
{
    try {
        // When field(0) throws, the assignment never happens: SEL_ID keeps its value and the
        // result is false.
        ZEBOKAMA::SEL_ID = m_selection->field(0).toLongLong();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

void AlbumSearch::closeWith(std::initializer_list<const char*> windows)
{
    for (const char* name : windows)
        Form::unload(QString::fromLatin1(name));
    // Zero stands for no selected album.
    ZEBOKAMA::SEL_ID = 0;
}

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
    // Stored as (column, row). Taking the current cell here means the cursor the refresh left is
    // the baseline for later checks and is never reported.
    m_cell = QPoint(current.column(), current.row());
}

void CellMoves::check()
{
    if (m_paused)
        return;
    const QModelIndex current = m_grid->currentIndex();
    const QPoint cell(current.column(), current.row());
    // Nothing is emitted for an invalid index (an empty list) or an unchanged cell. When a click
    // changes both row and column, both signals fire, but the second one finds the cell already
    // stored, so moved() fires once.
    if (!current.isValid() || cell == m_cell)
        return;
    m_cell = cell;
    emit moved();
}

void CellMoves::refreshQuietly(db::DataSource* source)
{
    pause();
    try {
        // resume() runs whether the read succeeds or throws, so a failure never leaves the watcher
        // paused; the exception still reaches the caller.
        source->refresh();
    } catch (...) {
        resume();
        throw;
    }
    resume();
}

} // namespace nupia
