#pragma once

#include "windows/Form.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nupia {
namespace db {
class DataSource;
class DBCombo;
class DBGrid;
} // namespace db

// Listening ranking: the ten most-listened albums of a year or of all time
// ("総合"), or up to 1000 totals rows of the period in a grid. Only reads the
// listening totals.
class CD_RUNKI : public Form {
    Q_OBJECT
public:
    CD_RUNKI();

    static constexpr int Places = 10;

    QLabel* Label1; // ランキング選択
    db::DBCombo* DBCombo1; // the period
    QPushButton* Command4; // 結果発表
    QPushButton* Command7; // ベスト１０００
    QPushButton* Command6; // ヘルプ
    QPushButton* Command5; // 終了
    QLabel* Label3; // 合計
    QList<QLabel*> Label2;   // Label2(0) to Label2(9): 第１位 to 第１０位
    QList<QLineEdit*> Text1; // title of place n+1
    QList<QLineEdit*> Text5; // artist of place n+1
    QList<QLineEdit*> Text2; // total of place n+1
    db::DBGrid* DBGrid2;     // the best 1000
    db::DataSource* Data1;   // the period keys
    db::DataSource* Data2;   // the ranking queries; feeds DBGrid2

    // The places as last announced, place k at index k-1. An empty place has
    // album 0 and total 0.
    std::array<qint64, Places> RANK_ID{};
    std::array<qint64, Places> RANK_SUM{};
    std::array<QString, Places> RANK_ARTIST;
    std::array<QString, Places> RANK_TITLE;

protected:
    void load() override;

private:
    void announce();
    void showBest1000();
    void showPlaces(bool on);
};

} // namespace nupia
