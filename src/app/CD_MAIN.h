#pragma once

#include "windows/Form.h"

class QAction;
class QPushButton;

namespace nupia {

// The main menu: the root window. Its buttons open the other top-level
// windows, start the report program and end the program.
class CD_MAIN : public Form {
    Q_OBJECT
public:
    CD_MAIN();

    QPushButton* Command1; // 音楽コレクション登録
    QPushButton* Command2; // 表示／修正／視聴日登録
    QPushButton* Command4; // 曲名検索
    QPushButton* Command3; // 視聴ランキング表示
    QPushButton* Command7; // 全ての視聴日
    QPushButton* Command6; // 印刷
    QPushButton* Command8; // セキュリティ
    QPushButton* Command5; // 終了
    QAction* HELP_PRN;
    QAction* ON_VER;
    QAction* IMPORT; // 取り込み
    QAction* PLAYS;  // 再生の記録...
    QAction* LIBRARY; // ライブラリ

    // Windows closed with the main menu, in this order, before the menu itself.
    static const QStringList UnloadOrder;

protected:
    void unload() override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace nupia
