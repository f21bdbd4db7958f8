/*
 * Changes the database password from a small window. At load, the data source gets the current
 * connection settings, both password boxes are emptied and the window tries to take an exclusive
 * hold on the file. 変更 hands the two passwords and a backup folder to covers::changePassword. When
 * the file has the new password, whether or not it could be reopened, DB_PAS, the connection text
 * and the stored password flag are updated. Any other failure leaves all three as they were. On
 * unload the hold is released, if one can be, and the source is closed.
 */
#include "windows/security/DB_PASWARD_SET.h"

#include "covers/CoverPassword.h"
#include "db/DataSource.h"
#include "db/PasswordChange.h"
#include "db/bound/MaskEdBox.h"
#include "state/AppState.h"
#include "windows/Messages.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace nupia {

namespace {

const QString Failed = QStringLiteral("パスワードが変更できませんでした。");
const QString Changed = QStringLiteral("パスワードが変更されました。");

// Uses BACKUP_DIR when it is set and otherwise the folder "Back Up" under APP_DIR. Creation of the
// folder, with any missing parents, is asked for at each change.
QString backupFolder()
{
    const QString folder = ZEBOKAMA::BACKUP_DIR.isEmpty()
        ? QDir(ZEBOKAMA::APP_DIR).filePath(QStringLiteral("Back Up"))
        : ZEBOKAMA::BACKUP_DIR;
    QDir().mkpath(folder);
    return folder;
}

} // namespace

DB_PASWARD_SET::DB_PASWARD_SET() : Form(QStringLiteral("DB_PASWARD_SET"))
{
    setWindowFlags(NoMaximize);
    setWindowTitle(QStringLiteral("パスワード設定"));
    setClientTwips(3468, 1308);

    Label1 = label("Label1", QStringLiteral("パスワード入力"), 480, 120, 1332, 252);
    Label2 = label("Label2", QStringLiteral("旧"), 120, 480, 252, 252);
    Label3 = label("Label3", QStringLiteral("新"), 120, 840, 252, 252);
    const char* names[] = {"MaskEdBox1(0)", "MaskEdBox1(1)"};
    const QString tips[] = {QStringLiteral("旧パスワード"), QStringLiteral("新パスワード")};
    for (int i = 0; i < 2; ++i) {
        // The boxes stand 360 twips apart, at tops 480 and 840, level with the labels 旧 and 新.
        MaskEdBox1[i] = place(new db::MaskEdBox(this), names[i], 480, 480 + 360 * i, 1812, 252);
        MaskEdBox1[i]->setToolTip(tips[i]);
        MaskEdBox1[i]->setAccessibleName(tips[i]);
        // A password is never shown on the screen.
        MaskEdBox1[i]->setEchoMode(QLineEdit::Password);
        MaskEdBox1[i]->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    }
    Command2 = button("Command2", QStringLiteral("ヘルプ"), 2520, 120, 732, 252);
    Command1 = button("Command1", QStringLiteral("変更"), 2520, 480, 732, 252);
    Command3 = button("Command3", QStringLiteral("終了"), 2520, 840, 732, 252);
    Data1 = new db::DataSource(this);
    Data1->setObjectName(QStringLiteral("Data1"));

    // Enter in the old box only moves on to the new box. Enter in the new box acts as 変更 does.
    connect(MaskEdBox1[0], &QLineEdit::returnPressed, this, [this] { MaskEdBox1[1]->setFocus(); });
    connect(MaskEdBox1[1], &QLineEdit::returnPressed, this, &DB_PASWARD_SET::Command1_Click);
    connect(Command1, &QPushButton::clicked, this, &DB_PASWARD_SET::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form::pressHelpKey);
    connect(Command3, &QPushButton::clicked, this, &QWidget::close);
}

void DB_PASWARD_SET::load()
{
    // The connection is set from the current state at each load, before holdDatabase() takes the
    // hold on it.
    Data1->setConnect(ZEBOKAMA::connectText());
    Data1->setDatabaseName(ZEBOKAMA::DB_NAME);
    for (auto* box : MaskEdBox1) {
        // Each load starts both boxes empty and without an input pattern.
        box->setPattern(QString());
        box->clear();
    }
    placeAbove(Form::find(QStringLiteral("CD_MAIN")));
    holdDatabase();
}

// Another program reading the file at this moment keeps the hold from being
// taken; 変更 tries again and fails while it still does.
void DB_PASWARD_SET::holdDatabase()
{
    try {
        Data1->database()->holdExclusive();
    } catch (const std::exception&) {
    }
}

void DB_PASWARD_SET::unload()
{
    // Releasing is tried only when a database is there, and any failure is swallowed, so Data1 is
    // closed in every case.
    try {
        if (auto db = Data1->database())
            db->releaseExclusive();
    } catch (const std::exception&) {
    }
    Data1->close();
}

void DB_PASWARD_SET::Command1_Click()
{
    // Both texts are read once, before any call, so the error branches use the same new password
    // that was tried.
    const QString oldPassword = MaskEdBox1[0]->text();
    const QString newPassword = MaskEdBox1[1]->text();
    try {
        auto db = Data1->database();
        // Only a change that returns normally replaces the kept copy with the returned path.
        m_keptCopy = covers::changePassword(*db, oldPassword, newPassword, backupFolder());
    } catch (const db::ChangedButNotReopened& e) {
        // The file has the new password: the next start must ask for it,
        // and the owner must know that nothing works until then.
        m_keptCopy = e.keptCopy();
        ZEBOKAMA::DB_PAS = newPassword;
        Data1->setConnect(ZEBOKAMA::connectText());
        ZEBOKAMA::writePasswordFlag();
        msg::exclamation(this,
                         msg::lines({QStringLiteral("パスワードは変更されましたが、データベースファイルを開き直せませんでした。"),
                                     QStringLiteral("このままではデータを表示も保存も出来ません。"),
                                     QStringLiteral("ヌーピアを終了し、起動し直して新しいパスワードを入力して下さい。"),
                                     QStringLiteral("（") + e.message() + QStringLiteral("）")}),
                         msg::Error);
        return;
    } catch (const std::exception&) {
        msg::exclamation(this, Failed, msg::Error);
        return;
    }
    // These are the same three steps, in the same order, as in the branch for a file that changed
    // but could not be reopened.
    ZEBOKAMA::DB_PAS = newPassword;
    Data1->setConnect(ZEBOKAMA::connectText());
    ZEBOKAMA::writePasswordFlag();
    msg::show(this, Changed, msg::Title, msg::Icon::Information);
    // After the success message, help is opened as if the help key had been pressed.
    pressHelpKey();
}

} // namespace nupia
