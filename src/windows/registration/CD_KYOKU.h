#pragma once

#include "windows/Form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
class DataNavigator;
} // namespace db

// Track registration: the tracks of the album the album window showed when
// this window was loaded, typed into a grid.
class CD_KYOKU : public Form {
    Q_OBJECT
public:
    CD_KYOKU();

    QLabel* Label2;
    QLineEdit* Text2; // album of the window; every added row gets it
    QLineEdit* Text1; // hidden, bound to アルバムID of the current row
    QPushButton* Command3; // ヘルプ
    db::DBGrid* DBGrid2;
    db::DataSource* Data1;
    db::DataNavigator* Data1Navigator; // the visible navigator of Data1; objectName "Data1"
    QPushButton* Command4; // 保存
    QPushButton* Command5; // 取消
    QPushButton* Command2; // 削除
    QPushButton* Command1; // 終了

protected:
    void load() override;
    void unload() override;

private:
    void save();
    void deleteRow();
};

} // namespace nupia
