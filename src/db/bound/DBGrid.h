#pragma once

#include "db/bound/RecordSetModel.h"

#include <QTableView>

namespace nupia::db {

// A grid over a data source: its current row is the source's current record
// both ways. Leaving a row stores the edits made in it; when the store fails
// the grid stays on the row and reports the failure. With deletion allowed,
// the Delete key removes the row selected by its record selector.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source, const QList<GridColumn>& columns);
    RecordSetModel* recordModel() const { return m_model; }
    QString dataField(int column) const;
    // What a click on the record selector does: the row becomes current and selected.
    void selectRecord(int row);

    void setAllowUpdate(bool on);
    void setAllowAddNew(bool on);
    void setAllowDelete(bool on) { m_allowDelete = on; }
    // Hands the text of a cell still open in its editor to the row's edits,
    // as leaving the cell does.
    void commitEditing();

signals:
    void rowAboutToBeStored();
    void errorRaised(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void rowChangedByUser(const QModelIndex& current, const QModelIndex& previous);
    void followSource();
    void deleteSelectedRow();

    RecordSetModel* m_model = nullptr;
    bool m_allowDelete = false;
    bool m_syncing = false;
};

} // namespace nupia::db
