#include "windows/browse/LookupList.h"

#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"

#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <algorithm>

namespace nupia {

namespace {

QString textOf(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// The code point at p (UTF-8), its length in n; -1 for bytes that are no
// well-formed code point.
char32_t decode(const unsigned char* p, std::size_t left, std::size_t* n)
{
    const unsigned char c = p[0];
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || length > left)
        return char32_t(-1);
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return char32_t(-1);
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    *n = length;
    return cp;
}

} // namespace

// Walks both texts byte by byte while they agree but for the case of ASCII
// letters, which settles almost every pair; at the first other difference it
// compares the two code points folded as QString does. What that cannot
// settle alone (code points outside the BMP, which QString compares as
// surrogates, or two that fold alike) is handed to QString from there on;
// the agreeing part before folds alike in both.
int LookupModel::compareIgnoringCase(std::string_view a, std::string_view b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        if (x[i] < 0x80 && y[i] < 0x80) {
            const int fx = x[i] >= 'A' && x[i] <= 'Z' ? x[i] + 32 : x[i];
            const int fy = y[i] >= 'A' && y[i] <= 'Z' ? y[i] + 32 : y[i];
            if (fx != fy)
                return sign(fx - fy);
            continue;
        }
        std::size_t at = i; // the start of the code point in both, as all before agrees
        while (at > 0 && (x[at] & 0xC0) == 0x80)
            --at;
        std::size_t nx = 0, ny = 0;
        const char32_t cx = decode(x + at, a.size() - at, &nx);
        const char32_t cy = decode(y + at, b.size() - at, &ny);
        if (cx < 0x10000 && cy < 0x10000) {
            const char16_t fx = QChar(char16_t(cx)).toCaseFolded().unicode();
            const char16_t fy = QChar(char16_t(cy)).toCaseFolded().unicode();
            if (fx != fy)
                return fx < fy ? -1 : 1;
        }
        return sign(QString::compare(textOf(a.substr(at)), textOf(b.substr(at)), Qt::CaseInsensitive));
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool LookupModel::lessIgnoringCase(std::string_view a, std::string_view b)
{
    const int c = compareIgnoringCase(a, b);
    if (c != 0)
        return c < 0;
    return a != b && textOf(a) < textOf(b);
}

std::string_view LookupModel::entry(std::size_t i) const
{
    return rowText(rowOf(i));
}

std::string_view LookupModel::rowText(int row) const
{
    std::size_t size = 0;
    if (const char* text = m_rows->text(row, m_column, &size))
        return {text, size};
    const QByteArray& shown = m_shown.at(row);
    return {shown.constData(), std::size_t(shown.size())};
}

void LookupModel::setEntries(std::shared_ptr<const db::RowStore> rows, int column)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_column = column;
    m_shown.clear();
    m_order.clear();
    m_first = 0;
    m_count = 0;
    const int n = m_rows && column >= 0 ? m_rows->size() : 0;
    bool nullsLead = true; // the engine's order puts NULL first
    for (int r = 0; r < n; ++r) {
        std::size_t size = 0;
        if (m_rows->text(r, column, &size)) {
            ++m_count;
            continue;
        }
        const QVariant v = m_rows->value(r, column);
        if (v.isNull()) {
            if (m_count > 0)
                nullsLead = false;
            else
                ++m_first;
        } else {
            m_shown.emplace(r, db::FieldBinding::display(v).toUtf8());
            ++m_count;
        }
    }
    // The engine usually hands the values over in index order already; the
    // check costs one pass, the sort only runs when it is needed.
    bool sorted = nullsLead;
    for (std::size_t i = 1; sorted && i < m_count; ++i)
        sorted = !lessIgnoringCase(entry(i), entry(i - 1));
    if (!sorted) {
        std::vector<int> order;
        order.reserve(m_count);
        for (int r = 0; r < n; ++r) {
            std::size_t size = 0;
            if (m_rows->text(r, column, &size) || m_shown.count(r))
                order.push_back(r);
        }
        std::stable_sort(order.begin(), order.end(),
                         [this](int a, int b) { return lessIgnoringCase(rowText(a), rowText(b)); });
        m_order = std::move(order);
    }
    endResetModel();
}

int LookupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_count);
}

QVariant LookupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= m_count)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return textOf(entry(std::size_t(index.row())));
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
    const QByteArray utf8 = value.toString().toUtf8();
    const std::string_view text(utf8.constData(), std::size_t(utf8.size()));
    std::size_t first = 0, count = m_count;
    while (count > 0) { // the first entry not below the text
        const std::size_t half = count / 2;
        if (compareIgnoringCase(entry(first + half), text) < 0) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    const bool caseSensitive = kind == Qt::MatchExactly || (flags & Qt::MatchCaseSensitive);
    QModelIndexList found;
    for (std::size_t i = first; i < m_count && compareIgnoringCase(entry(i), text) == 0
                                && (hits < 0 || found.size() < hits);
         ++i)
        if (!caseSensitive || entry(i) == text)
            found << index(int(i));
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
    if (m_rows->rowSetSerial() == m_filledFrom)
        return;
    m_filledFrom = m_rows->rowSetSerial();
    const int column = m_rows->fieldIndex(m_listField);
    // A new list must not change what the owner has typed.
    const QString text = currentText();
    const QSignalBlocker block(this);
    m_model->setEntries(column >= 0 ? m_rows->rows() : nullptr, column >= 0 ? m_rows->storeColumn(column) : -1);
    setEditText(text);
}

} // namespace nupia
