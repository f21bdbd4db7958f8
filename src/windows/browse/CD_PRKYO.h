#pragma once

#include "windows/Form.h"

class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
} // namespace db

// Track view: the tracks of the album in SEL_ID, sortable by any column.
class CD_PRKYO : public Form {
    Q_OBJECT
public:
    CD_PRKYO();

    db::DBGrid* DBGrid1;
    QPushButton* Command2; // ヘルプ
    QPushButton* Command1; // 終了
    db::DataSource* Data1;

protected:
    void load() override;

private:
    void sortBy(int column);
};

} // namespace nupia
