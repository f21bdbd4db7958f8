#pragma once

#include "windows/Form.h"

class QLabel;
class QPushButton;

namespace nupia {

namespace db {
class DataSource;
class MaskEdBox;
} // namespace db

// Changes the database password. While it is open its data source holds the
// file so that no other program reads or writes it; the windows of this
// program share that connection and go on working, also after a change.
class DB_PASWARD_SET : public Form {
    Q_OBJECT
public:
    DB_PASWARD_SET();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    db::MaskEdBox* MaskEdBox1[2]; // 旧, 新
    QPushButton* Command2;        // ヘルプ
    QPushButton* Command1;        // 変更
    QPushButton* Command3;        // 終了
    db::DataSource* Data1;

    // Where the copy of the file under its old password went at the last
    // successful change.
    QString keptCopy() const { return m_keptCopy; }

protected:
    void load() override;
    void unload() override;

private:
    void Command1_Click();
    void holdDatabase();

    QString m_keptCopy;
};

} // namespace nupia
