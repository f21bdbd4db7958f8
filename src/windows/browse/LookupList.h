#pragma once

#include "db/RowStore.h"
#include "db/bound/DBCombo.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nupia {

namespace db {
class DataSource;
}

// The entries of a lookup list, read from the row source in one pass and kept
// sorted ignoring case, the order in which the owner looks for a value in the
// drop-down. Being sorted lets the completer and exact matches find an entry
// by binary search instead of visiting every entry.
//
// The entries stay in the source's row store, as the engine's UTF-8: a
// million track titles would otherwise be a million strings made at every
// fill. A string is made only for an entry shown or looked at.
class LookupModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Every value of the store's column but NULL is an entry.
    void setEntries(std::shared_ptr<const db::RowStore> rows, int column);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;

    // The sign of QString::compare(a, b, Qt::CaseInsensitive) for the texts of
    // two UTF-8 strings, the order the completer searches in.
    static int compareIgnoringCase(std::string_view a, std::string_view b);
    // Ignoring case, then as QString's operator< for texts equal so.
    static bool lessIgnoringCase(std::string_view a, std::string_view b);

private:
    int rowOf(std::size_t entry) const { return m_order.empty() ? m_first + int(entry) : m_order[entry]; }
    std::string_view entry(std::size_t i) const;
    std::string_view rowText(int row) const;
    std::shared_ptr<const db::RowStore> m_rows;
    int m_column = 0;
    std::size_t m_count = 0;
    int m_first = 0;         // the entries are the rows from here on, as held,
    std::vector<int> m_order; // unless their rows are listed here in order
    std::unordered_map<int, QByteArray> m_shown; // values other than texts, as shown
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
