#include "windows/browse/CD_ALLCICYO.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"

#include <QAction>
#include <QHeaderView>
#include <QMenuBar>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

// アルバムID is in both tables, so every text of the window qualifies it.
const QString BaseQuery = QStringLiteral(
    "SELECT 視聴日.アルバムID,日付,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,メモ FROM 視聴日 , 音楽コレクション "
    "WHERE  視聴日.アルバムID = 音楽コレクション.アルバムID ");
// The list is read in the engine's own order and sorted by the source over
// the rows it holds: an ORDER BY would have the engine's sorter hold a second
// copy of a million rows in memory. The keys are the grid's own columns; the
// album's ID is the date's, by the join.
const QStringList FurtherKeys{QStringLiteral("アーティスト名"), QStringLiteral("タイトル"), QStringLiteral("日付")};

} // namespace

CD_ALLCICYO::CD_ALLCICYO() : Form(QStringLiteral("CD_ALLCICYO"))
{
    setWindowTitle(QStringLiteral("全ての視聴日"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    JAN_SORT = MenuBar->addAction(QStringLiteral("ジャンルでソート（&J）"));
    JAN_SORT->setObjectName(QStringLiteral("JAN_SORT"));
    ALL_DATE_HELP = MenuBar->addAction(QStringLiteral("ヘルプ（&H）"));
    ALL_DATE_HELP->setObjectName(QStringLiteral("ALL_DATE_HELP"));
    END_ALL_DATE = MenuBar->addAction(QStringLiteral("終了（&X）"));
    END_ALL_DATE->setObjectName(QStringLiteral("END_ALL_DATE"));
    setMenuBar(MenuBar);
    resize(twipsToX(8016), twipsToY(4848) + MenuBar->height());

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    // Dates are entered day by day across albums: the engine's join would seek
    // an album for each of a million dates. Each table is read once instead,
    // each album's texts held once, and a sort orders the rows held.
    Data1->setJoinedByKey(QStringLiteral("アルバムID"));
    // A million dates are held once, not twice, when the file changed and a
    // sort reads them again.
    Data1->setReleaseBeforeRead(true);
    Data1->setRecordSource(QStringLiteral("視聴日"));

    DBGrid1 = new db::DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    QList<db::GridColumn> columns;
    for (const char* field : {"アルバムID", "日付", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "メモ"})
        columns.append({QString::fromUtf8(field), QString::fromUtf8(field), {}});
    columns[1].format = QStringLiteral("Long Date");
    DBGrid1->setDataSource(Data1, columns);
    DBGrid1->setAllowAddNew(false);
    DBGrid1->setAllowDelete(false);
    fitGrid();

    connect(JAN_SORT, &QAction::triggered, this, &CD_ALLCICYO::sortByGenre);
    connect(ALL_DATE_HELP, &QAction::triggered, this, &Form::pressHelpKey);
    connect(END_ALL_DATE, &QAction::triggered, this, &QWidget::close);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &CD_ALLCICYO::sortBy);
}

void CD_ALLCICYO::load()
{
    useCollection({Data1});
    placeOnScreenTwips(100, 100);
    orderBy({QStringLiteral("アルバムID"), QStringLiteral("日付")});
}

// The ordering keys are fixed texts and the grid's own column names only.
void CD_ALLCICYO::orderBy(const QStringList& keys)
{
    const QString shown = Data1->count() > 0 ? Data1->recordSource() : QString();
    const QStringList shownOrder = m_order;
    Data1->setRecordSource(BaseQuery);
    Data1->setOrder(keys);
    try {
        Data1->refresh();
        m_order = keys;
    } catch (const DbError&) {
        // The rows shown were let go for the read that failed: the owner gets
        // the list in its former order again rather than an empty grid.
        if (!shown.isEmpty()) {
            Data1->setRecordSource(shown);
            Data1->setOrder(shownOrder);
            try {
                Data1->refresh();
            } catch (const DbError&) {
            }
        }
        return;
    }
    // The engine stores no edit of a joined row; a grid that took one would
    // hold the owner on that row with an edit that can never be stored.
    DBGrid1->setAllowUpdate(Data1->isUpdatable());
}

void CD_ALLCICYO::sortByGenre()
{
    orderBy(QStringList{QStringLiteral("ジャンル")} + FurtherKeys);
}

void CD_ALLCICYO::sortBy(int column)
{
    const QString field = DBGrid1->dataField(column);
    if (field.isEmpty())
        return;
    orderBy(QStringList{field} + FurtherKeys);
}

void CD_ALLCICYO::resizeEvent(QResizeEvent* event)
{
    Form::resizeEvent(event);
    if (!(windowState() & Qt::WindowMinimized))
        fitGrid();
}

// The grid covers the whole client area below the menu bar.
void CD_ALLCICYO::fitGrid()
{
    const int top = MenuBar->height();
    MenuBar->setGeometry(0, 0, width(), top);
    DBGrid1->setGeometry(0, top, width(), std::max(height() - top, 0));
}

} // namespace nupia
