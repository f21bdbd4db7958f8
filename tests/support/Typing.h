#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

// Typing and clicking as the owner does, for tests of several windows.
namespace nupia::test {

// Keys for plain ASCII and line feeds; everything else arrives as the input
// method's commit, the way Japanese text is typed.
inline void typeText(QWidget* w, const QString& text)
{
    QString composed;
    auto commit = [&] {
        if (composed.isEmpty())
            return;
        QInputMethodEvent event;
        event.setCommitString(composed);
        QApplication::sendEvent(w, &event);
        composed.clear();
    };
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
    commit();
}

inline void clickCell(QAbstractItemView* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// The grid's floating editor when it is open and has the focus.
inline QLineEdit* openCellEditor(QAbstractItemView* grid)
{
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && grid->isAncestorOf(editor) ? editor : nullptr;
}

// Edits a cell in the grid's floating editor: click, F2, type over what it
// holds, Return. A click on the selected cell opens the editor by itself once
// the double-click time has passed (and F2 meanwhile does nothing), so that
// is waited for. False when no editor opened or it is still open.
inline bool typeIntoCell(QAbstractItemView* grid, int row, int column, const QString& text)
{
    clickCell(grid, row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    if (!QTest::qWaitFor([grid] { return openCellEditor(grid) != nullptr; }, 3 * QApplication::doubleClickInterval()))
        return false;
    QLineEdit* editor = openCellEditor(grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over in a queued call
    return !grid->indexWidget(grid->model()->index(row, column));
}

} // namespace nupia::test
