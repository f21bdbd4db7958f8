#pragma once

#include <QComboBox>
#include <QPointer>

class QStringListModel;

namespace nupia::db {

class DataSource;
class FieldBinding;

// Lookup list: an editable combo box whose drop-down holds one column (the
// list field) of another source's rows, refilled whenever that source is
// refreshed. Optionally bound to a field of a second source, where its text is
// stored with the record.
class DBCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DBCombo(QWidget* parent = nullptr);

    void setRowSource(DataSource* rows, const QString& listField);
    void bindTo(DataSource* source, const QString& field);
    QStringList entries() const;

private:
    void fill();
    QPointer<DataSource> m_rows;
    QStringListModel* m_items = nullptr;
    QString m_listField;
    quint64 m_filledFrom = 0; // rows version of the last fill
};

} // namespace nupia::db
