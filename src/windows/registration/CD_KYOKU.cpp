/*
 * Edits the track list of one album. On load it takes the album ID from the Label1 of an open
 * CD_WRITE window and queries that album's 収録曲 rows into an editable grid. Edits are stored
 * through Data1. Before the grid stores a row, the hidden Text1, bound to アルバムID, is given Text2's
 * ID, so the row carries that album. Closing sets ZEBOKAMA::KYOKU_FLG.
 */
#include "windows/registration/CD_KYOKU.h"

#include "state/AppState.h"
#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "db/bound/DataNavigator.h"
#include "db/bound/FieldBinding.h"
#include "windows/Messages.h"
#include "windows/registration/CD_WRITE.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace nupia {

using db::DataSource;
using db::DbError;

CD_KYOKU::CD_KYOKU() : Form(QStringLiteral("CD_KYOKU"))
{
    setWindowTitle(QStringLiteral("収録曲登録"));
    setClientTwips(5808, 3252);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Label2 = label("Label2", QStringLiteral("アルバムID"), 240, 120, 972, 252);
    Text2 = textBox("Text2", QStringLiteral("アルバムID"), 1320, 120, 1212, 264);
    Text1 = textBox("Text1", QStringLiteral("アルバムID"), 2640, 120, 1212, 264);
    // Text1 stays hidden; it exists only to carry the アルバムID value, through its FieldBinding, into
    // every stored row.
    Text1->hide();
    new db::FieldBinding(Text1, Data1, QStringLiteral("アルバムID"));
    Command3 = button("Command3", QStringLiteral("ヘルプ"), 4560, 120, 1092, 252);

    DBGrid2 = place(new db::DBGrid(this), "DBGrid2", 120, 480, 5532, 2172);
    DBGrid2->setDataSource(Data1, {{QStringLiteral("曲順"), QStringLiteral("曲順"), {}},
                                   {QStringLiteral("収録曲"), QStringLiteral("収録曲"), {}},
                                   {QStringLiteral("コメント"), QStringLiteral("コメント"), {}}});
    DBGrid2->setAllowUpdate(true);
    DBGrid2->setAllowAddNew(true);
    DBGrid2->setAllowDelete(true);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);

    Data1Navigator = place(new db::DataNavigator(Data1, QStringLiteral("曲選択"), this), "Data1", 120,
                           2760, 2052, 348);
    Command4 = button("Command4", QStringLiteral("保存"), 2880, 2760, 612, 348);
    Command5 = button("Command5", QStringLiteral("取消"), 3600, 2760, 612, 348);
    Command2 = button("Command2", QStringLiteral("削除"), 4320, 2760, 612, 348);
    Command1 = button("Command1", QStringLiteral("終了"), 5040, 2760, 612, 348);

    // Every row the user edits belongs to the album in Text2.
    connect(DBGrid2, &db::DBGrid::rowAboutToBeStored, this, [this] { Text1->setText(Text2->text()); });
    // Grid and navigator errors discard their message text and show the same generic retry prompt.
    connect(DBGrid2, &db::DBGrid::errorRaised, this, [this] { msg::exclamation(this, msg::retryInput()); });
    connect(Data1Navigator, &db::DataNavigator::errorRaised, this,
            [this] { msg::exclamation(this, msg::retryInput()); });
    connect(Command3, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command4, &QPushButton::clicked, this, &CD_KYOKU::save);
    // 取消 is connected straight to Data1's reloadBoundFields, with no confirmation.
    connect(Command5, &QPushButton::clicked, Data1, &DataSource::reloadBoundFields);
    connect(Command2, &QPushButton::clicked, this, &CD_KYOKU::deleteRow);
    connect(Command1, &QPushButton::clicked, this, &QWidget::close);
}

void CD_KYOKU::load()
{
    placeOnScreenTwips(1000, 100);
    useCollection({Data1});
    // When no CD_WRITE window exists, instance returns null here, Text2 stays empty, and load
    // returns before any record source is set.
    const auto* albums = Form::instance<CD_WRITE>();
    Text2->setText(albums ? albums->Label1->text() : QString());
    // Without an album there is no query: the window opens without rows.
    if (Text2->text().isEmpty())
        return;
    bool number = false;
    // Numeric text is bound as an integer and anything else as the raw text, so "12" binds 12 and
    // "A12" binds "A12".
    const qint64 id = Text2->text().toLongLong(&number);
    Data1->setRecordSource(QStringLiteral("SELECT 収録曲.アルバムID,収録曲.曲順,収録曲.収録曲,収録曲.コメント FROM 収録曲 "
                                          "WHERE アルバムID = ? "),
                           {number ? QVariant(id) : QVariant(Text2->text())});
    // A failed read is swallowed: the window stays open with no rows and no message.
    try {
        Data1->refresh();
    } catch (const DbError&) {
    }
}

void CD_KYOKU::unload()
{
    // The flag is set on every close, whether or not anything was saved.
    ZEBOKAMA::KYOKU_FLG = 1;
}

void CD_KYOKU::save()
{
    try {
        // On a failed save the user gets a retry prompt and the window keeps the entered data.
        Data1->saveBoundFields();
    } catch (const DbError&) {
        msg::exclamation(this, msg::retryInput());
    }
}

void CD_KYOKU::deleteRow()
{
    deleteAsked(Data1);
}

} // namespace nupia
