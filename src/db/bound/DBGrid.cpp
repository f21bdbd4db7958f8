/*
 * A record grid whose current row and its data source's current record follow each other. A row
 * the user picks moves the source, and the source's own moves and model resets move the grid
 * through followSource. m_syncing marks the grid's own moves so they are not taken for the user's.
 * Source failures come back as errorRaised messages, not exceptions.
 */
#include "db/bound/DBGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace nupia::db {

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionsClickable(true);
    connect(verticalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::selectRecord);
}

void DBGrid::selectRecord(int row)
{
    const QModelIndex index = m_model ? m_model->index(row, 0) : QModelIndex();
    if (!index.isValid())
        return;
    // setCurrentIndex runs rowChangedByUser, which may refuse the move and put the old row back,
    // so the row is selected only if the move held.
    setCurrentIndex(index);
    if (currentIndex().row() == row)
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DBGrid::setDataSource(DataSource* source, const QList<GridColumn>& columns)
{
    m_model = new RecordSetModel(source, columns, this);
    setModel(m_model);
    connect(m_model, &RecordSetModel::rowAboutToBeStored, this, &DBGrid::rowAboutToBeStored);
    connect(m_model, &RecordSetModel::errorRaised, this, &DBGrid::errorRaised);
    // Connected after setModel, because setModel puts a new selection model in place.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DBGrid::rowChangedByUser);
    connect(source, &DataSource::currentChanged, this, &DBGrid::followSource);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::followSource);
    // A long date must be readable whole, not cut to "2025年11月1…".
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000年00月00日")) + 16;
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].format == QLatin1String("Long Date"))
            setColumnWidth(c, std::max(columnWidth(c), dateWidth));
}

QString DBGrid::dataField(int column) const
{
    return m_model ? m_model->columns().value(column).field : QString();
}

void DBGrid::setAllowUpdate(bool on)
{
    // m_model comes from setDataSource, which must run first.
    m_model->setEditable(on);
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers);
}

void DBGrid::setAllowAddNew(bool on)
{
    m_model->setAllowAddNew(on);
}

void DBGrid::rowChangedByUser(const QModelIndex& current, const QModelIndex& previous)
{
    if (m_syncing || !current.isValid())
        return;
    DataSource* source = m_model->source();
    try {
        // Landing on the new row calls saveBoundFields instead of moving. Any other row moves the
        // source when it is not the source's position, when the source has no current record, or
        // while it is adding.
        if (m_model->isNewRow(current.row()))
            source->saveBoundFields();
        else if (current.row() != source->position() || !source->hasCurrent()
                 || source->editMode() == DataSource::EditMode::Add)
            source->moveTo(current.row());
    } catch (const DbError& e) {
        // A refused move puts the grid back on the row it left, flagged as syncing so that this
        // step back is not taken for another move.
        m_syncing = true;
        if (previous.isValid())
            setCurrentIndex(previous);
        m_syncing = false;
        emit errorRaised(e.message());
    }
}

// The view moves its current row off a row being removed; that is no move of
// the user's, and the source places itself after a delete.
void DBGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // The flag is saved and restored rather than cleared, since a removal may come while a sync is
    // already running.
    const bool syncing = m_syncing;
    m_syncing = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
    m_syncing = syncing;
}

void DBGrid::followSource()
{
    DataSource* source = m_model->source();
    if (!source || !source->hasCurrent() || source->editMode() == DataSource::EditMode::Add)
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == source->position())
        return;
    m_syncing = true;
    // Keeps the column the user was in, or column 0 when there was no current cell.
    setCurrentIndex(m_model->index(source->position(), std::max(current.column(), 0)));
    m_syncing = false;
}

void DBGrid::commitEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // Cell editors are the viewport's own children.
    for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible()) {
            // A pending edit reaches the model now instead of when focus leaves the editor.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    // Delete removes the record only when its whole row is selected and no cell is being edited;
    // any other key press goes to the view.
    if (event->key() == Qt::Key_Delete && m_allowDelete && state() != QAbstractItemView::EditingState
        && currentIndex().isValid() && selectionModel()->isRowSelected(currentIndex().row(), {})) {
        deleteSelectedRow();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::deleteSelectedRow()
{
    DataSource* source = m_model->source();
    // The new row is no stored record, so deleting it reloads the bound fields instead.
    if (m_model->isNewRow(currentIndex().row())) {
        source->reloadBoundFields();
        return;
    }
    try {
        source->deleteCurrent();
        source->moveNextOrLast();
    } catch (const DbError& e) {
        // The error is reported only while the source still has a current record.
        if (source->hasCurrent())
            emit errorRaised(e.message());
    }
}

} // namespace nupia::db
