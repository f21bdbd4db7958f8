#include "windows/browse/CD_PRINT.h"

#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/browse/CD_PRDAY.h"
#include "windows/browse/CD_PRKYO.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace nupia {

using db::DataSource;
using db::DbError;

namespace {

struct Field {
    const char* column;
    const char* label;
    int top, width, labelWidth;
};

const Field Fields[] = {
    {"アルバムID", "アルバムID", 120, 1092, 1212}, {"タイトル", "タイトル", 480, 3612, 1212},
    {"ｱｰﾃｨｽﾄﾒｲ", "ｱｰﾃｨｽﾄﾒｲ", 840, 3012, 1212},   {"アーティスト名", "アーティスト名", 1200, 3012, 1212},
    {"ジャンル", "ジャンル", 1560, 1932, 1092},     {"レーベル", "レーベル", 1920, 1932, 1092},
    {"リリース日", "リリース日", 2280, 2412, 1092}, {"収録メディア", "収録メディア", 2640, 1932, 1092},
    {"収録曲数", "収録曲数", 3000, 1092, 1092},     {"購入日", "購入日", 3360, 2412, 972},
    {"購入価格", "購入価格", 3720, 1092, 1092},     {"備考", "備考", 4080, 4932, 612},
};

} // namespace

CD_PRINT::CD_PRINT() : Form(QStringLiteral("CD_PRINT"))
{
    setWindowTitle(QStringLiteral("音楽コレクション表示"));
    setClientTwips(5892, 5748);

    Data1 = new DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));
    Data1->setRecordSource(QStringLiteral("音楽コレクション"));

    for (int i = 0; i < 12; ++i) {
        const Field& f = Fields[i];
        const QString caption = QString::fromUtf8(f.label);
        Labels << label(qPrintable(QStringLiteral("Label%1").arg(i + 2)), caption, 120, f.top, f.labelWidth, 252);
        const QByteArray name = QStringLiteral("Text1(%1)").arg(i).toLatin1();
        QWidget* field = nullptr;
        if (i == 11) {
            auto* memo = place(new QPlainTextEdit(this), name.constData(), 840, f.top, f.width, 852);
            memo->setTabChangesFocus(true);
            field = memo;
        } else {
            field = textBox(name.constData(), caption, 1440, f.top, f.width, 264);
        }
        field->setAccessibleName(caption);
        Text1 << field;
        m_bindings << new db::FieldBinding(field, Data1, QString::fromUtf8(f.column));
    }
    // The album ID ties the tracks, dates and totals to the album: changing it
    // here would leave them behind, so it is shown only.
    static_cast<QLineEdit*>(Text1[0])->setReadOnly(true);

    Command1 = button("Command1", QStringLiteral("収録曲表示"), 1800, 5040, 1332, 252);
    Command2 = button("Command2", QStringLiteral("視聴日表示"), 3240, 5040, 1212, 252);
    Command4 = button("Command4", QStringLiteral("ヘルプ"), 4560, 5040, 1212, 252);
    Command5 = button("Command5", QStringLiteral("取り消し"), 3240, 5400, 1212, 252);
    Command3 = button("Command3", QStringLiteral("終了"), 4560, 5400, 1212, 252);

    connect(Command1, &QPushButton::clicked, this, [] { Form::show<CD_PRKYO>(State::Normal); });
    connect(Command2, &QPushButton::clicked, this, [] { Form::show<CD_PRDAY>(State::Normal); });
    connect(Command4, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command5, &QPushButton::clicked, Data1, &DataSource::reloadBoundFields);
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);
}

void CD_PRINT::load()
{
    useCollection({Data1});
    placeOnScreenTwips(1000, 100);
    Data1->setRecordSource(QStringLiteral("SELECT アルバムID,タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,"
                                          "収録メディア,収録曲数,購入日,購入価格,備考 FROM 音楽コレクション WHERE アルバムID = ?"),
                           {ZEBOKAMA::SEL_ID});
    try {
        Data1->refresh();
    } catch (const DbError&) {
    }
    lockWithoutAlbum();
}

// Without an album nothing typed could be stored anywhere.
void CD_PRINT::lockWithoutAlbum()
{
    if (Data1->hasCurrent())
        return;
    for (QWidget* field : std::as_const(Text1)) {
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setReadOnly(true);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
            memo->setReadOnly(true);
    }
}

// Stores what the owner typed in one transaction, so that a crash while the
// window closes leaves the album as it was or with every field stored. Each
// field has its own savepoint: one value its column cannot take neither
// loses the others nor vanishes unnoticed: the owner is told which fields
// were not stored, and they keep the typed text.
bool CD_PRINT::storeEdits()
{
    QList<int> typed;
    QStringList texts;
    for (int i = 0; i < m_bindings.size(); ++i) {
        if (m_bindings[i]->isDirty()) {
            typed << i;
            texts << db::FieldBinding::textOf(Text1[i]);
        }
    }
    if (typed.isEmpty())
        return true;
    QList<int> refused;
    try {
        auto database = Data1->database();
        db::Transaction all(*database);
        for (int k = 0; k < typed.size(); ++k) {
            const int i = typed[k];
            try {
                db::Transaction one(*database);
                Data1->edit();
                Data1->setField(m_bindings[i]->field(), texts[k]);
                Data1->update();
                one.commit();
            } catch (const DbError&) {
                Data1->cancelUpdate();
                refused << k;
            }
        }
        all.commit();
    } catch (const DbError& e) {
        // Nothing was stored: every typed text stays for another try.
        Data1->cancelUpdate();
        Data1->reloadBoundFields();
        for (int k = 0; k < typed.size(); ++k)
            putBack(typed[k], texts[k]);
        msg::readFailed(this, e);
        return false;
    }
    if (refused.isEmpty())
        return true;
    // Each store showed the record again; the refused texts go back in.
    QStringList names;
    for (int k : std::as_const(refused)) {
        putBack(typed[k], texts[k]);
        names << QStringLiteral("「%1」").arg(Labels[typed[k]]->text());
    }
    msg::exclamation(this,
                     msg::lines({names.join(QString()) + QStringLiteral("に入力された値は保存できませんでした。"),
                                 QStringLiteral("正しい値を入力するか「取り消し」を押して下さい。")}),
                     msg::Error);
    return false;
}

void CD_PRINT::putBack(int field, const QString& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(Text1[field]))
        line->setText(text);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(Text1[field]))
        memo->setPlainText(text);
}

void CD_PRINT::closeEvent(QCloseEvent* event)
{
    if (!storeEdits()) {
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void CD_PRINT::unload()
{
    Form::unload(QStringLiteral("CD_PRKYO"));
    Form::unload(QStringLiteral("CD_PRDAY"));
}

} // namespace nupia
