/*
 * Searches the album collection for albums that hold a track whose title equals the one picked or
 * typed in DBCombo1. Data6 supplies the distinct track titles to that list. AlbumSearch pairs the
 * result grid and Data1 with the selection grid and Data5. search and showAll keep the unordered
 * query and its values in m_listQuery and m_listValues, so that sortBy can repeat the same list
 * with another ordering. Command4 takes the chosen album and shows CD_PRINT. unload passes a fixed
 * list of window names to AlbumSearch::closeWith.
 */
#include "windows/browse/CD_SAKYO.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/browse/AlbumGrids.h"
#include "windows/browse/CD_PRINT.h"
#include "windows/browse/LookupList.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace nupia {

using db::DataSource;
using db::DbError;

CD_SAKYO::CD_SAKYO() : Form(QStringLiteral("CD_SAKYO"))
{
    setWindowTitle(QStringLiteral("曲名検索"));
    setClientTwips(6492, 5892);

    Data6 = new DataSource(this);
    Data6->setObjectName(QStringLiteral("Data6"));
    Data6->setRecordSource(QStringLiteral("収録曲"));
    // The title source only feeds the lookup list and is never written through.
    Data6->setReadOnly(true);
    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("音楽コレクション"));
    Data5 = new DataSource(this);
    Data5->setObjectName(QStringLiteral("Data5"));
    Data5->setRecordSource(QStringLiteral("音楽コレクション"));

    Label3 = label("Label3", QStringLiteral("曲名"), 240, 240, 1212, 252);
    DBCombo1 = place(new LookupList(this), "DBCombo1", 960, 240, 3852, 276);
    DBCombo1->setAccessibleName(Label3->text());
    // LookupList::listFrom ties DBCombo1 to Data6's refreshed signal, so the list is refilled from
    // the 収録曲 field after each Data6 refresh.
    DBCombo1->listFrom(Data6, QStringLiteral("収録曲"));
    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 120, 720, 6252, 3252);
    Command5 = button("Command5", QStringLiteral("全データ表示"), 3840, 4080, 1212, 372);
    Command2 = button("Command2", QStringLiteral("検索開始"), 5160, 4080, 1212, 372);
    Label1 = label("Label1", QStringLiteral("検　索　結　果"), 120, 4200, 1692, 252);
    Label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    DBGrid2 = place(new db::DBGrid(this), "DBGrid2", 120, 4560, 6252, 732);
    m_search = new AlbumSearch(this, DBGrid1, Data1, DBGrid2, Data5);
    Command4 = button("Command4", QStringLiteral("音楽コレクション表示"), 1920, 5400, 1812, 372);
    Command1 = button("Command1", QStringLiteral("ヘルプ"), 3840, 5400, 1212, 372);
    Command3 = button("Command3", QStringLiteral("終了"), 5160, 5400, 1212, 372);

    connect(Command2, &QPushButton::clicked, this, &CD_SAKYO::search);
    connect(Command5, &QPushButton::clicked, this, &CD_SAKYO::showAll);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &CD_SAKYO::sortBy);
    connect(Command4, &QPushButton::clicked, this, &CD_SAKYO::openForDisplay);
    connect(Command1, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);
}

void CD_SAKYO::load()
{
    useCollection({Data1, Data5, Data6});
    placeOnScreenTwips(1000, 100);
    // Clearing these makes a sort before the first search or show-all fall back to the whole
    // table, ordered by the clicked column.
    m_listQuery.clear();
    m_listValues.clear();
    try {
        // The record source is replaced before the refresh, so the refreshed rows that reach
        // DBCombo1 are the distinct titles and not whole track rows.
        Data6->setRecordSource(QStringLiteral("SELECT DISTINCT 収録曲.収録曲 FROM 収録曲 WHERE 0 <= ID "));
        Data6->refresh();
        // The first DbError skips every refresh after it.
        m_search->refresh();
        Data5->refresh();
    } catch (const DbError& e) {
        // No window that looks like an empty collection.
        msg::readFailed(this, e);
        abandonLoad();
    }
    // LookupList::fill puts back the text that was there before the refill, so the field is
    // emptied here to start each load with no title.
    DBCombo1->setEditText(QString());
}

void CD_SAKYO::search()
{
    const QString title = DBCombo1->currentText();
    // An empty title leaves the result list unchanged.
    if (title.isEmpty())
        return;
    // The title goes to the engine as a value, never as SQL.
    m_listQuery = QStringLiteral(
        "SELECT 音楽コレクション.アルバムID,音楽コレクション.タイトル,音楽コレクション.ｱｰﾃｨｽﾄﾒｲ,音楽コレクション.アーティスト名,"
        "音楽コレクション.ジャンル FROM 音楽コレクション INNER JOIN 収録曲 ON 音楽コレクション.アルバムID = 収録曲.アルバムID "
        "WHERE 収録曲.収録曲 = ?");
    m_listValues = {title};
    // The ordering is added only when the query is shown, never stored, so sortBy can add a
    // different one to m_listQuery.
    m_search->show(m_listQuery + QStringLiteral(" Order By 音楽コレクション.アルバムID"), m_listValues);
}

void CD_SAKYO::showAll()
{
    // sortBy later appends " Order By 音楽コレクション." and the field to this stored query.
    m_listQuery = AlbumSearch::AllAlbums;
    m_listValues.clear();
    m_search->show(m_listQuery);
}

// Re-sorts the list last shown; the ordering column comes from the grid's
// own fixed columns only.
void CD_SAKYO::sortBy(int column)
{
    const QString field = m_search->sortField(column);
    if (field.isEmpty())
        return;
    // With no list shown yet, the whole table is listed in the clicked order.
    if (m_listQuery.isEmpty())
        m_search->show(QStringLiteral("Select * From 音楽コレクション Order By ") + field);
    else
        m_search->show(m_listQuery + QStringLiteral(" Order By 音楽コレクション.") + field, m_listValues);
}

void CD_SAKYO::openForDisplay()
{
    // If takeSelected reports false, no album view is shown.
    if (!m_search->takeSelected())
        return;
    Form::show<CD_PRINT>(State::Normal);
}

void CD_SAKYO::unload()
{
    // The names handed to closeWith include CD_TOURO and CD_PRINT, along with the other windows
    // listed.
    AlbumSearch::closeWith({"CD_KYOKU", "CD_WRITE", "CD_PRDAY", "CD_PRKYO", "CD_PRINT", "CD_CICYO", "CD_TOURO"});
}

} // namespace nupia
