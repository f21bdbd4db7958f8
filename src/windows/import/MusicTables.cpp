/*
 * Shows a music folder's plan on two extra tabs: its albums, with a tick and a tag-encoding choice
 * for each, and the files refused with their reasons. MusicAlbumsModel holds the plan's rows and
 * decodes cover thumbnails on one pool thread only when a view asks for them. A tick or an
 * encoding choice goes through the model's callbacks into MusicTables, which remembers it by the
 * album's key (its folder plus its place among that folder's albums) and emits changed. addTo
 * turns those remembered choices into options for the next plan. show reports whether a new plan's
 * rows still disagree with them.
 */
#include "windows/import/MusicTables.h"

#include "import/music/Covers.h"
#include "import/music/MusicFolder.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <functional>

namespace nupia {

namespace music = import::music;
using import::MusicRow;
using music::TagEncoding;

namespace {

// The albums table's columns in order; Columns is their count, not a column.
enum Column { Tick, Status, Title, Artist, Tracks, Folder, Encoding, Cover, Columns };

constexpr int ThumbSide = 26; // pixels: rows stay low enough for 15 albums on the page, and a cover is still known

// Values the proxy sorts by; data gives plain numbers for ticks, status and tracks.
constexpr int SortRole = Qt::UserRole;
constexpr int ReadingsRole = Qt::UserRole + 1; // the two readings of an album, for its choice

// Any status other than the three named is shown as ambiguous and left as it is.
QString statusText(MusicRow::Status s)
{
    switch (s) {
    case MusicRow::New:
        return QStringLiteral("新しく登録");
    case MusicRow::Filled:
        return QStringLiteral("収録曲を追加");
    case MusicRow::Present:
        return QStringLiteral("登録済み（そのまま）");
    default:
        return QStringLiteral("あいまい（そのまま）");
    }
}

// Only albums to be newly added or given more tracks can be ticked; the others are not written.
bool tickable(const MusicRow& r)
{
    return r.status == MusicRow::New || r.status == MusicRow::Filled;
}

QString sampleOf(const MusicRow& r, TagEncoding e)
{
    // Any encoding other than Shift_JIS shows the Latin-1 sample.
    return e == TagEncoding::ShiftJis ? r.sampleShiftJis : r.sampleLatin1;
}

// "Shift_JIS: 〈sample〉": a reading as the owner judges it.
QString readingText(const MusicRow& r, TagEncoding e)
{
    return music::encodingName(e) + QStringLiteral(": ") + sampleOf(r, e);
}

// A choosable encoding shows its name and sample. Otherwise Unicode shows nothing and any other
// encoding shows its name alone.
QString encodingText(const MusicRow& r)
{
    const auto e = TagEncoding(r.encoding);
    if (r.encodingChosen)
        return readingText(r, e);
    return e == TagEncoding::Unicode ? QString() : music::encodingName(e);
}

// The choice between the two readings of an album, opened on its cell.
class EncodingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The two items carry Latin-1 and Shift_JIS as ints, the same values the model's EditRole
    // gives and setData takes.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("MusicEncodingEditor"));
        combo->setAccessibleName(QStringLiteral("このアルバムの文字コード"));
        const QStringList readings = index.data(ReadingsRole).toStringList();
        combo->addItem(readings.value(0), int(TagEncoding::Latin1));
        combo->addItem(readings.value(1), int(TagEncoding::ShiftJis));
        // The choice takes effect as soon as it is made.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            auto* self = const_cast<EncodingDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // EditRole of the encoding column is the row's encoding, so the combo opens on the current
        // choice.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole)));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentData(), Qt::EditRole);
    }
};

} // namespace

// Every album of the plan, one row each; ticks and encodings are handed to
// the pages' owner, which plans again.
class MusicAlbumsModel : public QAbstractTableModel {
public:
    // Both are called without a check on every accepted change, so they must be set before a view
    // can edit; MusicTables sets them in its constructor. They get the source model's row.
    std::function<void(qsizetype, bool)> onTick;
    std::function<void(qsizetype, int)> onEncoding;

    explicit MusicAlbumsModel(QObject* parent) : QAbstractTableModel(parent)
    {
        m_pool.setMaxThreadCount(1); // the folder read and the plan use the cores; a thumbnail can wait
    }
    ~MusicAlbumsModel() override
    {
        // A thumbnail decoded after this would be handed to no one.
        m_pool.clear();
        m_pool.waitForDone();
    }

    // The same folder planned again keeps the rows where they are (and the
    // view its sort, selection and scrolling).
    void setRows(const std::vector<MusicRow>& rows)
    {
        // Same size means the same albums planned again, so the model sends a change in place of a
        // reset. For example, 12 rows planned to 12 repaint all 12×8 cells; 12 to 13, or any
        // change from empty, is a reset that drops sort and selection.
        if (!m_rows.empty() && rows.size() == m_rows.size()) {
            m_rows = rows;
            emit dataChanged(index(0, 0), index(rowCount() - 1, Columns - 1));
            return;
        }
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const std::vector<MusicRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Columns; }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const QStringList names{QStringLiteral("取り込む"), QStringLiteral("状態"), QStringLiteral("タイトル"),
                                       QStringLiteral("アーティスト名"), QStringLiteral("収録曲数"), QStringLiteral("フォルダー"),
                                       QStringLiteral("文字コード"), QStringLiteral("ジャケット")};
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return names.value(section);
        return QAbstractTableModel::headerData(section, o, role);
    }

    // Only tickable rows get a checkbox, and only rows with a choosable encoding can open the
    // delegate.
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(i);
        if (!i.isValid())
            return f;
        const MusicRow& r = m_rows[size_t(i.row())];
        if (i.column() == Tick && tickable(r))
            f |= Qt::ItemIsUserCheckable;
        if (i.column() == Encoding && r.encodingChosen)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid())
            return {};
        const MusicRow& r = m_rows[size_t(i.row())];
        switch (role) {
        case Qt::CheckStateRole:
            if (i.column() == Tick && tickable(r))
                return int(r.ticked ? Qt::Checked : Qt::Unchecked);
            return {};
        case Qt::DisplayRole:
            return display(r, i.column());
        case Qt::DecorationRole:
            return i.column() == Cover ? thumbnail(r) : QVariant();
        case Qt::EditRole:
            // The encoding column edits the encoding number; other columns give their shown value.
            return i.column() == Encoding ? QVariant(r.encoding) : display(r, i.column());
        case Qt::ToolTipRole:
            if (i.column() == Encoding && r.encodingChosen)
                return QStringLiteral("%1\n%2\nダブルクリックで読み方を選べます。")
                    .arg(readingText(r, TagEncoding::Latin1), readingText(r, TagEncoding::ShiftJis));
            return i.column() == Folder || i.column() == Cover ? display(r, i.column()) : QVariant();
        case Qt::TextAlignmentRole:
            return i.column() == Tracks ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
        // Ticks sort as ticked 2, unticked 1, not tickable 0; status by its enum value; tracks as
        // a number; everything else by its shown text.
        case SortRole:
            switch (i.column()) {
            case Tick:
                return tickable(r) ? (r.ticked ? 2 : 1) : 0;
            case Status:
                return int(r.status);
            case Tracks:
                return r.tracks;
            default:
                return display(r, i.column());
            }
        case ReadingsRole:
            return QStringList{readingText(r, TagEncoding::Latin1), readingText(r, TagEncoding::ShiftJis)};
        default:
            return {};
        }
    }

    // Both edits notify the owner only on a real change: a tick on a tickable row, or an encoding
    // that differs from the row's current one.
    bool setData(const QModelIndex& i, const QVariant& value, int role) override
    {
        if (!i.isValid())
            return false;
        MusicRow& r = m_rows[size_t(i.row())];
        if (role == Qt::CheckStateRole && i.column() == Tick && tickable(r)) {
            r.ticked = value.toInt() == Qt::Checked;
            emit dataChanged(i, i);
            onTick(i.row(), r.ticked);
            return true;
        }
        if (role == Qt::EditRole && i.column() == Encoding && r.encodingChosen && value.toInt() != r.encoding) {
            r.encoding = value.toInt();
            emit dataChanged(i, i);
            onEncoding(i.row(), r.encoding);
            return true;
        }
        return false;
    }

private:
    static QVariant display(const MusicRow& r, int column)
    {
        switch (column) {
        case Status:
            return statusText(r.status);
        case Title:
            return r.title;
        case Artist:
            return r.artist;
        case Tracks:
            return r.tracks;
        case Folder:
            return QDir::toNativeSeparators(r.folder);
        case Encoding:
            return encodingText(r);
        case Cover:
            return r.coverOrigin;
        default:
            return {};
        }
    }

    // The prefix keeps an embedded picture and a file picture with the same path apart.
    static QString thumbKey(const MusicRow& r) { return (r.coverEmbedded ? u'e' : u'f') + r.coverPath; }

    // The row's thumbnail once decoded; the first ask starts its decoding
    // off the UI thread, so only the rows shown are ever decoded.
    QVariant thumbnail(const MusicRow& r) const
    {
        // A cached null pixmap means decoding failed, so the row shows no icon and decoding is not
        // tried again.
        if (r.coverPath.isEmpty())
            return {};
        const QString key = thumbKey(r);
        if (const auto it = m_thumbs.constFind(key); it != m_thumbs.cend())
            return it->isNull() ? QVariant() : QVariant(*it);
        // A key already being decoded is not queued twice, even though views ask again for every
        // repaint.
        if (m_pending.contains(key))
            return {};
        m_pending.insert(key);
        // data is const, but the task must reach the model to post its result back.
        auto* self = const_cast<MusicAlbumsModel*>(this);
        const music::CoverChoice choice{r.coverPath, r.coverEmbedded, r.coverOrigin};
        m_pool.start([self, key, choice] {
            const QImage thumb = music::coverThumbnail(choice, ThumbSide);
            QMetaObject::invokeMethod(self, [self, key, thumb] { self->thumbnailRead(key, thumb); }, Qt::QueuedConnection);
        });
        return {};
    }

    // On the screen's thread. Every row sharing this picture is repainted, since several albums
    // can point to one cover.
    void thumbnailRead(const QString& key, const QImage& thumb)
    {
        m_pending.remove(key);
        m_thumbs.insert(key, thumb.isNull() ? QPixmap() : QPixmap::fromImage(thumb));
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (!m_rows[i].coverPath.isEmpty() && thumbKey(m_rows[i]) == key)
                emit dataChanged(index(int(i), Cover), index(int(i), Cover), {Qt::DecorationRole});
    }

    std::vector<MusicRow> m_rows;
    // Kept by where the picture is, so that a plan made again keeps them.
    mutable QHash<QString, QPixmap> m_thumbs;
    mutable QSet<QString> m_pending;
    mutable QThreadPool m_pool;
};

namespace {

// The plain view used for both pages. Rows are selected whole and sit one text line plus padding
// tall.
QTableView* table(QWidget* page, const char* name, const QString& accessibleName)
{
    auto* view = new QTableView(page);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(accessibleName);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QPushButton* pageButton(QWidget* page, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, page);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}

} // namespace

// Both pages are children of tabs, built hidden, and added to the tab bar only by show.
MusicTables::MusicTables(QTabWidget* tabs)
    : QObject(tabs), m_tabs(tabs), m_albums(new MusicAlbumsModel(this)), m_refused(new QStandardItemModel(0, 2, this))
{
    AlbumsPage = new QWidget(tabs);
    AlbumsPage->setObjectName(QStringLiteral("MusicAlbumsPage"));
    AlbumsPage->setAccessibleName(QStringLiteral("アルバム"));
    AlbumsTable = table(AlbumsPage, "MusicAlbumsTable", QStringLiteral("読んだアルバム"));
    // The proxy sorts by SortRole and compares text with the locale's rules.
    auto* sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(m_albums);
    sorted->setSortRole(SortRole);
    sorted->setSortLocaleAware(true);
    AlbumsTable->setModel(sorted);
    AlbumsTable->setItemDelegateForColumn(Encoding, new EncodingDelegate(AlbumsTable));
    AlbumsTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                 | QAbstractItemView::EditKeyPressed);
    // No column is sorted at first, so rows keep the plan's order until a header is clicked.
    AlbumsTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // the folder's order first
    AlbumsTable->setSortingEnabled(true);
    // The cover column has no width here, since it is last and stretches.
    const std::initializer_list<std::pair<Column, int>> widths{{Tick, 60},   {Status, 130}, {Title, 180},
                                                               {Artist, 140}, {Tracks, 60},  {Folder, 160},
                                                               {Encoding, 120}};
    AlbumsTable->setIconSize({ThumbSide, ThumbSide});
    // Rows are as tall as the thumbnail or a text line, whichever is more: with a 16-pixel font
    // the height is max(30, 22), which gives 30.
    AlbumsTable->verticalHeader()->setDefaultSectionSize(qMax(ThumbSide + 4, AlbumsTable->fontMetrics().height() + 6));
    for (auto [column, width] : widths)
        AlbumsTable->setColumnWidth(column, width);
    SelectAll = pageButton(AlbumsPage, "MusicSelectAll", QStringLiteral("すべて選ぶ"));
    SelectNone = pageButton(AlbumsPage, "MusicSelectNone", QStringLiteral("すべて外す"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SelectAll);
    buttons->addWidget(SelectNone);
    buttons->addStretch();
    auto* albums = new QVBoxLayout(AlbumsPage);
    albums->addLayout(buttons);
    albums->addWidget(AlbumsTable);

    RefusedPage = new QWidget(tabs);
    RefusedPage->setObjectName(QStringLiteral("MusicRefusedPage"));
    RefusedPage->setAccessibleName(QStringLiteral("取り込めないファイル"));
    RefusedLabel = new QLabel(RefusedPage);
    RefusedLabel->setObjectName(QStringLiteral("MusicRefusedLabel"));
    RefusedLabel->setAccessibleName(QStringLiteral("取り込めないファイルの数"));
    RefusedTable = table(RefusedPage, "MusicRefusedTable", QStringLiteral("取り込めないファイルとその理由"));
    RefusedTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_refused->setHorizontalHeaderLabels({QStringLiteral("ファイル"), QStringLiteral("理由")});
    RefusedTable->setModel(m_refused);
    RefusedTable->setColumnWidth(0, 360);
    auto* refused = new QVBoxLayout(RefusedPage);
    refused->addWidget(RefusedLabel);
    refused->addWidget(RefusedTable);
    AlbumsPage->hide();
    RefusedPage->hide();

    m_albums->onTick = [this](qsizetype row, bool on) { ticked(row, on); };
    m_albums->onEncoding = [this](qsizetype row, int e) { encodingChosen(row, e); };
    connect(SelectAll, &QPushButton::clicked, this, [this] { tickAll(true); });
    connect(SelectNone, &QPushButton::clicked, this, [this] { tickAll(false); });
}

MusicTables::~MusicTables() = default;

// Returns true when the new plan's rows disagree with the owner's remembered choices. That happens
// when a tickable row is ticked while its key is left out, or unticked while it is not, or when a
// chosen encoding differs from the one remembered.
bool MusicTables::show(const import::Preview& preview)
{
    const std::vector<MusicRow>& rows = preview.musicAlbums;
    m_albums->setRows(rows);
    // An album is known by its folder (or CUE sheet) and its place among
    // the albums read from there.
    m_keys.clear();
    // Counts rows per folder, so two albums read from one CUE sheet get keys ending in 0 and 1;
    // m_keys follows the rows' order.
    QHash<QString, int> seen;
    for (const MusicRow& r : rows)
        m_keys << r.folder + u'\n' + QString::number(seen[r.folder]++);

    // The refused table is rebuilt from scratch; the label shows preview.refused, not the number
    // of rows listed.
    m_refused->removeRows(0, m_refused->rowCount());
    for (const import::Refusal& r : preview.refusals)
        m_refused->appendRow({new QStandardItem(QDir::toNativeSeparators(r.where)), new QStandardItem(r.reason)});
    RefusedLabel->setText(QStringLiteral("取り込めないファイル: %1 件").arg(preview.refused));
    if (m_tabs->indexOf(AlbumsPage) < 0) {
        m_tabs->addTab(AlbumsPage, QStringLiteral("アルバム"));
        m_tabs->addTab(RefusedPage, QStringLiteral("取り込めないファイル"));
    }

    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& key = m_keys[qsizetype(i)];
        if (tickable(rows[i]) && rows[i].ticked == m_leftOut.contains(key))
            return true;
        const auto e = m_encodings.constFind(key);
        if (rows[i].encodingChosen && e != m_encodings.cend() && *e != rows[i].encoding)
            return true;
    }
    return false;
}

// The rows and remembered choices stay; only the pages leave the tab bar.
void MusicTables::hide()
{
    for (QWidget* page : {AlbumsPage, RefusedPage})
        if (const int at = m_tabs->indexOf(page); at >= 0)
            m_tabs->removeTab(at);
}

void MusicTables::setEnabled(bool enabled)
{
    AlbumsPage->setEnabled(enabled);
    RefusedPage->setEnabled(enabled);
}

// Choices are kept by key, so they carry over to a new plan of the same folder. Each is passed on
// with the row's index in that plan.
void MusicTables::addTo(import::Options& options) const
{
    const std::vector<MusicRow>& rows = m_albums->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString& key = m_keys[qsizetype(i)];
        if (m_leftOut.contains(key))
            options.musicLeftOut.insert(rows[i].index);
        if (const auto e = m_encodings.constFind(key); e != m_encodings.cend())
            options.musicEncoding.insert(rows[i].index, *e);
    }
}

// row is the source model's row, so keyOf finds the album even while the view is sorted.
void MusicTables::ticked(qsizetype row, bool on)
{
    if (on)
        m_leftOut.remove(keyOf(row));
    else
        m_leftOut.insert(keyOf(row));
    emit changed();
}

void MusicTables::encodingChosen(qsizetype row, int encoding)
{
    m_encodings.insert(keyOf(row), encoding);
    emit changed();
}

// Changes only the remembered choices for tickable rows, then emits changed once. The boxes show
// the change when the next plan reaches show.
void MusicTables::tickAll(bool on)
{
    const std::vector<MusicRow>& rows = m_albums->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!tickable(rows[i]))
            continue;
        if (on)
            m_leftOut.remove(m_keys[qsizetype(i)]);
        else
            m_leftOut.insert(m_keys[qsizetype(i)]);
    }
    emit changed();
}

} // namespace nupia
