#pragma once

#include "db/bound/RecordSetModel.h"

#include <QList>
#include <QObject>
#include <QPoint>

namespace nupia {

namespace db {
class DataSource;
class DBGrid;
} // namespace db


// The album lists of the two search windows: a result grid and a one-row
// selection grid with the same five columns, both only showing.
namespace AlbumGrids {

QList<db::GridColumn> columns();

// Result grid: scroll bars as needed.
void setUpResult(db::DBGrid* grid, db::DataSource* source);
// Selection grid: a horizontal scroll bar only.
void setUpSelection(db::DBGrid* grid, db::DataSource* source);

// The selection shows the album that is current in the result.
void showSelected(db::DataSource* result, db::DataSource* selection);
// SEL_ID from the album the selection shows; false when it shows none.
bool takeSelected(db::DataSource* selection);

} // namespace AlbumGrids

// Tells when the owner moves a grid's current cell to another row or column,
// after the grid has moved its source there. The grid also moves its cursor
// when a new list arrives; that is no choice of the owner's, so the window
// pauses the watcher while it refreshes.
class CellMoves : public QObject {
    Q_OBJECT
public:
    explicit CellMoves(db::DBGrid* grid);
    void pause();
    void resume(); // the cell the grid stands on now is no move
    // Refreshes the source without taking the new list's cursor for a move.
    void refreshQuietly(db::DataSource* source);

signals:
    void moved();

private:
    void check();
    db::DBGrid* m_grid;
    QPoint m_cell{-1, -1};
    bool m_paused = false;
};

} // namespace nupia
