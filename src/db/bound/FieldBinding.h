#pragma once

#include "db/DataSource.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace nupia::db {

// Binds one field of a data source's current record to a text box
// (QLineEdit, QPlainTextEdit), a label or an editable combo box. The widget's
// text is an edit waiting to be stored when it differs from what was loaded;
// labels only show.
class FieldBinding : public QObject, public BoundEditor {
    Q_OBJECT
public:
    FieldBinding(QWidget* widget, DataSource* source, const QString& field);
    ~FieldBinding() override;

    QString field() const { return m_field; }
    bool isDirty() const;
    void collectEdits(QList<QPair<QString, QVariant>>& edits) const override;
    void reload() override;

    // Text shown for a stored value.
    static QString display(const QVariant& value);
    // The text a bindable widget shows.
    static QString textOf(const QWidget* widget);

private:
    QString text() const;
    void setText(const QString& text);

    QPointer<QWidget> m_widget;
    QPointer<DataSource> m_source;
    QString m_field;
    QString m_loaded;
};

} // namespace nupia::db
