/*
 * Drives widgets the way a person types and clicks. typeText splits text into key clicks for
 * printable ASCII and Return, and input-method commits for everything else. The grid helpers click
 * a cell or the middle of a row's vertical-header section, wait for a line edit inside the grid to
 * take the focus, type over what it holds and check that it closed. shownRow and shownRows read
 * each cell's display text back from the model. typeRow fills columns from 0 upward through
 * typeIntoCell, which in turn relies on clickCell and openCellEditor.
 */
#include "support/Typing.h"

#include "db/bound/DBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace nupia::test {

void typeText(QWidget* w, const QString& text)
{
    // Characters outside printable ASCII gather here, so a run such as "漢字" arrives as one commit.
    QString composed;
    auto commit = [&] {
        if (composed.isEmpty())
            return;
        QInputMethodEvent event;
        event.setCommitString(composed);
        QApplication::sendEvent(w, &event);
        composed.clear();
    };
    // Example: "ab漢字\n" gives the keys a and b, one commit of "漢字", then Return; any pending
    // commit is sent before each key, so the order holds.
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            commit();
            QTest::keyClick(w, Qt::Key_Return);
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            commit();
            QTest::keyClick(w, c.toLatin1());
        } else {
            composed += c;
        }
    }
    // Sends a run of non-ASCII characters left at the end of the text.
    commit();
}


void clickCell(QAbstractItemView* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    // Scrolling first makes visualRect give a point inside the viewport even for a row that was
    // off screen.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

QLineEdit* openCellEditor(QAbstractItemView* grid)
{
    // The editor is found by the focus, so an editor that is open but has lost the focus counts as
    // not open.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && grid->isAncestorOf(editor) ? editor : nullptr;
}

void clickSelector(db::DBGrid* grid, int row)
{
    grid->scrollTo(grid->model()->index(row, 0));
    QHeaderView* selectors = grid->verticalHeader();
    // The middle of the row's section: half the header's width across, and the section's top in
    // the viewport plus half its height down.
    const QPoint at(selectors->width() / 2, selectors->sectionViewportPosition(row) + selectors->sectionSize(row) / 2);
    QTest::mouseClick(selectors->viewport(), Qt::LeftButton, {}, at);
}

bool typeIntoCell(QAbstractItemView* grid, int row, int column, const QString& text)
{
    clickCell(grid, row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    // F2 right after a click on the selected cell waits for the editor that
    // click opens, a double-click time later.
    if (!QTest::qWaitFor([grid] { return openCellEditor(grid) != nullptr; }, 5000))
        return false;
    // Fetched again because the wait above only checked that it exists.
    QLineEdit* editor = openCellEditor(grid);
    // Select all, then Delete, so the typed text replaces the old value rather than being added to
    // it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over in a queued call
    // An editor still set on the cell means Return did not close it.
    return !grid->indexWidget(grid->model()->index(row, column));
}

bool typeRow(QAbstractItemView* grid, int row, const QStringList& cells)
{
    // Stops at the first cell that fails, leaving the later columns untyped.
    for (int c = 0; c < cells.size(); ++c)
        if (!typeIntoCell(grid, row, c, cells[c]))
            return false;
    return true;
}

QStringList shownRow(db::DBGrid* grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        cells << grid->model()->index(row, c).data().toString();
    return cells;
}

QList<QStringList> shownRows(db::DBGrid* grid)
{
    QList<QStringList> rows;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (!grid->recordModel()->isNewRow(r))
            rows << shownRow(grid, r);
    return rows;
}

} // namespace nupia::test
