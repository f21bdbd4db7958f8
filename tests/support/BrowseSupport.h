#pragma once

#include "support/Typing.h"

// Driving list windows as the owner does: typing into lookup lists, clicking
// grid cells and headings, and reading what the grids show.
#include "support/TestSupport.h"

#include "db/bound/DBGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>

namespace nupia::test {


// Replaces the text of a lookup list by typing.
inline void typeInto(QComboBox* combo, const QString& text)
{
    QLineEdit* edit = combo->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}

inline void clickCell(db::DBGrid* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

inline void clickHeading(db::DBGrid* grid, int column)
{
    QHeaderView* h = grid->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

// One column of the grid as shown, top to bottom.
inline QStringList shownColumn(db::DBGrid* grid, int column)
{
    QStringList cells;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        cells << grid->model()->index(r, column).data().toString();
    return cells;
}

// The row of the grid whose first column shows this text; -1 when none.
inline int rowShowing(db::DBGrid* grid, const QString& first)
{
    return int(shownColumn(grid, 0).indexOf(first));
}

} // namespace nupia::test
