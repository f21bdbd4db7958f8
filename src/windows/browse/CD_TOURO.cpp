/*
 * Lets the owner find albums by exact title, artist texts and genre, then open the chosen one for
 * display, change or listening-date entry. All six sources start on the 音楽コレクション table. Data6,
 * Data2, Data3 and Data4 are then pointed at DISTINCT queries that fill the four lookup lists.
 * Data1 and Data5 go with the two grids to AlbumSearch. searchCondition turns the non-empty lookup
 * texts into one parameterized condition that both search and sortBy use. activated refreshes
 * everything again and, on the first activation after each load, empties the four texts.
 */
#include "windows/browse/CD_TOURO.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/browse/AlbumGrids.h"
#include "windows/browse/CD_PRINT.h"
#include "windows/browse/LookupList.h"
#include "windows/listening/CD_CICYO.h"
#include "windows/registration/CD_WRITE.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

// The field name is put into the SQL text itself, not bound as a value. For example,
// lookupQuery("ジャンル") gives "SELECT DISTINCT 音楽コレクション.ジャンル FROM 音楽コレクション WHERE 0 <= アルバムID ".
QString lookupQuery(const char* field)
{
    return QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
        .arg(QString::fromUtf8(field));
}

} // namespace

CD_TOURO::CD_TOURO() : Form(QStringLiteral("CD_TOURO"))
{
    setWindowTitle(QStringLiteral("音楽コレクション表示／音楽コレクション修正 ／視聴日登録"));
    setClientTwips(6504, 6132);

    // Pointers to the members let one loop create Data1 to Data6, each named "Data" plus its
    // position, with i = 0 giving Data1.
    DataSource** sources[] = {&Data1, &Data2, &Data3, &Data4, &Data5, &Data6};
    for (int i = 0; i < 6; ++i) {
        *sources[i] = new DataSource(this);
        (*sources[i])->setObjectName(QStringLiteral("Data%1").arg(i + 1));
        (*sources[i])->setRecordSource(QStringLiteral("音楽コレクション"));
    }

    // Every lookup list sits at left 1440 with height 276. It takes its accessible name from the
    // caption beside it and fills from one field of its own source.
    auto lookup = [this](const char* name, const QString& caption, DataSource* rows, const char* field, int top,
                         int width) {
        auto* list = place(new LookupList(this), name, 1440, top, width, 276);
        list->setAccessibleName(caption);
        list->listFrom(rows, QString::fromUtf8(field));
        return list;
    };
    Label3 = label("Label3", QStringLiteral("タイトル"), 120, 120, 1212, 252);
    // The sources are not paired with the lists in numeric order. Data6 feeds the title list,
    // Data2 ｱｰﾃｨｽﾄﾒｲ, Data3 アーティスト名 and Data4 ジャンル.
    DBCombo1 = lookup("DBCombo1", Label3->text(), Data6, "タイトル", 120, 3852);
    Label4 = label("Label4", QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"), 120, 480, 1212, 252);
    DBCombo4 = lookup("DBCombo4", Label4->text(), Data2, "ｱｰﾃｨｽﾄﾒｲ", 480, 3012);
    Label5 = label("Label5", QStringLiteral("アーティスト名"), 120, 840, 1212, 252);
    DBCombo2 = lookup("DBCombo2", Label5->text(), Data3, "アーティスト名", 840, 3012);
    Label6 = label("Label6", QStringLiteral("ジャンル"), 120, 1200, 1092, 252);
    DBCombo3 = lookup("DBCombo3", Label6->text(), Data4, "ジャンル", 1200, 2052);

    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 120, 1560, 6252, 2652);
    Label1 = label("Label1", QStringLiteral("検　索　結　果"), 120, 4440, 1692, 252);
    Label1->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    Command8 = button("Command8", QStringLiteral("全データ表示"), 2400, 4320, 1332, 372);
    Command2 = button("Command2", QStringLiteral("検索開始"), 3840, 4320, 1332, 372);
    Command6 = button("Command6", QStringLiteral("ヘルプ"), 5280, 4320, 1092, 372);
    DBGrid2 = place(new db::DBGrid(this), "DBGrid2", 120, 4800, 6252, 732);
    m_search = new AlbumSearch(this, DBGrid1, Data1, DBGrid2, Data5);
    Command4 = button("Command4", QStringLiteral("音楽コレクション表示"), 120, 5640, 1812, 372);
    Command5 = button("Command5", QStringLiteral("音楽コレクション修正"), 2040, 5640, 1812, 372);
    Command1 = button("Command1", QStringLiteral("視聴日登録"), 3960, 5640, 1212, 372);
    Command3 = button("Command3", QStringLiteral("終了"), 5280, 5640, 1092, 372);

    connect(Command2, &QPushButton::clicked, this, &CD_TOURO::search);
    connect(Command8, &QPushButton::clicked, this, &CD_TOURO::showAll);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &CD_TOURO::sortBy);
    connect(Command4, &QPushButton::clicked, this, &CD_TOURO::openForDisplay);
    connect(Command5, &QPushButton::clicked, this, &CD_TOURO::openForChange);
    connect(Command1, &QPushButton::clicked, this, &CD_TOURO::openForListening);
    connect(Command6, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);
}

void CD_TOURO::load()
{
    // The flag is set again at each load, so activated empties the texts once after each load.
    m_firstActivation = true;
    useCollection({Data1, Data2, Data3, Data4, Data5, Data6});
    placeOnScreenTwips(1000, 100);
    try {
        // The DISTINCT queries must be in place before the refreshes, or the lists would be filled
        // from whole collection rows.
        setLookupQueries();
        for (DataSource* s : {Data6, Data2, Data3, Data4})
            s->refresh();
        m_search->refresh();
        Data5->refresh();
    } catch (const DbError& e) {
        // No window that looks like an empty collection.
        msg::readFailed(this, e);
        abandonLoad();
    }
}

void CD_TOURO::setLookupQueries()
{
    Data6->setRecordSource(lookupQuery("タイトル"));
    Data2->setRecordSource(lookupQuery("ｱｰﾃｨｽﾄﾒｲ"));
    Data3->setRecordSource(lookupQuery("アーティスト名"));
    Data4->setRecordSource(lookupQuery("ジャンル"));
}

void CD_TOURO::activated()
{
    try {
        m_search->refresh();
    } catch (const DbError&) {
    }
    setLookupQueries();
    // Each refresh has its own try, so a failing source does not keep the others from refreshing.
    // Errors here are swallowed and the window stays open.
    for (DataSource* s : {Data6, Data2, Data3, Data4}) {
        try {
            s->refresh();
        } catch (const DbError&) {
        }
    }
    // LookupList::fill keeps what was typed, so only this first pass empties the four texts. Later
    // activations leave them as the owner left them.
    if (m_firstActivation) {
        m_firstActivation = false;
        for (LookupList* list : {DBCombo1, DBCombo4, DBCombo2, DBCombo3})
            list->setEditText(QString());
    }
}

// Every non-empty lookup text must equal its field whole; the texts go to the
// engine as values, never as SQL.
CD_TOURO::Condition CD_TOURO::searchCondition() const
{
    // For example, with タイトル "A", ジャンル "Rock" and the other two empty, the result is sql "タイトル = ?
    // AND ジャンル = ?" with values ["A", "Rock"].
    const std::pair<LookupList*, const char*> terms[] = {
        {DBCombo1, "タイトル = ?"}, {DBCombo4, "ｱｰﾃｨｽﾄﾒｲ = ?"}, {DBCombo2, "アーティスト名 = ?"}, {DBCombo3, "ジャンル = ?"}};
    Condition c;
    for (const auto& [list, term] : terms) {
        const QString text = list->currentText();
        if (text.isEmpty())
            continue;
        // " AND " goes only between terms, so a single term stands alone.
        if (!c.sql.isEmpty())
            c.sql += QStringLiteral(" AND ");
        c.sql += QString::fromUtf8(term);
        c.values << text;
    }
    return c;
}

void CD_TOURO::search()
{
    const Condition c = searchCondition();
    // With all four texts empty, search does nothing; 全データ表示 is the way to list everything.
    if (c.isEmpty())
        return;
    m_search->show(QStringLiteral("SELECT * FROM 音楽コレクション WHERE ") + c.sql + QStringLiteral(" Order By アルバムID"),
                   c.values);
}

void CD_TOURO::showAll()
{
    m_search->show(AlbumSearch::AllAlbums);
}

// The ordering column comes from the grid's own fixed columns only.
void CD_TOURO::sortBy(int column)
{
    const QString field = m_search->sortField(column);
    if (field.isEmpty())
        return;
    // The condition is rebuilt from the texts as they are now, not taken from the last search. A
    // sort after editing a text without searching therefore lists by the new texts.
    const Condition c = searchCondition();
    const QString order = QStringLiteral(" Order By ") + field;
    // With no condition, the whole table is listed in the clicked order.
    if (c.isEmpty())
        m_search->show(QStringLiteral("Select * From 音楽コレクション") + order);
    else
        m_search->show(QStringLiteral("Select * From 音楽コレクション WHERE ") + c.sql + order, c.values);
}

void CD_TOURO::openForDisplay()
{
    if (m_search->takeSelected())
        Form::show<CD_PRINT>(State::Normal);
}

void CD_TOURO::openForChange()
{
    if (m_search->takeSelected())
        Form::show<CD_WRITE>(State::Normal);
}

void CD_TOURO::openForListening()
{
    if (!m_search->takeSelected())
        return;
    try {
        // Positions 1 and 3 of the selected album's row become the shared title and artist. A read
        // error here cancels opening CD_CICYO.
        ZEBOKAMA::SEL_TITLE = Data5->field(1).toString();
        ZEBOKAMA::SEL_ARTIST = Data5->field(3).toString();
    } catch (const DbError&) {
        return;
    }
    Form::show<CD_CICYO>(State::Normal);
}

void CD_TOURO::unload()
{
    // The names here leave out CD_TOURO itself and CD_SAKYO.
    AlbumSearch::closeWith({"CD_KYOKU", "CD_WRITE", "CD_PRDAY", "CD_PRKYO", "CD_PRINT", "CD_CICYO"});
}

} // namespace nupia
