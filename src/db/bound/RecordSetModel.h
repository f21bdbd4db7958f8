#pragma once

#include "db/DataSource.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QPointer>

namespace nupia::db {

struct GridColumn {
    QString field;
    QString caption;
    QString format; // "" or "Long Date"
};

// The rows of a data source as a table for a grid. The source's current
// record is the row being edited: cell edits wait in this model until the
// row is left or the source saves its bound fields, exactly like the edits of
// a bound text box. With adding allowed, an empty row at the bottom starts a
// new record when a cell of it is edited. A "Long Date" cell is edited in its
// long form and takes only a real calendar date, which waits as ISO text.
class RecordSetModel : public QAbstractTableModel, public BoundEditor {
    Q_OBJECT
public:
    RecordSetModel(DataSource* source, QList<GridColumn> columns, QObject* parent = nullptr);
    ~RecordSetModel() override;

    void setEditable(bool on) { m_editable = on; }
    void setAllowAddNew(bool on);
    bool allowAddNew() const { return m_allowAddNew; }
    const QList<GridColumn>& columns() const { return m_columns; }
    DataSource* source() const { return m_source; }
    bool hasPendingEdits() const { return !m_pending.isEmpty(); }
    bool isNewRow(int row) const { return hasNewRow() && row == m_count; }
    bool isEditable() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void prepareStore() override;
    void collectEdits(QList<QPair<QString, QVariant>>& edits) const override;
    void reload() override;

    // The text shown for a stored value. "Long Date" shows a date as
    // 1999年11月27日 whatever the locale.
    static QString formatted(const QVariant& value, const QString& format);
    // A date typed into a "Long Date" cell: 1999年11月27日, 1999/11/27 or
    // 1999-11-27, in half- or full-width digits. Invalid unless the calendar
    // has that day.
    static QDate parseDate(const QString& text);
    // What a "Long Date" cell says when the text typed into it is no date.
    static QString invalidDateMessage(const QString& text);

signals:
    // The row being edited is about to be stored.
    void rowAboutToBeStored();
    void errorRaised(const QString& message);

private:
    bool hasNewRow() const { return m_allowAddNew; }
    int sourceColumn(int column) const;
    bool isDateColumn(int column) const;
    int editRow() const;
    QPointer<DataSource> m_source;
    QList<GridColumn> m_columns;
    bool m_editable = false;
    bool m_allowAddNew = false;
    int m_count = 0;
    QHash<int, QVariant> m_pending; // by grid column
};

} // namespace nupia::db
