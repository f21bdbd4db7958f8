#pragma once

#include "windows/Form.h"

#include <QDate>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
class DataNavigator;
} // namespace db

// Listening-date registration: the listening dates of one album, today
// registered as a new one, a date corrected in the grid, a memo per date,
// deletion. Closing brings the album's listening totals up to date.
//
// The album is the one handed over (SEL_ID, SEL_TITLE, SEL_ARTIST) when the
// window loads; it stays the window's album until it closes, whatever is
// handed over meanwhile.
class CD_CICYO : public Form {
    Q_OBJECT
public:
    CD_CICYO();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QList<QLabel*> Label4; // Label4(0) to Label4(2): album ID, title, artist
    QLabel* Label5;
    QLabel* Label6;
    db::DBGrid* DBGrid1;
    QPlainTextEdit* Text1; // メモ of the current date
    db::DataSource* Data1;
    db::DataNavigator* Data1Navigator; // the visible navigator of Data1; objectName "Data1"
    QPushButton* Command1; // 視聴日登録
    QPushButton* Command6; // メモ取消
    QPushButton* Command3; // 削除
    QPushButton* Command2; // 終了
    QPushButton* Command5; // ヘルプ

    int ADD_CNT = 0;  // dates registered since the window was loaded; 0 after a failed registration
    QString DAY_LONG; // long form of the date last registered or re-derived at closing

    qint64 albumId() const { return m_albumId; }

    // Where "today" comes from; tests set another day.
    static inline std::function<QDate()> today = [] { return QDate::currentDate(); };

protected:
    void load() override;
    void unload() override;

private:
    void registerToday();
    void deleteDate();
    void storeCurrentKeys();
    void showError(const QString& message);

    qint64 m_albumId = 0;
};

} // namespace nupia
