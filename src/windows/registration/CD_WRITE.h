#pragma once

#include "windows/Form.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace nupia {
namespace db {
class DataSource;
class DBCombo;
class DBGrid;
} // namespace db

// Album registration: one album of the collection at a time, bound to Data1;
// lookup lists of the values already in use; add, delete, step through.
class CD_WRITE : public Form {
    Q_OBJECT
public:
    CD_WRITE();

    // Re-reads the five lookup lists.
    void SQL_SET();

    QLabel* Label1; // アルバムID of the album shown; the track window reads it
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QLineEdit* Text5;
    QPlainTextEdit* Text6;
    db::DBCombo* DBCombo1;
    db::DBCombo* DBCombo2;
    db::DBCombo* DBCombo3;
    db::DBCombo* DBCombo4;
    db::DBCombo* DBCombo5;
    QPushButton* Command1;  // 収録曲登録
    QPushButton* Command2;  // ヘルプ
    QToolButton* Command3;  // 先頭
    QToolButton* Command4;  // 前
    QToolButton* Command5;  // 次
    QToolButton* Command6;  // 最後
    QPushButton* Command7;  // 保存
    QPushButton* Command8;  // 取消
    QPushButton* Command9;  // 追加
    QPushButton* Command10; // 削除
    QPushButton* Command11; // 終了
    db::DataSource* Data1; // the albums shown
    db::DataSource* Data2; // lookup entries: ｱｰﾃｨｽﾄﾒｲ
    db::DataSource* Data3; // アーティスト名
    db::DataSource* Data4; // ジャンル
    db::DataSource* Data5; // レーベル
    db::DataSource* Data6; // 収録メディア
    db::DataSource* Data7; // receives the placeholder track row of a new album
    db::DataSource* Data8; // tells whether the collection holds any album
    db::DBGrid* DBGrid1;
    db::DBGrid* DBGrid2;

protected:
    void load() override;
    void unload() override;
    void activated() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Move { First, Previous, Next, Last };
    void navigate(Move move);
    void addAlbum();
    void createAlbum();
    void deleteAlbum();
    void save();
    void commitOnEnter();
    void openTracks();
    void readLookups(bool letEventsRun);

    bool m_closing = false;
    bool m_autoAddFailed = false;
};

} // namespace nupia
