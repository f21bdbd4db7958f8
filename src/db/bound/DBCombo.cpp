#include "db/bound/DBCombo.h"

#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
#include <QSignalBlocker>

namespace nupia::db {

DBCombo::DBCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // The list grows only from stored records, never from what is typed here.
    setInsertPolicy(QComboBox::NoInsert);
    m_items = new QStringListModel(this);
    setModel(m_items);
    // The list suggests; what is stored is what the owner typed, letter case
    // and all, unless an entry is picked. Inline completion would fill in the
    // rest of an entry and keep it, and a case-blind match on leaving the box
    // would replace "rock" by "Rock".
    completer()->setCompletionMode(QCompleter::PopupCompletion);
    completer()->setCaseSensitivity(Qt::CaseSensitive);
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
    // A refresh that kept its rows leaves the list as it is, without a walk
    // over every row.
    if (m_rows->rowSetSerial() == m_filledFrom)
        return;
    m_filledFrom = m_rows->rowSetSerial();
    const int column = m_rows->fieldIndex(m_listField);
    QStringList items;
    for (int r = 0; column >= 0 && r < m_rows->count(); ++r) {
        const QVariant v = m_rows->value(r, column);
        if (!v.isNull())
            items << FieldBinding::display(v);
    }
    if (items == m_items->stringList())
        return;
    const QString text = currentText();
    const QSignalBlocker block(this);
    m_items->setStringList(items); // one reset, not an insert per entry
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
