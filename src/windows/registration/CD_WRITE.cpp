#include "windows/registration/CD_WRITE.h"

#include "state/AppState.h"
#include "db/DataSource.h"
#include "db/bound/DBCombo.h"
#include "db/bound/DBGrid.h"
#include "db/bound/FieldBinding.h"
#include "windows/Messages.h"
#include "windows/registration/CD_KYOKU.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <optional>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

const QString AlbumColumns = QStringLiteral(
    "SELECT アルバムID,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,収録メディア,収録曲数,購入日,購入価格,備考 "
    "FROM 音楽コレクション ");

// The lookup lists: every distinct value of one album column.
const char* const LookupColumns[] = {"ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル", "収録メディア"};

QString lookupQuery(const char* column)
{
    return QStringLiteral("SELECT DISTINCT 音楽コレクション.%1 FROM 音楽コレクション WHERE 0 <= アルバムID ")
        .arg(QString::fromUtf8(column));
}

} // namespace

CD_WRITE::CD_WRITE() : Form(QStringLiteral("CD_WRITE"))
{
    setWindowTitle(QStringLiteral("音楽コレクション登録"));
    setClientTwips(5904, 6024);

    DataSource** sources[] = {&Data1, &Data2, &Data3, &Data4, &Data5, &Data6, &Data7, &Data8};
    for (int i = 0; i < 8; ++i) {
        *sources[i] = new DataSource(this);
        (*sources[i])->setObjectName(QStringLiteral("Data%1").arg(i + 1));
    }

    struct Row {
        const char* label;
        const char* caption;
        int top, labelWidth;
    };
    const Row rows[] = {
        {"Label2", "アルバムID", 120, 1212},  {"Label3", "タイトル", 480, 1212},     {"Label4", "ｱｰﾃｨｽﾄﾒｲ", 840, 1212},
        {"Label5", "アーティスト名", 1200, 1212}, {"Label6", "ジャンル", 1560, 1092},     {"Label7", "レーベル", 1920, 1092},
        {"Label8", "リリース日", 2280, 1092},  {"Label9", "収録メディア", 2640, 1092}, {"Label10", "収録曲数", 3000, 1092},
        {"Label11", "購入日", 3360, 972},      {"Label12", "購入価格", 3720, 1092},    {"Label13", "備考", 4080, 612},
    };
    for (const Row& r : rows)
        label(r.label, QString::fromUtf8(r.caption), 120, r.top, r.labelWidth, 252);
    auto caption = [&rows](int row) { return QString::fromUtf8(rows[row].caption); };

    Label1 = label("Label1", QString(), 1440, 120, 1092, 252);
    Label1->setFrameShape(QFrame::Box);
    Label1->setAutoFillBackground(true);
    Label1->setStyleSheet(QStringLiteral("background: white"));
    Label1->setAccessibleName(caption(0));
    Text1 = textBox("Text1", caption(1), 1440, 480, 3612, 264);
    Text2 = textBox("Text2", caption(6), 1440, 2280, 2532, 264);
    Text3 = textBox("Text3", caption(8), 1440, 3000, 972, 264);
    Text4 = textBox("Text4", caption(9), 1440, 3360, 2532, 264);
    Text5 = textBox("Text5", caption(10), 1440, 3720, 972, 264);
    Text6 = place(new QPlainTextEdit(this), "Text6", 840, 4080, 4932, 1092);
    Text6->setAccessibleName(caption(11));
    Text6->setTabChangesFocus(true);

    db::DBCombo** combos[] = {&DBCombo1, &DBCombo2, &DBCombo3, &DBCombo4, &DBCombo5};
    const int comboTops[] = {840, 1200, 1560, 1920, 2640};
    const int comboWidths[] = {3012, 3012, 2052, 2052, 2052};
    const int comboRows[] = {2, 3, 4, 5, 7};
    for (int i = 0; i < 5; ++i) {
        auto* combo = place(new db::DBCombo(this), qPrintable(QStringLiteral("DBCombo%1").arg(i + 1)), 1440,
                            comboTops[i], comboWidths[i], 276);
        combo->setAccessibleName(caption(comboRows[i]));
        combo->setRowSource(*sources[i + 1], QString::fromUtf8(LookupColumns[i]));
        combo->bindTo(Data1, QString::fromUtf8(LookupColumns[i]));
        *combos[i] = combo;
    }

    new db::FieldBinding(Label1, Data1, QStringLiteral("アルバムID"));
    const std::pair<QWidget*, const char*> fields[] = {{Text1, "タイトル"}, {Text2, "リリース日"}, {Text3, "収録曲数"},
                                                       {Text4, "購入日"},   {Text5, "購入価格"},   {Text6, "備考"}};
    for (const auto& [widget, field] : fields) {
        new db::FieldBinding(widget, Data1, QString::fromUtf8(field));
        widget->installEventFilter(this);
    }

    Command1 = button("Command1", QStringLiteral("収録曲登録"), 4080, 2640, 1452, 252);
    Command2 = button("Command2", QStringLiteral("ヘルプ"), 4080, 3720, 1452, 252);
    auto navButton = [this](const char* name, const QString& text, QStyle::StandardPixmap icon, int left) {
        auto* b = place(new QToolButton(this), name, left, 5280, 612, 612);
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        return b;
    };
    Command3 = navButton("Command3", QStringLiteral("先頭"), QStyle::SP_MediaSkipBackward, 120);
    Command4 = navButton("Command4", QStringLiteral("前"), QStyle::SP_MediaSeekBackward, 720);
    Command5 = navButton("Command5", QStringLiteral("次"), QStyle::SP_MediaSeekForward, 1320);
    Command6 = navButton("Command6", QStringLiteral("最後"), QStyle::SP_MediaSkipForward, 1920);
    Command7 = button("Command7", QStringLiteral("保存"), 2640, 5280, 612, 612);
    Command8 = button("Command8", QStringLiteral("取消"), 3240, 5280, 612, 612);
    Command9 = button("Command9", QStringLiteral("追加"), 3840, 5280, 612, 612);
    Command10 = button("Command10", QStringLiteral("削除"), 4440, 5280, 612, 612);
    Command11 = button("Command11", QStringLiteral("終了"), 5160, 5280, 612, 612);

    // Hidden grids over the track and album sources; nothing reads them.
    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 0, 0, 0, 0);
    DBGrid1->setDataSource(Data7, {});
    DBGrid1->hide();
    DBGrid2 = place(new db::DBGrid(this), "DBGrid2", 0, 0, 0, 0);
    DBGrid2->setDataSource(Data8, {});
    DBGrid2->hide();

    connect(Command1, &QPushButton::clicked, this, &CD_WRITE::openTracks);
    connect(Command2, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command3, &QToolButton::clicked, this, [this] { navigate(Move::First); });
    connect(Command4, &QToolButton::clicked, this, [this] { navigate(Move::Previous); });
    connect(Command5, &QToolButton::clicked, this, [this] { navigate(Move::Next); });
    connect(Command6, &QToolButton::clicked, this, [this] { navigate(Move::Last); });
    connect(Command7, &QPushButton::clicked, this, &CD_WRITE::save);
    connect(Command8, &QPushButton::clicked, Data1, &DataSource::reloadBoundFields);
    connect(Command9, &QPushButton::clicked, this, &CD_WRITE::addAlbum);
    connect(Command10, &QPushButton::clicked, this, &CD_WRITE::deleteAlbum);
    connect(Command11, &QPushButton::clicked, this, [this] {
        Form::unload(QStringLiteral("CD_KYOKU"));
        close();
    });
}

void CD_WRITE::load()
{
    useCollection({Data1, Data2, Data3, Data4, Data5, Data6, Data7, Data8});
    placeOnScreenTwips(1000, 100);
    // Data7 only ever receives new rows and Data8 only tells whether any album
    // exists, so neither reads whole tables of a large collection.
    Data7->setRecordSource(QStringLiteral("SELECT * FROM 収録曲 WHERE ID < 0 "));
    Data8->setRecordSource(QStringLiteral("SELECT * FROM 音楽コレクション LIMIT 1 "));
    try {
        if (ZEBOKAMA::SEL_ID > 0)
            Data1->setRecordSource(AlbumColumns + QStringLiteral("WHERE アルバムID = ? "), {ZEBOKAMA::SEL_ID});
        else
            Data1->setRecordSource(AlbumColumns + QStringLiteral("WHERE アルバムID >=0 "));
        Data1->refresh();
        QPointer<CD_WRITE> self(this);
        SQL_SET();
        if (!self)
            return;
        Data7->refresh();
    } catch (const DbError& e) {
        // No window that looks like an empty collection.
        msg::readFailed(this, e);
        abandonLoad();
    }
}

void CD_WRITE::unload()
{
    m_closing = true;
    Form::unload(QStringLiteral("CD_KYOKU"));
}

// An empty collection gets a first, empty album when the window becomes
// active, unless the track window has just closed. The album table is read
// again each time: an answer kept from the load would add one more album at
// every activation.
void CD_WRITE::activated()
{
    if (m_closing || m_autoAddFailed)
        return;
    try {
        Data8->refresh();
        Data8->field(0);
        return;
    } catch (const DbError&) {
    }
    if (ZEBOKAMA::KYOKU_FLG == 1)
        return;
    try {
        createAlbum();
    } catch (const DbError&) {
        // Not again at the next activation: the message box itself reactivates
        // the window.
        m_autoAddFailed = true;
        msg::exclamation(this, msg::retryAdd());
    }
}

void CD_WRITE::SQL_SET()
{
    readLookups(true);
}

// The five lists are read as one look at the file: whether anything was
// written since they were read is asked once, not once per list. The load and
// a save let pending events run between two lists; a step through the albums
// does not, so each step paints once, when it is done.
void CD_WRITE::readLookups(bool letEventsRun)
{
    QPointer<CD_WRITE> self(this);
    DataSource* lookups[] = {Data2, Data3, Data4, Data5, Data6};
    std::optional<DataSource::OneLook> look;
    if (!letEventsRun)
        look.emplace();
    for (int i = 0; i < 5; ++i) {
        try {
            lookups[i]->setRecordSource(lookupQuery(LookupColumns[i]));
            lookups[i]->refresh();
        } catch (const DbError&) {
        }
        if (!letEventsRun)
            continue;
        QCoreApplication::processEvents();
        if (!self || m_closing)
            return;
    }
}

void CD_WRITE::navigate(Move move)
{
    try {
        switch (move) {
        case Move::First:
            Data1->moveFirst();
            break;
        case Move::Previous:
            Data1->movePreviousOrFirst();
            break;
        case Move::Next:
            Data1->moveNextOrLast();
            break;
        case Move::Last:
            Data1->moveLast();
            break;
        }
    } catch (const DbError&) {
        return;
    }
    readLookups(false);
}

// A new album and its placeholder track row are stored as one unit. The
// edits pending on the album shown are stored first, on their own, so that a
// failed add never takes them back.
void CD_WRITE::createAlbum()
{
    if (Data1->hasCurrent())
        Data1->saveBoundFields();
    const int shown = Data1->position();
    try {
        auto database = Data1->database();
        db::Transaction unit(*database);
        Data1->addNew();
        Data1->update();
        Data1->moveLast();
        Data7->addNew();
        Data7->setField(1, Label1->text());
        for (int field : {2, 3, 4})
            Data7->setField(field, QStringLiteral("---"));
        Data7->update();
        Data7->moveLast();
        unit.commit();
    } catch (const DbError&) {
        // The unit is rolled back. A record left half added would be stored
        // by the next move or add, so drop it and show the album shown before.
        Data1->cancelUpdate();
        Data7->cancelUpdate();
        if (shown >= 0 && shown < Data1->count())
            Data1->moveTo(shown);
        else
            Data1->reloadBoundFields();
        throw;
    }
    Text1->setFocus(Qt::OtherFocusReason);
}

void CD_WRITE::addAlbum()
{
    try {
        createAlbum();
    } catch (const DbError&) {
        msg::exclamation(this, msg::retryAdd());
        return;
    }
    SQL_SET();
}

void CD_WRITE::deleteAlbum()
{
    if (deleteAsked(Data1))
        SQL_SET();
}

void CD_WRITE::save()
{
    try {
        Data1->saveBoundFields();
    } catch (const DbError&) {
        msg::exclamation(this, msg::retryInput());
        return;
    }
    SQL_SET();
}

// Entering a text field stores the album shown (and shows it again as
// stored) by stepping away from it and back.
void CD_WRITE::commitOnEnter()
{
    if (Data1->count() == 0 && !Data1->hasPendingEdits())
        return; // nothing shown and nothing typed: nothing to store
    try {
        Data1->movePrevious();
        if (Data1->bof()) {
            Data1->moveFirst();
        } else {
            Data1->moveNextOrLast();
        }
    } catch (const DbError&) {
        msg::exclamation(this, msg::retryInput());
    }
}

bool CD_WRITE::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && !m_closing) {
        // Focus coming back from another window (a message box among them) is
        // not the user entering the field.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            commitOnEnter();
    }
    return Form::eventFilter(watched, event);
}

void CD_WRITE::openTracks()
{
    ZEBOKAMA::KYOKU_FLG = 0;
    Form::show<CD_KYOKU>(State::Normal);
}

} // namespace nupia
