#pragma once

#include "windows/Form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nupia {

// The start-up password prompt. It reports only through PAS_OK and DB_PAS,
// and announces each answer so that the waiting start-up can look at them.
class DB_PASWARD : public Form {
    Q_OBJECT
public:
    DB_PASWARD();

    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command1; // ＯＫ
    QPushButton* Command2; // キャンセル

signals:
    void answered();

protected:
    void load() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void tryPassword();
    void cancel();
};

} // namespace nupia
