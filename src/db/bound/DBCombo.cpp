#include "db/bound/DBCombo.h"

#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace nupia::db {

DBCombo::DBCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // The list grows only from stored records, never from what is typed here.
    setInsertPolicy(QComboBox::NoInsert);
}

void DBCombo::setRowSource(DataSource* rows, const QString& listField)
{
    m_rows = rows;
    m_listField = listField;
    connect(rows, &DataSource::refreshed, this, &DBCombo::fill);
}

void DBCombo::bindTo(DataSource* source, const QString& field)
{
    new FieldBinding(this, source, field);
}

void DBCombo::fill()
{
    const int column = m_rows->fieldIndex(m_listField);
    QStringList items;
    for (int r = 0; column >= 0 && r < m_rows->count(); ++r) {
        const QVariant v = m_rows->value(r, column);
        if (!v.isNull())
            items << FieldBinding::display(v);
    }
    const QString text = currentText();
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    setEditText(text);
}

QStringList DBCombo::entries() const
{
    QStringList items;
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    return items;
}

} // namespace nupia::db
