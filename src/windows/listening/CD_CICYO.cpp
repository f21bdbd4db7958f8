#include "windows/listening/CD_CICYO.h"

#include "db/DataSource.h"
#include "db/bound/DBGrid.h"
#include "db/bound/DataNavigator.h"
#include "db/bound/FieldBinding.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "db/TOTAL_SET.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

// Fields of 視聴日 by position.
constexpr int DateField = 1;  // 日付
constexpr int AlbumField = 2; // アルバムID
constexpr int KeyField = 3;   // 日付ID

QDate dateOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDate ? value.toDate() : QDate::fromString(value.toString(), Qt::ISODate);
}

// Adds to every store of a listening-date row the window's album and the
// period key of the row's date, so that no row goes under another album and
// a date corrected in the grid, on any row, is counted in its own year.
// Attached after the grid and the memo box, it sees the date the grid is
// about to store among the edits they collected.
class RowKeys : public QObject, public db::BoundEditor {
public:
    RowKeys(DataSource* source, const qint64* albumId, QObject* parent)
        : QObject(parent), m_source(source), m_albumId(albumId)
    {
        source->attach(this);
    }
    ~RowKeys() override
    {
        if (m_source)
            m_source->detach(this);
    }

    void collectEdits(QList<QPair<QString, QVariant>>& edits) const override
    {
        if (!m_source || (edits.isEmpty() && m_source->editMode() != DataSource::EditMode::Add))
            return;
        const QString dateName = m_source->fieldName(DateField);
        QVariant date;
        for (const auto& [name, value] : std::as_const(edits))
            if (name.compare(dateName, Qt::CaseInsensitive) == 0)
                date = value;
        if (date.isNull() && m_source->hasCurrent())
            date = m_source->field(DateField);
        edits.append({m_source->fieldName(AlbumField), *m_albumId});
        const QString key = listening::periodKey(dateOf(date));
        if (!key.isEmpty())
            edits.append({m_source->fieldName(KeyField), key});
    }
    void reload() override {}

private:
    QPointer<DataSource> m_source;
    const qint64* m_albumId;
};

} // namespace

CD_CICYO::CD_CICYO() : Form(QStringLiteral("CD_CICYO"))
{
    setWindowTitle(QStringLiteral("視聴日登録"));
    setClientTwips(6732, 3612);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    Label1 = label("Label1", QStringLiteral("アルバムID"), 120, 120, 1332, 252);
    Label2 = label("Label2", QStringLiteral("タイトル"), 120, 600, 1332, 252);
    Label3 = label("Label3", QStringLiteral("アーティスト名"), 120, 1080, 1332, 252);
    const int valueTops[] = {120, 600, 1080}, valueWidths[] = {1212, 5052, 3732};
    const QLabel* captions[] = {Label1, Label2, Label3};
    for (int i = 0; i < 3; ++i) {
        auto* box = label(qPrintable(QStringLiteral("Label4(%1)").arg(i)), QString(), 1440, valueTops[i],
                          valueWidths[i], 252);
        box->setFrameShape(QFrame::Box);
        box->setAutoFillBackground(true);
        box->setStyleSheet(QStringLiteral("background: white"));
        box->setAccessibleName(captions[i]->text());
        Label4 << box;
    }

    Label5 = label("Label5", QStringLiteral("日付"), 120, 1560, 1092, 252);
    DBGrid1 = place(new db::DBGrid(this), "DBGrid1", 1440, 1440, 3252, 470);
    DBGrid1->setDataSource(Data1, {{QStringLiteral("日付"), QStringLiteral("日付"), QStringLiteral("Long Date")}});
    DBGrid1->setAllowUpdate(true);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // The grid shows its heading and one row, the current one.
    const int line = (DBGrid1->height() - 2 * DBGrid1->frameWidth()) / 2;
    DBGrid1->horizontalHeader()->setFixedHeight(line);
    DBGrid1->verticalHeader()->setMinimumSectionSize(line);
    DBGrid1->verticalHeader()->setDefaultSectionSize(line);
    Command5 = button("Command5", QStringLiteral("ヘルプ"), 5520, 1560, 1092, 372);

    Label6 = label("Label6", QStringLiteral("メモ"), 120, 2040, 1092, 252);
    Text1 = place(new QPlainTextEdit(this), "Text1", 1440, 2040, 5172, 972);
    Text1->setAccessibleName(QStringLiteral("メモ"));
    Text1->setTabChangesFocus(true);
    new db::FieldBinding(Text1, Data1, QStringLiteral("メモ"));
    new RowKeys(Data1, &m_albumId, this);

    Data1Navigator = place(new db::DataNavigator(Data1, QStringLiteral("日付"), this), "Data1", 120, 3120, 1692, 372);
    Command1 = button("Command1", QStringLiteral("視聴日登録"), 1920, 3120, 1092, 372);
    Command6 = button("Command6", QStringLiteral("メモ取消"), 3120, 3120, 1092, 372);
    Command3 = button("Command3", QStringLiteral("削除"), 4320, 3120, 1092, 372);
    Command2 = button("Command2", QStringLiteral("終了"), 5520, 3120, 1092, 372);

    connect(DBGrid1, &QAbstractItemView::clicked, DBGrid1, [this] { DBGrid1->setFocus(Qt::MouseFocusReason); });
    connect(DBGrid1, &db::DBGrid::errorRaised, this, &CD_CICYO::showError);
    connect(Data1Navigator, &db::DataNavigator::errorRaised, this, &CD_CICYO::showError);
    connect(Command1, &QPushButton::clicked, this, &CD_CICYO::registerToday);
    connect(Command6, &QPushButton::clicked, Data1, &DataSource::reloadBoundFields);
    connect(Command3, &QPushButton::clicked, this, &CD_CICYO::deleteDate);
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);
    connect(Command5, &QPushButton::clicked, this, &Form::pressHelpKey);
}

void CD_CICYO::load()
{
    useCollection({Data1});
    placeOnScreenTwips(1000, 100);
    m_albumId = ZEBOKAMA::SEL_ID;
    Label4[0]->setText(QString::number(m_albumId));
    Label4[1]->setText(ZEBOKAMA::SEL_TITLE);
    Label4[2]->setText(ZEBOKAMA::SEL_ARTIST);
    // Equal dates keep the order they were registered in.
    Data1->setRecordSource(QStringLiteral("SELECT * FROM 視聴日 WHERE アルバムID = ? ORDER BY 日付, ID"), {m_albumId});
    try {
        Data1->refresh();
    } catch (const DbError& e) {
        // No window that looks like an empty collection.
        msg::readFailed(this, e);
        abandonLoad();
    }
    ADD_CNT = 0;
}

// Closing: the current row's keys are stored once more, then every total of
// the album is recounted. Neither step ever keeps the window open.
void CD_CICYO::unload()
{
    try {
        storeCurrentKeys();
    } catch (const DbError&) {
        Data1->cancelUpdate();
    }
    try {
        listening::TOTAL_SET(*Data1->database(), m_albumId);
    } catch (const DbError&) {
    }
}

void CD_CICYO::storeCurrentKeys()
{
    if (!Data1->hasCurrent())
        return;
    const QDate day = dateOf(Data1->field(DateField));
    if (!day.isValid())
        return;
    DAY_LONG = listening::longDate(day);
    const QString key = listening::periodKey(DAY_LONG);
    if (Data1->field(AlbumField).toLongLong() == m_albumId && Data1->field(KeyField).toString() == key)
        return;
    Data1->edit();
    Data1->setField(AlbumField, m_albumId);
    Data1->setField(KeyField, key);
    Data1->update();
}

// 視聴日登録: today becomes a new listening date of the album, with an empty
// memo, written in one step with its album and period key; the memo box
// takes the focus for the memo.
void CD_CICYO::registerToday()
{
    bool adding = false;
    try {
        const QDate day = today();
        DAY_LONG = listening::longDate(day);
        Data1->addNew();
        adding = true;
        Data1->setField(DateField, day);
        Data1->saveBoundFields();
        adding = false;
        Data1->moveLast();
    } catch (const DbError&) {
        if (adding) {
            Data1->cancelUpdate();
            Data1->reloadBoundFields();
        }
        ADD_CNT = 0;
        return;
    }
    Text1->setFocus(Qt::OtherFocusReason);
    ++ADD_CNT;
}

void CD_CICYO::deleteDate()
{
    deleteAsked(Data1);
}

void CD_CICYO::showError(const QString& message)
{
    msg::exclamation(this, message, msg::Error);
}

} // namespace nupia
