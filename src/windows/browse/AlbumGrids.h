#pragma once

#include "db/bound/RecordSetModel.h"

#include <QList>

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

} // namespace AlbumGrids

} // namespace nupia
