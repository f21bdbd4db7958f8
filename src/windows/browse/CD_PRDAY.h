#pragma once

#include "windows/Form.h"

class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
} // namespace db

// Listening-date view: the dates of the album in SEL_ID with their memos,
// oldest first.
class CD_PRDAY : public Form {
    Q_OBJECT
public:
    CD_PRDAY();

    db::DBGrid* DBGrid1;
    QPushButton* Command2; // ヘルプ
    QPushButton* Command1; // 終了
    db::DataSource* Data1;

protected:
    void load() override;
};

} // namespace nupia
