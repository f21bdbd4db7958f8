#include "windows/library/CD_LIBRARY.h"

#include "covers/CoverStore.h"
#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/browse/AlbumGrids.h"
#include "windows/library/CoverByHand.h"
#include "windows/library/CoverView.h"
#include "windows/library/FindBox.h"
#include "windows/library/LibraryAlbums.h"
#include "windows/library/OffThread.h"
#include "windows/library/Thumbnails.h"
#include "windows/library/TileDelegate.h"
#include "windows/registration/CD_WRITE.h"

#include <QComboBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace nupia {

using library::LibraryAlbums;
using library::Order;

namespace {

const QSize TileImage(144, 144);
const QSize Grid(168, 214);
// Covers read ahead of the scroll: this many screens above and below.
constexpr int MarginScreens = 1;

struct OrderEntry {
    const char* caption;
    Order order;
};
const OrderEntry Orders[] = {
    {"タイトル", Order::Title}, {"アーティスト名", Order::Reading}, {"ジャンル", Order::Genre},
    {"購入日", Order::Bought},  {"よく聴いた順", Order::MostListened},
};

const char* const FactCaptions[] = {"タイトル", "アーティスト名", "ｱｰﾃｨｽﾄﾒｲ", "ジャンル", "レーベル",
                                    "収録メディア", "購入日", "視聴回数", "ジャケット"};

} // namespace

CD_LIBRARY::CD_LIBRARY() : Form(QStringLiteral("CD_LIBRARY"), nullptr)
{
    setWindowTitle(QStringLiteral("ライブラリ"));
    setWindowFlags(NoMaximize);
    setClientTwips(15480, 10200);

    Label1 = label("Label1", QStringLiteral("検索（&F）"), 120, 150, 900, 300);
    Text1 = textBox("Text1", QStringLiteral("検索"), 1020, 120, 4500, 330);
    Label1->setBuddy(Text1);
    Label4 = label("Label4", QString(), 9480, 150, 5880, 300);
    Label4->setAccessibleName(QStringLiteral("検索の状態"));
    Label2 = label("Label2", QStringLiteral("並べ替え（&S）"), 5760, 150, 1200, 300);
    Combo1 = place(new QComboBox(this), "Combo1", 6960, 120, 2400, 330);
    Combo1->setAccessibleName(QStringLiteral("並べ替え"));
    Label2->setBuddy(Combo1);
    for (const OrderEntry& o : Orders)
        Combo1->addItem(QString::fromUtf8(o.caption));

    // Four tiles a line beside the scroll bar.
    List1 = place(new QListView(this), "List1", 120, 540, 10680, 9540);
    List1->setAccessibleName(QStringLiteral("アルバム"));
    // Tiles in lines that wrap, laid out as a list's rows are: the icon mode
    // keeps a placement tree of every item, rebuilt at each key of the find box.
    List1->setViewMode(QListView::ListMode);
    List1->setFlow(QListView::LeftToRight);
    List1->setMovement(QListView::Static);
    List1->setResizeMode(QListView::Adjust);
    List1->setUniformItemSizes(true);
    List1->setGridSize(Grid);
    List1->setWrapping(true);
    List1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    List1->verticalScrollBar()->setSingleStep(Grid.height() / 4);
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List1->setDragEnabled(false);

    Image1 = place(new library::CoverView(this), "Image1", 10920, 540, 4440, 4440);
    Image1->setAccessibleName(QStringLiteral("ジャケット"));
    Command1 = button("Command1", QStringLiteral("画像を選ぶ..."), 10920, 5040, 1440, 360);
    Command2 = button("Command2", QStringLiteral("貼り付け"), 12420, 5040, 1320, 360);
    Command3 = button("Command3", QStringLiteral("ジャケットを外す"), 13800, 5040, 1560, 360);
    Label3 = label("Label3", QString(), 10920, 5460, 4440, 300);
    Label3->setAccessibleName(QStringLiteral("状態"));
    for (int i = 0; i < int(Facts.size()); ++i) {
        const QString caption = QString::fromUtf8(FactCaptions[i]);
        const int top = 5880 + i * 420;
        label(QStringLiteral("Caption%1").arg(i).toLatin1().constData(), caption, 10920, top, 1380, 300);
        Facts[size_t(i)] = label(QStringLiteral("Fact%1").arg(i).toLatin1().constData(), QString(), 12360, top, 3000, 300);
        Facts[size_t(i)]->setAccessibleName(caption);
        Facts[size_t(i)]->setTextFormat(Qt::PlainText);
    }

    setTabOrder(Text1, Combo1);
    setTabOrder(Combo1, List1);
    setTabOrder(List1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);

    m_albums = new LibraryAlbums(this);
    connect(Combo1, &QComboBox::currentIndexChanged, this, &CD_LIBRARY::Combo1_Change);
    connect(List1, &QAbstractItemView::activated, this, &CD_LIBRARY::List1_Activated);
    connect(List1->verticalScrollBar(), &QScrollBar::valueChanged, this, &CD_LIBRARY::requestVisible);

    m_covers = new library::CoverByHand(this, [this] { return connection(); });
    connect(Command1, &QPushButton::clicked, this, [this] { m_covers->chooseFile(selectedAlbum()); });
    connect(Command2, &QPushButton::clicked, this, [this] { m_covers->paste(selectedAlbum()); });
    connect(Command3, &QPushButton::clicked, this, [this] { m_covers->remove(selectedAlbum()); });
    connect(Image1, &library::CoverView::dropped, this,
            [this](const library::DroppedCover& c) { m_covers->drop(selectedAlbum(), c); });
    connect(m_covers, &library::CoverByHand::busyChanged, this, &CD_LIBRARY::setBusy);
    connect(m_covers, &library::CoverByHand::changed, this, &CD_LIBRARY::coverChanged);

    m_find = new library::FindBox(Text1, Label4, m_albums, [this] { return connection(); }, this);
    connect(m_find, &library::FindBox::narrowed, this, &CD_LIBRARY::narrowed);
}

CD_LIBRARY::~CD_LIBRARY() = default;

void CD_LIBRARY::load()
{
    placeOnScreenTwips(600, 300);
    m_thumbs = new library::Thumbnails(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS, TileImage, ThumbnailBudget, this);
    List1->setItemDelegate(new library::TileDelegate(m_thumbs, Grid, List1));
    List1->setModel(m_albums);
    connect(List1->selectionModel(), &QItemSelectionModel::currentChanged, this, &CD_LIBRARY::List1_CurrentChanged);
    connect(m_thumbs, &library::Thumbnails::arrived, List1->viewport(), qOverload<>(&QWidget::update));
    readAlbums();
    if (m_albums->rowCount() > 0)
        List1->setCurrentIndex(m_albums->index(0));
    else
        showFacts(0);
    Text1->setFocus();
    // The find index's build takes the second core once the first covers
    // are in (or after a moment when none come), not while they are read.
    if (m_db) {
        auto startFind = [this] {
            if (!std::exchange(m_findStarted, true))
                m_find->start(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
        };
        connect(m_thumbs, &library::Thumbnails::arrived, this, startFind, Qt::SingleShotConnection);
        QTimer::singleShot(300, this, startFind);
    }
}

// Reads the albums again only when the file changed since the last read
// (another program, or a window of this one on the shared connection).
void CD_LIBRARY::readAlbums()
{
    try {
        connection();
        const QString stamp = m_db->scalar(QStringLiteral("PRAGMA data_version")).toString() + QLatin1Char('/')
            + m_db->scalar(QStringLiteral("SELECT total_changes()")).toString();
        if (stamp == m_readStamp)
            return;
        const qint64 keep = selectedAlbum();
        m_albums->read(*m_db);
        m_readStamp = stamp;
        selectAlbum(keep);
    } catch (const db::DbError& e) {
        msg::readFailed(this, e);
    }
    QTimer::singleShot(0, this, &CD_LIBRARY::requestVisible);
}

std::shared_ptr<db::Database> CD_LIBRARY::connection()
{
    if (!m_db)
        m_db = db::ConnectionPool::acquire(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
    return m_db;
}

// Back from another window, which may have saved albums or tracks.
void CD_LIBRARY::activated()
{
    readAlbums();
    m_find->refresh();
}

// A new list keeps the album the owner stood on when it is still there.
void CD_LIBRARY::narrowed()
{
    selectAlbum(m_selected);
    requestVisible();
}

void CD_LIBRARY::unload()
{
    // The album window opened from here closes with it, as with the search windows.
    if (m_handedOver)
        AlbumSearch::closeWith({"CD_KYOKU", "CD_WRITE"});
    m_db.reset();
}

qint64 CD_LIBRARY::selectedAlbum() const
{
    return m_albums->idAt(List1->currentIndex().row());
}

void CD_LIBRARY::selectAlbum(qint64 id)
{
    const int row = id > 0 ? m_albums->rowOf(id) : -1;
    if (row >= 0)
        List1->setCurrentIndex(m_albums->index(row));
    else if (m_albums->rowCount() > 0)
        List1->setCurrentIndex(m_albums->index(0));
    else
        showFacts(0);
    if (List1->currentIndex().isValid())
        List1->scrollTo(List1->currentIndex());
}

void CD_LIBRARY::Combo1_Change()
{
    const int i = Combo1->currentIndex();
    if (i < 0 || i >= int(std::size(Orders)))
        return;
    const qint64 keep = selectedAlbum();
    m_albums->setOrder(Orders[i].order);
    selectAlbum(keep);
    requestVisible();
}

void CD_LIBRARY::List1_CurrentChanged()
{
    const qint64 id = selectedAlbum();
    if (id > 0)
        m_selected = id;
    showFacts(id);
}

// The same hand-over as the search windows': SEL_ID, then the album window.
// The album window reads SEL_ID once, when it loads: one that shows another
// album closes first (storing its edits), so that it opens with this one.
void CD_LIBRARY::List1_Activated()
{
    const qint64 id = selectedAlbum();
    if (id <= 0)
        return;
    if (Form::instance<CD_WRITE>() && ZEBOKAMA::SEL_ID != id)
        Form::unload(QStringLiteral("CD_WRITE"));
    if (Form::instance<CD_WRITE>())
        return void(Form::show<CD_WRITE>(State::Normal)); // it would not close: it stays as it is
    ZEBOKAMA::SEL_ID = id;
    m_handedOver = true;
    Form::show<CD_WRITE>(State::Normal);
}

void CD_LIBRARY::showFacts(qint64 id)
{
    const library::AlbumRow* a = m_albums->album(id);
    for (QLabel* f : Facts)
        f->clear();
    if (!a || !m_db) {
        Image1->showText(QString());
        return;
    }
    QString label, media;
    try {
        db::Statement st(m_db->handle(),
                         QStringLiteral("SELECT レーベル, 収録メディア FROM 音楽コレクション WHERE アルバムID = ?"));
        st.bind(1, id);
        if (st.step()) {
            label = st.value(0).toString();
            media = st.value(1).toString();
        }
    } catch (const db::DbError&) {
        // The facts of the grid's own read still show.
    }
    const QString values[] = {a->title, a->artist, a->kana,  a->genre, label,
                              media,    a->bought, QString::number(a->listens)};
    for (int i = 0; i < int(std::size(values)); ++i)
        Facts[size_t(i)]->setText(values[i]);
    showLargeCover(id);
}

// The cover's blob is read here (one row); its decode, up to 1200 px, runs
// off this thread. The thumbnail stands in meanwhile.
void CD_LIBRARY::showLargeCover(qint64 id)
{
    std::optional<covers::StoredCover> c;
    try {
        if (library::CoverByHand::attach(*connection(), false))
            c = covers::cover(*m_db, id);
    } catch (const db::DbError&) {
        // Shown as an album without a cover; the grid's read said what failed.
    }
    m_coverShown = id;
    Command3->setEnabled(c.has_value() && !m_covers->busy());
    if (!c) {
        Facts[8]->setText(QStringLiteral("なし"));
        Image1->showCover({});
        return;
    }
    Facts[8]->setText(c->origin);
    if (const QImage* thumb = m_thumbs ? m_thumbs->image(id) : nullptr)
        Image1->showCover(*thumb);
    else
        Image1->showText(QStringLiteral("読み込み中…"));
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        if (m_coverShown == id)
            Image1->showCover(watcher->result());
    });
    const QByteArray blob = c->image;
    watcher->setFuture(library::offThread<QImage>([blob] { return QImage::fromData(blob); }));
}

void CD_LIBRARY::coverChanged(qint64 id)
{
    m_thumbs->forget(id);
    requestVisible();
    if (id == selectedAlbum())
        showFacts(id);
    m_find->refresh();
}

// The albums in view and a screen above and below, those in view first.
void CD_LIBRARY::requestVisible()
{
    if (!m_thumbs || m_albums->rowCount() == 0)
        return;
    const QRect view = List1->viewport()->rect();
    const int perLine = std::max(1, view.width() / Grid.width());
    const int lines = view.height() / Grid.height() + 2;
    QModelIndex first;
    for (int y : {Grid.height() / 2, 1, Grid.height()}) {
        first = List1->indexAt(QPoint(Grid.width() / 2, y));
        if (first.isValid())
            break;
    }
    const int top = first.isValid() ? std::max(0, first.row() - perLine) : 0;
    const int rows = m_albums->rowCount();
    QList<qint64> ids;
    auto addRange = [&](int from, int to) {
        for (int r = std::max(0, from); r < std::min(rows, to); ++r)
            ids.append(m_albums->idAt(r));
    };
    addRange(top, top + perLine * lines);
    addRange(top + perLine * lines, top + perLine * lines * (1 + MarginScreens));
    addRange(top - perLine * lines * MarginScreens, top);
    m_thumbs->want(ids);
}

// While a picture is prepared: no second one, and the owner sees why.
void CD_LIBRARY::setBusy(bool busy)
{
    Label3->setText(busy ? QStringLiteral("画像を準備しています…") : QString());
    for (QPushButton* b : {Command1, Command2})
        b->setEnabled(!busy);
    Command3->setEnabled(!busy && Facts[8]->text() != QStringLiteral("なし"));
    Image1->setAcceptDrops(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

} // namespace nupia
