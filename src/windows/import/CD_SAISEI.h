#pragma once

#include "windows/Form.h"

class QCheckBox;
class QFileSystemWatcher;
class QTimer;
class QListWidget;
class QTableWidget;

namespace nupia {

// 再生の記録: whether the listener records the desktop's plays (its autostart
// entry, and the listener started or ended now), the players on the bus, the
// last plays in the journal, and those waiting to be brought in.
class CD_SAISEI : public Form {
    Q_OBJECT
public:
    CD_SAISEI();

    QCheckBox* Check1;     // 再生を記録する
    QListWidget* List1;    // the players seen now
    QTableWidget* Grid1;   // the last plays recorded
    QLabel* Label4;        // how many wait
    QPushButton* Command1; // 今すぐ取り込む
    QPushButton* Command2; // 閉じる

    static constexpr int PlaysShown = 50;

    // Reads the journal and asks the bus again.
    void refresh();

protected:
    void load() override;

private slots:
    // A bus name came or went: a player may have.
    void busNamesChanged(const QString& name, const QString& before, const QString& after);

private:
    void Check1_Click(bool on);
    void watchJournal();
    void Command1_Click();
    void askPlayers();
    void showPlays();

    QFileSystemWatcher* m_watch;
    QTimer* m_journalChanged; // gathers the listener's writes into one read
};

} // namespace nupia
