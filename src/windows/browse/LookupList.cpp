#include "windows/browse/LookupList.h"

#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"

#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <algorithm>

namespace nupia {

bool LookupModel::lessIgnoringCase(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

void LookupModel::setEntries(std::vector<QString> entries)
{
    // The engine usually hands the values over in index order already; the
    // check costs one pass, the sort only runs when it is needed.
    if (!std::is_sorted(entries.begin(), entries.end(), lessIgnoringCase))
        std::sort(entries.begin(), entries.end(), lessIgnoringCase);
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int LookupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LookupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_entries.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_entries[std::size_t(index.row())];
    return {};
}

// The combo box looks an edited text up with an exact match when editing ends;
// over a sorted list that is a binary search.
QModelIndexList LookupModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                   Qt::MatchFlags flags) const
{
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    const bool exact = kind == Qt::MatchFixedString || kind == Qt::MatchExactly;
    if (!exact || (role != Qt::DisplayRole && role != Qt::EditRole) || start.row() != 0
        || (flags & Qt::MatchWrap) || (flags & Qt::MatchRecursive))
        return QAbstractListModel::match(start, role, value, hits, flags);
    const QString text = value.toString();
    auto ignoringCase = [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    const auto [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), text, ignoringCase);
    const bool caseSensitive = kind == Qt::MatchExactly || (flags & Qt::MatchCaseSensitive);
    QModelIndexList found;
    for (auto it = first; it != last && (hits < 0 || found.size() < hits); ++it)
        if (!caseSensitive || *it == text)
            found << index(int(it - m_entries.begin()));
    return found;
}

LookupList::LookupList(QWidget* parent) : db::DBCombo(parent), m_model(new LookupModel(this))
{
    setModel(m_model);
    // One row height for all: the drop-down never measures a million rows.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* completer = new QCompleter(m_model, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(12);
    if (auto* list = qobject_cast<QListView*>(completer->popup()))
        list->setUniformItemSizes(true);
    setCompleter(completer);
}

void LookupList::listFrom(db::DataSource* rows, const QString& listField)
{
    m_rows = rows;
    m_listField = listField;
    connect(rows, &db::DataSource::refreshed, this, &LookupList::fill);
}

void LookupList::fill()
{
    // The same set again (a refresh over unchanged tables): nothing to refill.
    if (m_rows->rowsVersion() == m_filledFrom)
        return;
    m_filledFrom = m_rows->rowsVersion();
    const int column = m_rows->fieldIndex(m_listField);
    std::vector<QString> entries;
    entries.reserve(std::size_t(std::max(m_rows->count(), 0)));
    for (int r = 0; column >= 0 && r < m_rows->count(); ++r) {
        const QVariant v = m_rows->value(r, column);
        if (!v.isNull())
            entries.push_back(db::FieldBinding::display(v));
    }
    // A new list must not change what the owner has typed.
    const QString text = currentText();
    const QSignalBlocker block(this);
    m_model->setEntries(std::move(entries));
    setEditText(text);
}

} // namespace nupia
