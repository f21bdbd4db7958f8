#pragma once

#include "import/ImportRun.h"
#include "windows/Form.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QProgressDialog;
class QSpinBox;
class QTabWidget;

namespace nupia {

class MusicTables;
class ListenTables;

// The import window: it names the file, shows the preview of an import run
// (import::ImportRun) and its progress, and asks before the run writes. The
// run reads, plans and writes on a worker thread of its own.
class CD_TORIKOMI : public Form {
    Q_OBJECT
public:
    CD_TORIKOMI();
    ~CD_TORIKOMI() override;

    QLineEdit* Text1;          // the file
    QPushButton* Command1;     // 参照...
    QPushButton* Command2;     // プレビュー
    QLabel* Label2;            // kind and encoding
    QComboBox* Combo2;         // the encoding of a text file
    QList<QComboBox*> Combo1;  // a column per album field
    QSpinBox* Spin1;           // least tracks
    QCheckBox* Check1;         // add unmatched albums
    QLabel* Label3;            // 列の対応, above Combo1
    QList<QLabel*> Label6;     // the field of each of Combo1
    QLabel* Label4;            // the least tracks of a day
    QLabel* Label5;            // the time zone of the days
    QTabWidget* Tab1;          // preview: 概要, then the tables of the kind read
    QPlainTextEdit* Text2;     // preview's summary
    QProgressBar* ProgressBar1;
    QPushButton* Command3;     // 中止
    QPushButton* Command4;     // 取り込む
    QPushButton* Command5;     // 閉じる
    QPushButton* Command6;     // ヘルプ
    QPushButton* Command7;     // フォルダー...: a music folder in place of a file
    QPushButton* Command8;     // 再生の記録: the listener's plays not brought in yet
    MusicTables* MusicPages;   // a music folder's アルバム and 取り込めないファイル pages
    ListenTables* ListenPages; // a history's アルバムごとの視聴日, 見つからないアルバム and リンク pages

protected:
    void unload() override;

private:
    void Command1_Click();
    void Command2_Click();
    void Command7_Click();
    void Command8_Click();
    void Command3_Click();
    void Command4_Click();
    void Combo2_Change();
    void optionsChanged();
    void musicChoiceChanged();
    void runProgress(int permille);
    void runFinished(import::ImportRun::State state);
    void previewShown();
    void writeEnded(import::ImportRun::State state);
    void showMapping();
    void arrange(bool mapping);
    void showKind(const QString& text);
    void rememberMapping();
    import::Options options() const;
    void setBusy(bool busy);

    import::ImportRun* m_run;
    QPointer<QProgressDialog> m_writeProgress;
    bool m_settingProgress = false;
    bool m_fillingMapping = false;
    bool m_newInput = false;
    bool m_closing = false;
};

// The preview as the window shows it.
QString previewText(const import::Preview& p, const import::Options& options);

// The files named in the file box: several each in double quotes, separated
// by spaces ("a.json" "b.json"); one as it is. A text that does not begin
// with a quote is one path, whatever it holds.
QString pathsText(const QStringList& paths);
QStringList pathsOf(const QString& text);

} // namespace nupia
