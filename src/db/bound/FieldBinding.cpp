/*
 * Keeps a widget's text in step with one field of a DataSource's current record and reports text
 * that differs as an edit. reload reads the field, remembers it as m_loaded and shows it.
 * collectEdits later compares the widget's text with m_loaded and adds a (field, text) pair only
 * when they differ. Widget kinds are told apart by qobject_cast, and labels are never dirty.
 */
#include "db/bound/FieldBinding.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace nupia::db {

FieldBinding::FieldBinding(QWidget* widget, DataSource* source, const QString& field)
    : QObject(widget), m_widget(widget), m_source(source), m_field(field)
{
    // Registered as a BoundEditor until the destructor detaches it; the QPointer skips the detach
    // when the source is gone first.
    source->attach(this);
}

FieldBinding::~FieldBinding()
{
    if (m_source)
        m_source->detach(this);
}

QString FieldBinding::display(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Doubles use 15 significant digits in 'g' form: 2.5 shows as "2.5", 1e20 as "1e+20".
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString FieldBinding::textOf(const QWidget* widget)
{
    if (auto* e = qobject_cast<const QLineEdit*>(widget))
        return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(widget))
        return p->toPlainText();
    if (auto* c = qobject_cast<const QComboBox*>(widget))
        return c->currentText();
    if (auto* l = qobject_cast<const QLabel*>(widget))
        return l->text();
    // Any other widget kind reads as empty text.
    return {};
}

QString FieldBinding::text() const
{
    return textOf(m_widget.data());
}

namespace {

// A field that already shows the text and holds nothing to undo is left as
// it is (its cursor put where a new text puts it): stepping through albums
// alike in most fields repaints only the fields that differ.
bool showsAlready(QLineEdit* e, const QString& text)
{
    if (e->text() != text || e->isUndoAvailable() || e->isRedoAvailable())
        return false;
    e->deselect();
    e->end(false);
    return true;
}

} // namespace

void FieldBinding::setText(const QString& text)
{
    // A line edit, or a combo box's line edit, is left untouched when showsAlready finds it
    // showing the text with no undo history.
    if (auto* e = qobject_cast<QLineEdit*>(m_widget)) {
        if (!showsAlready(e, text))
            e->setText(text);
    }
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_widget))
        p->setPlainText(text);
    else if (auto* c = qobject_cast<QComboBox*>(m_widget)) {
        if (!c->lineEdit() || !showsAlready(c->lineEdit(), text))
            c->setEditText(text);
    } else if (auto* l = qobject_cast<QLabel*>(m_widget)) {
        if (l->text() != text)
            l->setText(text);
    }
}

bool FieldBinding::isDirty() const
{
    // A destroyed widget or a label is never dirty; any difference from the loaded text,
    // whitespace included, counts.
    return m_widget && !qobject_cast<QLabel*>(m_widget) && text() != m_loaded;
}

void FieldBinding::collectEdits(QList<QPair<QString, QVariant>>& edits) const
{
    if (isDirty())
        edits.append({m_field, text()});
}

void FieldBinding::reload()
{
    QString shown;
    // With no current record or no such field, the widget is cleared and m_loaded is empty too, so
    // the cleared widget is not dirty.
    if (m_source && m_source->hasCurrent() && m_source->fieldIndex(m_field) >= 0)
        shown = display(m_source->field(m_field));
    // Setting m_loaded to what is shown keeps isDirty false right after a reload.
    m_loaded = shown;
    setText(shown);
}

} // namespace nupia::db
