/*
 * Presents a DataSource's rows as a flat table and turns its insert, remove, change and refresh
 * signals into the matching model notifications. Edits typed into cells wait in m_pending, keyed
 * by grid column, for the one row editRow names, and data shows them over the stored values. As a
 * BoundEditor it hands m_pending to the source as (field, value) pairs in collectEdits and drops
 * them in reload. prepareStore emits rowAboutToBeStored first, and only when edits are pending.
 * While adding is allowed, one extra empty row follows the stored ones.
 */
#include "db/bound/RecordSetModel.h"

#include "db/DateText.h"
#include "db/bound/FieldBinding.h"


namespace nupia::db {

RecordSetModel::RecordSetModel(DataSource* source, QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_columns(std::move(columns)), m_count(source->count())
{
    source->attach(this);
    connect(source, &DataSource::refreshed, this, [this] {
        beginResetModel();
        // A refresh drops every pending edit along with the old rows.
        m_pending.clear();
        m_count = m_source->count();
        endResetModel();
    });
    // Insertions and removals arrive in pairs: begin on the about-to signal, then the count update
    // and end on the done signal.
    connect(source, &DataSource::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(source, &DataSource::rowInserted, this, [this] {
        ++m_count;
        endInsertRows();
    });
    connect(source, &DataSource::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(source, &DataSource::rowRemoved, this, [this] {
        --m_count;
        endRemoveRows();
    });
    connect(source, &DataSource::rowChanged, this, [this](int row) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    connect(source, &DataSource::currentChanged, this, [this] {
        // Skipped when the table has no rows, where rowCount() - 1 would be -1.
        if (m_count > 0 || m_allowAddNew)
            emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    });
}

RecordSetModel::~RecordSetModel()
{
    if (m_source)
        m_source->detach(this);
}

void RecordSetModel::setAllowAddNew(bool on)
{
    if (on == m_allowAddNew)
        return;
    // A reset, because the row count changes by one.
    beginResetModel();
    m_allowAddNew = on;
    endResetModel();
}

int RecordSetModel::rowCount(const QModelIndex& parent) const
{
    // For example, 5 records with adding allowed give 6 rows, the new row being row 5.
    return parent.isValid() ? 0 : m_count + (hasNewRow() ? 1 : 0);
}

// A grid edits only what its source can write: a read-only source refuses
// every cell, whatever the grid allows.
bool RecordSetModel::isEditable() const
{
    return m_editable && m_source && m_source->isUpdatable();
}

int RecordSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int RecordSetModel::sourceColumn(int column) const
{
    return m_source ? m_source->fieldIndex(m_columns.value(column).field) : -1;
}

// The row whose edits m_pending holds: the source's current record, or the
// new row while the source is adding.
int RecordSetModel::editRow() const
{
    if (!m_source)
        return -1;
    // While adding, the edit row is the new row, at index m_count.
    if (m_source->editMode() == DataSource::EditMode::Add)
        return m_count;
    return m_source->position();
}

bool RecordSetModel::isDateColumn(int column) const
{
    return m_columns.value(column).format == QLatin1String("Long Date");
}

QString RecordSetModel::formatted(const QVariant& value, const QString& format)
{
    if (format == QLatin1String("Long Date")) {
        if (const QString shown = dates::longDate(value); !shown.isEmpty())
            return shown;
    }
    return FieldBinding::display(value);
}

QDate RecordSetModel::parseDate(const QString& text)
{
    return dates::readTyped(text);
}

QString RecordSetModel::invalidDateMessage(const QString& text)
{
    return QStringLiteral("「%1」は日付ではありません。\r\n1999年11月27日、1999/11/27、1999-11-27 のように、"
                          "暦にある日付を入力して下さい。")
        .arg(text);
}

QVariant RecordSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const int column = index.column();
    QVariant v;
    // Pending values win on the edit row; rows past the stored ones, that is the new row, show
    // nothing.
    if (row == editRow() && m_pending.contains(column))
        v = m_pending.value(column);
    else if (row < m_count)
        v = m_source->value(row, sourceColumn(column));
    else
        return {};
    // A date is edited in the form it is shown in.
    return role == Qt::DisplayRole || isDateColumn(column) ? formatted(v, m_columns[column].format)
                                                           : FieldBinding::display(v);
}

bool RecordSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !isEditable())
        return false;
    QString text = value.toString();
    // A date cell takes only text that parses to a real day and keeps it as ISO text; otherwise
    // the error is raised and the edit is refused.
    if (isDateColumn(index.column())) {
        const QDate day = parseDate(text);
        if (!day.isValid()) {
            emit errorRaised(invalidDateMessage(text));
            return false;
        }
        text = day.toString(Qt::ISODate);
    }
    const int row = index.row();
    // Compared with what the cell shows now, pending or stored; an unchanged text returns false
    // before the source is moved, so opening and closing an editor starts no edit.
    const QVariant before = row == editRow() && m_pending.contains(index.column())
        ? m_pending.value(index.column())
        : QVariant(FieldBinding::display(m_source->value(row, sourceColumn(index.column()))));
    if (before.toString() == text)
        return false;
    try {
        // Editing another row first moves the source there, or starts a new record from the new
        // row; a DbError is reported and the edit is not kept.
        if (row != editRow()) {
            if (isNewRow(row))
                m_source->addNew();
            else
                m_source->moveTo(row);
        }
    } catch (const DbError& e) {
        emit errorRaised(e.message());
        return false;
    }
    // Kept only once the move has succeeded, so it belongs to the row editRow now names.
    m_pending.insert(index.column(), text);
    emit dataChanged(index, index);
    // Refreshing the row header shows the pencil mark for the row being edited.
    emit headerDataChanged(Qt::Vertical, row, row);
    return true;
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A cell is editable only when its column maps to a source field, and the new row only while
    // adding is allowed.
    if (isEditable() && sourceColumn(index.column()) >= 0 && (index.row() < m_count || m_allowAddNew))
        f |= Qt::ItemIsEditable;
    return f;
}

// The record selector column: the current row, the row being edited and the
// empty row for a new record are marked as in the classic data grid.
QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_columns.value(section).caption;
    // The pencil for pending edits outranks the new-row star, which outranks the current-row
    // arrow.
    if (section == editRow() && !m_pending.isEmpty())
        return QStringLiteral("✎");
    if (isNewRow(section))
        return QStringLiteral("*");
    if (m_source && section == m_source->position() && m_source->hasCurrent())
        return QStringLiteral("▶");
    return QString();
}

void RecordSetModel::prepareStore()
{
    if (!m_pending.isEmpty())
        emit rowAboutToBeStored();
}

void RecordSetModel::collectEdits(QList<QPair<QString, QVariant>>& edits) const
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        edits.append({m_columns[it.key()].field, it.value()});
}

void RecordSetModel::reload()
{
    if (m_pending.isEmpty())
        return;
    m_pending.clear();
    // The whole table is signalled because pending edits could sit on any row; an empty table is
    // skipped.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

} // namespace nupia::db
