#pragma once

#include "windows/Form.h"

#include <QList>

class QLabel;
class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class FieldBinding;
} // namespace db

// Album view: every field of the album handed over in SEL_ID, one per line,
// with buttons to its tracks and listening dates. What the owner types into
// the fields is stored when the window closes.
class CD_PRINT : public Form {
    Q_OBJECT
public:
    CD_PRINT();

    QList<QWidget*> Text1;  // Text1(0) to Text1(11); 11 takes several lines
    QList<QLabel*> Labels;  // Label2 to Label13, beside Text1(0) to Text1(11)
    QPushButton* Command1; // 収録曲表示
    QPushButton* Command2; // 視聴日表示
    QPushButton* Command4; // ヘルプ
    QPushButton* Command5; // 取り消し
    QPushButton* Command3; // 終了
    db::DataSource* Data1;

protected:
    void load() override;
    void unload() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool storeEdits();
    void putBack(int field, const QString& text);
    void lockWithoutAlbum();

    QList<db::FieldBinding*> m_bindings;
};

} // namespace nupia
