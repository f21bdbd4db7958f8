#pragma once

#include "db/bound/DBCombo.h"

#include <QAbstractListModel>
#include <vector>

namespace nupia {

namespace db {
class DataSource;
}

// The entries of a lookup list, read from the row source in one pass and kept
// sorted ignoring case, the order in which the owner looks for a value in the
// drop-down. Being sorted lets the completer and exact matches find an entry
// by binary search instead of visiting every entry.
class LookupModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<QString> entries);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

    static bool lessIgnoringCase(const QString& a, const QString& b);

private:
    std::vector<QString> m_entries;
};

// A lookup list for lists of any length (a million track titles): a list
// model instead of one combo item per entry, and popup completion over it, so
// that what the owner types stays exactly as typed and each key costs a
// binary search.
class LookupList : public db::DBCombo {
    Q_OBJECT
public:
    explicit LookupList(QWidget* parent = nullptr);

    // Fills the list from this field of the source after each of its refreshes.
    void listFrom(db::DataSource* rows, const QString& listField);
    LookupModel* lookupModel() const { return m_model; }

private:
    void fill();
    LookupModel* m_model;
    db::DataSource* m_rows = nullptr;
    QString m_listField;
    quint64 m_filledFrom = 0; // rows version of the last fill
};

} // namespace nupia
