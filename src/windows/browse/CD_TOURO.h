#pragma once

#include "windows/Form.h"

#include <QVariantList>

class QLabel;
class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
} // namespace db
class LookupList;
class AlbumSearch;

// Browse, change and listening-date entry: albums found by title, artist
// texts and genre; the album chosen below is opened for display, for change
// or for listening-date entry.
class CD_TOURO : public Form {
    Q_OBJECT
public:
    CD_TOURO();

    QLabel* Label3;
    LookupList* DBCombo1; // タイトル
    QLabel* Label4;
    LookupList* DBCombo4; // ｱｰﾃｨｽﾄﾒｲ
    QLabel* Label5;
    LookupList* DBCombo2; // アーティスト名
    QLabel* Label6;
    LookupList* DBCombo3; // ジャンル
    db::DBGrid* DBGrid1;  // result
    QLabel* Label1;
    QPushButton* Command8; // 全データ表示
    QPushButton* Command2; // 検索開始
    QPushButton* Command6; // ヘルプ
    db::DBGrid* DBGrid2;   // selection
    QPushButton* Command4; // 音楽コレクション表示
    QPushButton* Command5; // 音楽コレクション修正
    QPushButton* Command1; // 視聴日登録
    QPushButton* Command3; // 終了
    db::DataSource* Data1; // result list
    db::DataSource* Data2; // entries: ｱｰﾃｨｽﾄﾒｲ
    db::DataSource* Data3; // entries: アーティスト名
    db::DataSource* Data4; // entries: ジャンル
    db::DataSource* Data5; // the selected album
    db::DataSource* Data6; // entries: タイトル

protected:
    void load() override;
    void unload() override;
    void activated() override;

private:
    struct Condition {
        QString sql; // terms joined by AND, a ? for each value
        QVariantList values;
        bool isEmpty() const { return sql.isEmpty(); }
    };
    Condition searchCondition() const;
    void setLookupQueries();
    void search();
    void showAll();
    void sortBy(int column);
    void openForDisplay();
    void openForChange();
    void openForListening();

    bool m_firstActivation = false;
    AlbumSearch* m_search = nullptr;
};

} // namespace nupia
