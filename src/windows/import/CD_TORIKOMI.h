#pragma once

#include "import/ImportPlan.h"
#include "windows/Form.h"

#include <QThread>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QProgressDialog;
class QSpinBox;
class QTimer;

namespace nupia {

namespace db {
class Database;
}
namespace import {
class ImportWriter;
}

// The import window: a collection list, the program's own four-table export
// or a listening history is read and matched in a worker thread on a
// connection of its own, shown as a preview, and written on the shared
// connection, a piece per event, once the owner confirms.
class CD_TORIKOMI : public Form {
    Q_OBJECT
public:
    CD_TORIKOMI();
    ~CD_TORIKOMI() override;

    QLineEdit* Text1;          // the file
    QPushButton* Command1;     // 参照...
    QPushButton* Command2;     // プレビュー
    QLabel* Label2;            // kind and encoding
    QList<QComboBox*> Combo1;  // a column per album field
    QSpinBox* Spin1;           // least tracks
    QCheckBox* Check1;         // add unmatched albums
    QLabel* Label5;            // the time zone of the days
    QPlainTextEdit* Text2;     // preview
    QProgressBar* ProgressBar1;
    QPushButton* Command3;     // 中止
    QPushButton* Command4;     // 取り込む
    QPushButton* Command5;     // 閉じる
    QPushButton* Command6;     // ヘルプ

protected:
    void unload() override;

private:
    struct Job;
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void optionsChanged();
    void startWork(bool reread);
    void workDone(const std::shared_ptr<Job>& job);
    void writeStep();
    void finishWrite(const QString& failure);
    void showMapping();
    void rememberMapping();
    import::Options options() const;
    void setBusy(bool busy);
    void stopWorker();

    std::shared_ptr<import::ImportInput> m_input;
    QString m_inputPath;
    std::unique_ptr<import::Plan> m_plan;
    QThread* m_worker = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::shared_ptr<db::Database> m_shared;
    std::unique_ptr<import::ImportWriter> m_writer;
    QProgressDialog* m_writeProgress = nullptr;
    QTimer* m_writeTimer = nullptr;
    bool m_fillingMapping = false;
};

// The preview as the window shows it.
QString previewText(const import::Preview& p, const import::Options& options);

} // namespace nupia
