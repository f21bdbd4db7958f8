#pragma once

#include <QStringList>

class QAbstractItemView;
class QLineEdit;
class QWidget;

namespace nupia::db {
class DBGrid;
}

// How the window tests type and click, the way the owner does.
namespace nupia::test {

// Keys for plain ASCII (a line feed as Return); everything else arrives as the
// input method's commit, the way Japanese text is typed.
void typeText(QWidget* w, const QString& text);

void clickCell(QAbstractItemView* grid, int row, int column);
// The grid's floating editor when it is open and has the focus.
QLineEdit* openCellEditor(QAbstractItemView* grid);
// Clicks the row's record selector, which selects the whole row.
void clickSelector(db::DBGrid* grid, int row);
// Edits a cell in the grid's floating editor: click, F2, type over what it
// holds, Return. A click on the selected cell opens the editor by itself once
// the double-click time has passed (and F2 meanwhile does nothing), so that
// is waited for. False when no editor opened or it is still open.
bool typeIntoCell(QAbstractItemView* grid, int row, int column, const QString& text);
bool typeRow(QAbstractItemView* grid, int row, const QStringList& cells);
QStringList shownRow(db::DBGrid* grid, int row);
// Rows of the grid with their cells, without an empty row for a new record.
QList<QStringList> shownRows(db::DBGrid* grid);

} // namespace nupia::test
