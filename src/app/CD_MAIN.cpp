/*
 * Main menu window: a menu bar with help, version, an import submenu and a view submenu, and eight
 * buttons that each open another window through Form::show, launch the reports or close the menu.
 * Every window is opened lazily on a click, so nothing but the menu exists at start. Closing the
 * menu takes down the help file and then each named window in UnloadOrder, and the version dialog
 * after the menu's own close handling.
 */
#include "app/CD_MAIN.h"

#include "app/NU_VER.h"
#include "app/ReportLauncher.h"
#include "state/AppState.h"
#include "windows/HelpViewer.h"
#include "windows/browse/CD_ALLCICYO.h"
#include "windows/browse/CD_SAKYO.h"
#include "windows/browse/CD_TOURO.h"
#include "windows/import/CD_SAISEI.h"
#include "windows/import/CD_TORIKOMI.h"
#include "windows/library/CD_LIBRARY.h"
#include "windows/ranking/CD_RUNKI.h"
#include "windows/registration/CD_WRITE.h"
#include "windows/security/DB_PASWARD_SET.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace nupia {

// The windows unload() takes down, in this order; NU_VER is not among them, since closeEvent
// unloads it separately.
const QStringList CD_MAIN::UnloadOrder = {
    QStringLiteral("CD_ALLCICYO"), QStringLiteral("DB_PASWARD_SET"), QStringLiteral("CD_WRITE"),
    QStringLiteral("CD_TOURO"),    QStringLiteral("CD_SAKYO"),       QStringLiteral("CD_RUNKI"),
    QStringLiteral("CD_TORIKOMI"), QStringLiteral("CD_SAISEI"),      QStringLiteral("CD_LIBRARY"),
};

CD_MAIN::CD_MAIN() : Form(QStringLiteral("CD_MAIN"))
{
    setWindowTitle(QStringLiteral("ヌーピア"));
    auto* bar = new QMenuBar(this);
    HELP_PRN = bar->addAction(QStringLiteral("ヘルプ（&H）"));
    HELP_PRN->setObjectName(QStringLiteral("HELP_PRN"));
    ON_VER = bar->addAction(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報（&A）"));
    ON_VER->setObjectName(QStringLiteral("ON_VER"));
    // 取り込み: the import of a file first, then the plays recorded.
    auto* imports = bar->addMenu(QStringLiteral("取り込み（&I）"));
    imports->setObjectName(QStringLiteral("IMPORT_MENU"));
    IMPORT = imports->addAction(QStringLiteral("取り込み（&I）"));
    IMPORT->setObjectName(QStringLiteral("IMPORT"));
    PLAYS = imports->addAction(QStringLiteral("再生の記録..."));
    PLAYS->setObjectName(QStringLiteral("PLAYS"));
    auto* views = bar->addMenu(QStringLiteral("表示（&V）"));
    views->setObjectName(QStringLiteral("VIEW_MENU"));
    LIBRARY = views->addAction(QStringLiteral("ライブラリ（&L）"));
    LIBRARY->setObjectName(QStringLiteral("LIBRARY"));
    setMenuBar(bar);
    // The client area is 4932 by 2532 in the units setClientTwips takes, the same units as the
    // button rectangles below.
    setClientTwips(4932, 2532);

    // Rows step down by 360 from 0 to 2160; the object names do not follow the screen order
    // (Command4 sits in the third row, Command3 in the fourth), Command2 spans almost the whole
    // width at 4692, and 終了 shares the last row with セキュリティ at x 2880.
    Command1 = button("Command1", QStringLiteral("音楽コレクション登録"), 120, 0, 1932, 252);
    Command2 = button("Command2", QStringLiteral("音楽コレクション表示／音楽コレクション修正 ／視聴日登録"), 120, 360,
                      4692, 252);
    Command4 = button("Command4", QStringLiteral("曲名検索"), 120, 720, 1932, 252);
    Command3 = button("Command3", QStringLiteral("視聴ランキング表示"), 120, 1080, 1932, 252);
    Command7 = button("Command7", QStringLiteral("全ての視聴日"), 120, 1440, 1932, 252);
    Command6 = button("Command6", QStringLiteral("印刷"), 120, 1800, 1932, 252);
    Command8 = button("Command8", QStringLiteral("セキュリティ"), 120, 2160, 1932, 252);
    Command5 = button("Command5", QStringLiteral("終了"), 2880, 2160, 1932, 252);

    // Buttons of windows that do not exist yet do nothing.
    connect(Command1, &QPushButton::clicked, this, [] { Form::show<CD_WRITE>(State::Normal); });
    // Like Command1, these windows are shown with State::Normal; only Command7 below keeps the
    // state its window already has.
    connect(Command2, &QPushButton::clicked, this, [] { Form::show<CD_TOURO>(State::Normal); });
    connect(Command4, &QPushButton::clicked, this, [] { Form::show<CD_SAKYO>(State::Normal); });
    // A plain show: a maximised list of all dates stays maximised.
    connect(Command7, &QPushButton::clicked, this, [] { Form::show<CD_ALLCICYO>(State::Unchanged); });
    // APP_DIR and DB_PAS are read when the button is clicked, not when the menu is built, so the
    // launch gets their values at that moment.
    connect(Command6, &QPushButton::clicked, this,
            [this] { ReportLauncher::launch(this, ZEBOKAMA::APP_DIR, ZEBOKAMA::DB_PAS); });
    connect(Command8, &QPushButton::clicked, this, [] { Form::show<DB_PASWARD_SET>(State::Normal); });
    // 終了 takes the ordinary close path, so closeEvent below runs just as it does for the title
    // bar's close.
    connect(Command5, &QPushButton::clicked, this, &QWidget::close);
    connect(Command3, &QPushButton::clicked, this, [] { Form::show<CD_RUNKI>(State::Normal); });
    connect(HELP_PRN, &QAction::triggered, this, &Form::pressHelpKey);
    connect(ON_VER, &QAction::triggered, this, [] { Form::show<NU_VER>(State::Normal); });
    connect(IMPORT, &QAction::triggered, this, [] { Form::show<CD_TORIKOMI>(State::Normal); });
    connect(PLAYS, &QAction::triggered, this, [] { Form::show<CD_SAISEI>(State::Normal); });
    connect(LIBRARY, &QAction::triggered, this, [] { Form::show<CD_LIBRARY>(State::Normal); });
}

void CD_MAIN::unload()
{
    HelpViewer::closeFile();
    for (const QString& name : UnloadOrder)
        Form::unload(name);
}

void CD_MAIN::closeEvent(QCloseEvent* event)
{
    // NU_VER is unloaded whatever Form's handling decided about the event, accepted or ignored.
    Form::closeEvent(event);
    // The version dialog goes after the main menu itself.
    Form::unload(QStringLiteral("NU_VER"));
}

} // namespace nupia
