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

// Song-title search: the albums that hold a track of exactly the title picked
// or typed; the album chosen below opens in the album view.
class CD_SAKYO : public Form {
    Q_OBJECT
public:
    CD_SAKYO();

    QLabel* Label3;
    LookupList* DBCombo1; // every distinct track title, read at load
    db::DBGrid* DBGrid1;  // result
    QPushButton* Command5; // 全データ表示
    QPushButton* Command2; // 検索開始
    QLabel* Label1;
    db::DBGrid* DBGrid2;   // selection
    QPushButton* Command4; // 音楽コレクション表示
    QPushButton* Command1; // ヘルプ
    QPushButton* Command3; // 終了
    db::DataSource* Data1; // result list
    db::DataSource* Data5; // the selected album
    db::DataSource* Data6; // entries of the title list

protected:
    void load() override;
    void unload() override;

private:
    void search();
    void showAll();
    void sortBy(int column);
    void openForDisplay();

    // The query of the result list without its ordering, and its values;
    // empty until the first search or show-all.
    QString m_listQuery;
    QVariantList m_listValues;
    AlbumSearch* m_search = nullptr;
};

} // namespace nupia
