#include "windows/security/DB_PASWARD.h"

#include "state/AppState.h"
#include "db/Database.h"
#include "windows/Messages.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace nupia {

namespace {

constexpr int SQLITE_NOTADB_CODE = 26;

// Only "not a database" can mean a wrong key. With the right key a damaged
// file fails otherwise ("malformed"), and a file another program holds is
// busy: start-up's own check of the file tells the owner about those.
bool isWrongPassword(const QString& path, const QString& password)
{
    try {
        db::Database probe(path, password);
        return false;
    } catch (const db::DbError& e) {
        return (e.code() & 0xff) == SQLITE_NOTADB_CODE;
    }
}

} // namespace

DB_PASWARD::DB_PASWARD() : Form(QStringLiteral("DB_PASWARD"))
{
    // No control box: the prompt is left only through its two buttons.
    setWindowFlags(TitleOnly);
    setWindowTitle(QStringLiteral("パスワード入力"));
    setClientTwips(2532, 1092);

    Label1 = label("Label1", QStringLiteral("パスワード入力"), 600, 120, 1332, 252);
    Label1->setAlignment(Qt::AlignCenter);
    Text1 = textBox("Text1", QStringLiteral("パスワード入力"), 120, 360, 2292, 264);
    Text1->setEchoMode(QLineEdit::Password);
    Text1->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    Command1 = button("Command1", QStringLiteral("ＯＫ"), 120, 720, 1092, 252);
    Command2 = button("Command2", QStringLiteral("キャンセル"), 1320, 720, 1092, 252);

    connect(Text1, &QLineEdit::returnPressed, this, &DB_PASWARD::tryPassword);
    connect(Command1, &QPushButton::clicked, this, &DB_PASWARD::tryPassword);
    connect(Command2, &QPushButton::clicked, this, &DB_PASWARD::cancel);
}

void DB_PASWARD::load()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void DB_PASWARD::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void DB_PASWARD::tryPassword()
{
    ZEBOKAMA::DB_PAS = Text1->text();
    if (!isWrongPassword(QDir(ZEBOKAMA::APP_DIR).filePath(QStringLiteral("NUDATA.mdb")), ZEBOKAMA::DB_PAS)) {
        ZEBOKAMA::PAS_OK = ZEBOKAMA::PasOpened;
        close();
    } else {
        msg::exclamation(this, QStringLiteral("パスワードが違います。"), msg::Error);
        ZEBOKAMA::PAS_OK = 0;
    }
    emit answered();
}

void DB_PASWARD::cancel()
{
    ZEBOKAMA::PAS_OK = ZEBOKAMA::PasCancelled;
    emit answered();
}

} // namespace nupia
