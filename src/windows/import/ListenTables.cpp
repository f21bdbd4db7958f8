/*
 * Shows a listening history's preview on three extra tabs of the import window and lets the owner
 * link the names that found no album. A plan reaches show, which fills three RowsModel tables and
 * adds the pages to the tab widget; a plan of another kind removes them. Choices on the unfound
 * page stay in the model until SaveLinks_Click, and that click and UndoLinks_Click both go through
 * the run's changeLinks, which saves the links and plans again. The album search reads the
 * collection once per preview on a QThread and hands the result back to the screen's thread
 * through a queued call to albumsRead.
 */
#include "windows/import/ListenTables.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "import/TextCsv.h"
#include "state/AppState.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace nupia {

namespace {

// The search's find returns at most this many albums for the list, so a short query never fills it
// with the whole collection.
constexpr qsizetype ResultsShown = 100; // albums the search lists at most

// How a column is shown and aligned: Text as it is and left-aligned, Number with digit grouping,
// Day as an ISO date; the last two are right-aligned.
enum class Kind { Text, Number, Day };

// The rows of one table, its columns a list of (header, kind, value). The
// value is also what the table sorts by: numbers as numbers, days as days.
template <class Row>
class RowsModel : public QAbstractTableModel {
public:
    // One column: its header, how it is shown, and the function that takes the column's value from
    // a row.
    struct Column {
        QString header;
        Kind kind;
        std::function<QVariant(const Row&)> value;
    };
    // The columns are fixed for the model's life; only the rows change.
    RowsModel(QList<Column> columns, QObject* parent) : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

    // A full reset, so views drop their selection; each preview replaces every row this way.
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // No bounds check: callers pass source-model rows, such as those selectedRows gives, never a
    // proxy's rows.
    const Row& at(int row) const { return m_rows[size_t(row)]; }
    Row& edit(int row) { return m_rows[size_t(row)]; }
    // Covers every column of the row, so a changed choice repaints and a sorting proxy can move
    // the row.
    void rowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_columns.size()); }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
            return m_columns[section].header;
        return QAbstractTableModel::headerData(section, o, role);
    }
    // UserRole gives the raw value and is what table() sorts by. DisplayRole formats it: Number
    // 1234567 becomes "1,234,567" in the Japanese locale, and Day turns a day number into
    // yyyy-MM-dd through import::dayDate.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const Column& c = m_columns[index.column()];
        if (role == Qt::TextAlignmentRole)
            return c.kind == Kind::Text ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        // Only display, sort and alignment are answered; any other role gets no value.
        if (role != Qt::DisplayRole && role != Qt::UserRole)
            return {};
        const QVariant v = c.value(at(index.row()));
        if (role == Qt::UserRole)
            return v;
        switch (c.kind) {
        case Kind::Number: return QLocale(QLocale::Japanese).toString(v.toLongLong());
        case Kind::Day: return import::dayDate(v.toInt()).toString(Qt::ISODate);
        case Kind::Text: break;
        }
        return v.toString();
    }

private:
    QList<Column> m_columns;
    std::vector<Row> m_rows;
};

using import::AlbumListens;

// Every name and title shown in these tables is shortened by import::cutForScreen with a limit of
// 200, so a very long tag cannot widen a column. The full text stays in the rows.
QString cut(const QString& s)
{
    return import::cutForScreen(s, 200);
}

// What the owner chose for a name not found, before it is saved.
struct Unfound {
    // The history's counts for the name; its artist and album become the saved link's key.
    AlbumListens listens;
    // False until the owner picks a choice; only chosen rows are saved, and an unchosen row shows
    // an empty 選択 cell.
    bool chosen = false;
    import::Link::Choice choice = import::Link::LeftOut;
    import::LinkTargets::Album album; // ToAlbum
};

// The 選択 cell: empty until chosen, a fixed text for leaving out or a new album, otherwise the
// chosen album as "title / artist".
QString choiceText(const Unfound& u)
{
    if (!u.chosen)
        return QString();
    switch (u.choice) {
    case import::Link::LeftOut: return QStringLiteral("取り込まない");
    case import::Link::NewAlbum: return QStringLiteral("新しいアルバムとして登録");
    case import::Link::ToAlbum: break;
    }
    return cut(u.album.title) + QStringLiteral(" / ") + cut(u.album.artist);
}

// The リンク先 cell of a saved link. A link to an album whose albumGone flag is set shows a
// deleted-album text in place of a title.
QString targetText(const import::Link& l)
{
    switch (l.choice) {
    case import::Link::LeftOut: return QStringLiteral("取り込まない");
    case import::Link::NewAlbum: return QStringLiteral("新しいアルバム");
    case import::Link::ToAlbum: break;
    }
    if (l.albumGone)
        return QStringLiteral("（削除されたアルバム）");
    return cut(l.albumTitle) + QStringLiteral(" / ") + cut(l.albumArtist);
}

// A sorted view of one model: the proxy sorts by UserRole, so numbers and days sort by value and
// not as text. Rows are selected whole and cannot be edited. The proxy is owned by parent.
QTableView* table(const char* name, const QString& accessibleName, QAbstractItemModel* model, QWidget* parent)
{
    auto* proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(model);
    proxy->setSortRole(Qt::UserRole);
    auto* view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setAccessibleName(accessibleName);
    view->setModel(proxy);
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // the plan's order until a header is clicked
    view->setSortingEnabled(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Rows of one line of text as tall as the text needs: a page shows at
    // least fifteen of them.
    view->verticalHeader()->setMinimumSectionSize(1);
    // About one text line plus a little padding; the minimum section size of 1 lets the default go
    // lower than the style's own minimum.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// A page button whose object name is name and whose accessible name is its caption.
QPushButton* pageButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    return b;
}

// The view's selected rows mapped through its proxy to model rows and sorted ascending. Edits use
// these rows, so they reach the right rows even when a header sort has reordered the view.
QList<int> selectedRows(QTableView* view)
{
    const auto* proxy = static_cast<const QSortFilterProxyModel*>(view->model());
    QList<int> rows;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        rows << proxy->mapToSource(i).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// The アルバムごとの視聴日 table: one row per album the history adds days to, with first and last day and
// listens.
class AlbumDatesModel : public RowsModel<AlbumListens> {
public:
    explicit AlbumDatesModel(QObject* parent)
        : RowsModel({{QStringLiteral("アルバム"), Kind::Text, [](const AlbumListens& r) { return cut(r.album); }},
                     {QStringLiteral("アーティスト"), Kind::Text, [](const AlbumListens& r) { return cut(r.artist); }},
                     {QStringLiteral("追加する視聴日"), Kind::Number, [](const AlbumListens& r) { return r.days; }},
                     {QStringLiteral("最初の日"), Kind::Day, [](const AlbumListens& r) { return r.firstDay; }},
                     {QStringLiteral("最後の日"), Kind::Day, [](const AlbumListens& r) { return r.lastDay; }},
                     {QStringLiteral("視聴"), Kind::Number, [](const AlbumListens& r) { return r.listens; }}},
                    parent)
    {
    }
};

// The 見つからないアルバム table: each name the plan could not match, as ambiguous or not found, with the
// owner's pending choice last.
class UnfoundModel : public RowsModel<Unfound> {
public:
    explicit UnfoundModel(QObject* parent)
        : RowsModel({{QStringLiteral("アーティスト"), Kind::Text, [](const Unfound& r) { return cut(r.listens.artist); }},
                     {QStringLiteral("アルバム"), Kind::Text, [](const Unfound& r) { return cut(r.listens.album); }},
                     {QStringLiteral("状態"), Kind::Text,
                      [](const Unfound& r) {
                          return r.listens.status == AlbumListens::Ambiguous ? QStringLiteral("あいまい")
                                                                             : QStringLiteral("見つからない");
                      }},
                     {QStringLiteral("視聴"), Kind::Number, [](const Unfound& r) { return r.listens.listens; }},
                     {QStringLiteral("日数"), Kind::Number, [](const Unfound& r) { return r.listens.days; }},
                     {QStringLiteral("最初の日"), Kind::Day, [](const Unfound& r) { return r.listens.firstDay; }},
                     {QStringLiteral("最後の日"), Kind::Day, [](const Unfound& r) { return r.listens.lastDay; }},
                     {QStringLiteral("選択"), Kind::Text, [](const Unfound& r) { return choiceText(r); }}},
                    parent)
    {
    }
};

// The リンク table: the saved links, with their target and when each was made, shown in local time.
class LinksModel : public RowsModel<import::Link> {
public:
    explicit LinksModel(QObject* parent)
        : RowsModel({{QStringLiteral("アーティスト"), Kind::Text, [](const import::Link& l) { return cut(l.artist); }},
                     {QStringLiteral("アルバム"), Kind::Text, [](const import::Link& l) { return cut(l.album); }},
                     {QStringLiteral("リンク先"), Kind::Text, [](const import::Link& l) { return targetText(l); }},
                     {QStringLiteral("作成日時"), Kind::Text,
                      [](const import::Link& l) { return l.made.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }}},
                    parent)
    {
    }
};

// The three pages are children of tabs but stay hidden and off the tab bar until a history's plan
// reaches show. m_options is called on every change of links, so the run plans with the window's
// options as they are at that moment.
ListenTables::ListenTables(QTabWidget* tabs, import::ImportRun* run, std::function<import::Options()> options)
    : QObject(tabs), m_tabs(tabs), m_run(run), m_options(std::move(options)),
      m_datesPage(new QWidget(tabs)), m_unfoundPage(new QWidget(tabs)), m_linksPage(new QWidget(tabs)),
      m_dates(new AlbumDatesModel(this)), m_unfound(new UnfoundModel(this)), m_links(new LinksModel(this))
{
    m_datesPage->setObjectName(QStringLiteral("AlbumDatesPage"));
    m_unfoundPage->setObjectName(QStringLiteral("UnfoundPage"));
    m_linksPage->setObjectName(QStringLiteral("LinksPage"));
    m_datesPage->setAccessibleName(QStringLiteral("アルバムごとの視聴日"));
    m_unfoundPage->setAccessibleName(QStringLiteral("見つからないアルバム"));
    m_linksPage->setAccessibleName(QStringLiteral("リンク"));
    // Kept hidden so they do not appear on top of the tab widget while they are not tabs.
    for (QWidget* page : {m_datesPage, m_unfoundPage, m_linksPage})
        page->hide();

    m_datesTable = table("AlbumDatesTable", QStringLiteral("アルバムごとの視聴日"), m_dates, m_datesPage);
    (new QVBoxLayout(m_datesPage))->addWidget(m_datesTable);

    // Names not found: the table, the choices for the selected rows, the
    // search for an album of the collection, and the save.
    m_unfoundTable = table("UnfoundTable", QStringLiteral("見つからないアルバム"), m_unfound, m_unfoundPage);
    auto* leaveOut = pageButton("LeaveOutButton", QStringLiteral("取り込まない"), m_unfoundPage);
    auto* newAlbum = pageButton("NewAlbumButton", QStringLiteral("新しいアルバムとして登録"), m_unfoundPage);
    auto* save = pageButton("SaveLinksButton", QStringLiteral("リンクを保存"), m_unfoundPage);
    auto* searchLabel = new QLabel(QStringLiteral("コレクションのアルバムを探す"), m_unfoundPage);
    searchLabel->setObjectName(QStringLiteral("AlbumSearchLabel"));
    searchLabel->setAccessibleName(searchLabel->text());
    m_search = new QLineEdit(m_unfoundPage);
    m_search->setObjectName(QStringLiteral("AlbumSearch"));
    m_search->setAccessibleName(QStringLiteral("コレクションのアルバムを探す（タイトル・アーティスト・読み）"));
    searchLabel->setBuddy(m_search);
    m_results = new QListWidget(m_unfoundPage);
    m_results->setObjectName(QStringLiteral("AlbumResults"));
    m_results->setAccessibleName(QStringLiteral("見つかったアルバム"));
    m_choose = pageButton("ChooseAlbumButton", QStringLiteral("このアルバムにする"), m_unfoundPage);
    auto* unfoundLayout = new QVBoxLayout(m_unfoundPage);
    unfoundLayout->addWidget(m_unfoundTable, 1);
    auto* choices = new QHBoxLayout;
    choices->addWidget(leaveOut);
    choices->addWidget(newAlbum);
    choices->addStretch();
    choices->addWidget(save);
    unfoundLayout->addLayout(choices);
    auto* search = new QHBoxLayout;
    search->addWidget(searchLabel);
    search->addWidget(m_search, 1);
    search->addWidget(m_choose);
    unfoundLayout->addLayout(search);
    // A few albums found are enough to choose from; the names not found
    // take the rest of the page.
    m_results->setMaximumHeight(m_results->fontMetrics().height() * 5 + 8);
    unfoundLayout->addWidget(m_results);

    m_linksTable = table("LinksTable", QStringLiteral("リンク"), m_links, m_linksPage);
    auto* undo = pageButton("UndoLinksButton", QStringLiteral("リンクを取り消す"), m_linksPage);
    auto* linksLayout = new QVBoxLayout(m_linksPage);
    linksLayout->addWidget(m_linksTable);
    auto* undoRow = new QHBoxLayout;
    undoRow->addStretch();
    undoRow->addWidget(undo);
    linksLayout->addLayout(undoRow);

    connect(save, &QPushButton::clicked, this, &ListenTables::SaveLinks_Click);
    connect(undo, &QPushButton::clicked, this, &ListenTables::UndoLinks_Click);
    connect(leaveOut, &QPushButton::clicked, this, &ListenTables::LeaveOut_Click);
    connect(newAlbum, &QPushButton::clicked, this, &ListenTables::NewAlbum_Click);
    connect(m_choose, &QPushButton::clicked, this, &ListenTables::ChooseAlbum_Click);
    // A double click on a found album works like the button: the slot takes no arguments and reads
    // the list's current item.
    connect(m_results, &QListWidget::itemDoubleClicked, this, &ListenTables::ChooseAlbum_Click);
    connect(m_search, &QLineEdit::textChanged, this, &ListenTables::AlbumSearch_Change);
}

// The reader thread's function uses this, so the object must not go before that thread ends.
ListenTables::~ListenTables()
{
    if (m_reader)
        m_reader->wait();
}

// Each preview replaces all three tables. Earlier unsaved choices on the unfound page are dropped,
// because every unfound row starts unchosen.
void ListenTables::show(const import::Plan& plan)
{
    if (plan.kind != import::Kind::Listens) {
        clear();
        return;
    }
    m_dates->setRows(plan.preview.albumDates);
    std::vector<Unfound> unfound;
    unfound.reserve(plan.preview.albumsUnfound.size());
    for (const AlbumListens& a : plan.preview.albumsUnfound) {
        Unfound u;
        u.listens = a;
        unfound.push_back(std::move(u));
    }
    m_unfound->setRows(std::move(unfound));
    m_links->setRows(std::vector<import::Link>(plan.links.cbegin(), plan.links.cend()));
    // The pages are added only once, so later previews keep their tab positions. The current tab
    // is put back afterwards, so adding pages leaves the owner on the page they were viewing.
    const int current = m_tabs->currentIndex();
    if (m_tabs->indexOf(m_datesPage) < 0) {
        for (QWidget* page : {m_datesPage, m_unfoundPage, m_linksPage})
            m_tabs->addTab(page, page->accessibleName());
    }
    m_tabs->setCurrentIndex(current);
    // A search typed before this preview is run again, and with m_readAgain set it starts a new
    // read of the albums.
    m_readAgain = true; // the collection may have changed since
    if (!m_search->text().isEmpty())
        AlbumSearch_Change();
}

// The pages come off the tab bar but are not deleted, so a later history preview can add them
// back.
void ListenTables::clear()
{
    for (QWidget* page : {m_datesPage, m_unfoundPage, m_linksPage})
        if (const int at = m_tabs->indexOf(page); at >= 0)
            m_tabs->removeTab(at);
    m_dates->setRows({});
    m_unfound->setRows({});
    m_links->setRows({});
}

void ListenTables::setEnabled(bool enabled)
{
    for (QWidget* page : {m_datesPage, m_unfoundPage, m_linksPage})
        page->setEnabled(enabled);
}

QList<int> ListenTables::chosenRows() const
{
    return selectedRows(m_unfoundTable);
}

// Marks every selected unfound row to be left out; nothing is saved until SaveLinks_Click.
void ListenTables::LeaveOut_Click()
{
    for (const int r : chosenRows()) {
        m_unfound->edit(r).chosen = true;
        m_unfound->edit(r).choice = import::Link::LeftOut;
        m_unfound->rowChanged(r);
    }
}

void ListenTables::NewAlbum_Click()
{
    for (const int r : chosenRows()) {
        m_unfound->edit(r).chosen = true;
        m_unfound->edit(r).choice = import::Link::NewAlbum;
        m_unfound->rowChanged(r);
    }
}

// Only an item carrying an album id counts. The "reading" line and an error line have none, so
// clicking them does nothing. The one album found applies to every selected unfound row.
void ListenTables::ChooseAlbum_Click()
{
    const QListWidgetItem* item = m_results->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    import::LinkTargets::Album album;
    album.id = item->data(Qt::UserRole).toLongLong();
    album.title = item->data(Qt::UserRole + 1).toString();
    album.artist = item->data(Qt::UserRole + 2).toString();
    for (const int r : chosenRows()) {
        Unfound& u = m_unfound->edit(r);
        u.chosen = true;
        u.choice = import::Link::ToAlbum;
        u.album = album;
        m_unfound->rowChanged(r);
    }
}

// Saves every row with a choice, selected or not. albumId is copied for every choice but is set
// only for rows chosen through ChooseAlbum_Click.
void ListenTables::SaveLinks_Click()
{
    QList<import::Link> save;
    for (int r = 0; r < m_unfound->rowCount(); ++r) {
        const Unfound& u = m_unfound->at(r);
        if (!u.chosen)
            continue;
        import::Link link;
        link.artist = u.listens.artist;
        link.album = u.listens.album;
        link.choice = u.choice;
        link.albumId = u.album.id;
        save << link;
    }
    if (!save.isEmpty())
        changeLinks(save, {});
}

// A link is named by its artist and album pair, the same two fields SaveLinks_Click saves as its
// key.
void ListenTables::UndoLinks_Click()
{
    QList<QPair<QString, QString>> undo;
    for (const int r : selectedRows(m_linksTable))
        undo << qMakePair(m_links->at(r).artist, m_links->at(r).album);
    if (!undo.isEmpty())
        changeLinks({}, undo);
}

// started is emitted only when the run accepts the change; if changeLinks returns false, the
// window hears nothing.
void ListenTables::changeLinks(const QList<import::Link>& save, const QList<QPair<QString, QString>>& undo)
{
    if (m_run->changeLinks(save, undo, m_options()))
        emit started();
}

// The list of albums follows what is typed; the albums are read the first
// time after a preview, off the screen's thread.
void ListenTables::AlbumSearch_Change()
{
    // Text that is empty or only spaces clears the list and reads nothing.
    m_results->clear();
    if (m_search->text().trimmed().isEmpty())
        return;
    // The search reads the albums in place of searching; albumsRead runs this method again when
    // the read ends.
    if (m_readAgain || !m_albums) {
        readAlbums();
        return;
    }
    for (const import::LinkTargets::Album& a : m_albums->find(m_search->text(), ResultsShown)) {
        auto* item = new QListWidgetItem(cut(a.title) + QStringLiteral(" / ") + cut(a.artist), m_results);
        item->setData(Qt::UserRole, a.id);
        item->setData(Qt::UserRole + 1, a.title);
        item->setData(Qt::UserRole + 2, a.artist);
    }
    // The first result is made current, so the choose button works without first clicking the
    // list.
    if (m_results->count() > 0)
        m_results->setCurrentRow(0);
}

void ListenTables::readAlbums()
{
    // This line carries no album id, so ChooseAlbum_Click ignores it. The next search or the end
    // of the read clears it.
    m_results->addItem(QStringLiteral("アルバムを読んでいます…"));
    if (m_reader)
        return; // its end searches again
    // Cleared before the read starts, so a preview shown during the read sets it again and asks
    // for one more read.
    m_readAgain = false;
    // The path and password are copied into the thread's closure, so the worker never reads them
    // while the thread runs.
    const QString path = ZEBOKAMA::DB_NAME, password = ZEBOKAMA::DB_PAS;
    m_reader = QThread::create([this, path, password] {
        std::shared_ptr<const import::LinkTargets> albums;
        QString failure;
        // Database errors and running out of memory become a message and are not thrown out of the
        // thread; the result always goes back to the screen's thread.
        try {
            db::Database file(path, password, {false, true});
            albums = std::make_shared<const import::LinkTargets>(import::LinkTargets::read(file));
        } catch (const db::DbError& e) {
            failure = e.message();
        } catch (const std::bad_alloc&) {
            failure = QStringLiteral("メモリが足りません。");
        }
        // Queued on this object, so albumsRead runs on the screen's thread.
        QMetaObject::invokeMethod(this, [this, albums, failure] { albumsRead(albums, failure); }, Qt::QueuedConnection);
    });
    m_reader->start();
}

// The worker posts this call from inside its own function, so the thread may still be running;
// wait makes deleting it safe.
void ListenTables::albumsRead(std::shared_ptr<const import::LinkTargets> albums, const QString& failure)
{
    m_reader->wait();
    delete m_reader;
    m_reader = nullptr;
    if (!failure.isEmpty()) {
        // A failed read leaves no albums, and the next text typed tries again.
        m_readAgain = true;
        m_results->clear();
        m_results->addItem(QStringLiteral("アルバムを読めません: %1").arg(failure));
        return;
    }
    m_albums = std::move(albums);
    AlbumSearch_Change(); // a preview meanwhile asks for another read
}

} // namespace nupia
