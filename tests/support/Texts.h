#pragma once

#include <QString>

// Message texts as the owner sees them, spelled out here so that a typo in
// the program fails a test.
namespace nupia::test {

inline const QString RetryInput = QStringLiteral(
    "前の「▼」入力が正常に出来なかったので\r\nもう一度やり直して下さい。\r\n何かデータを入力するか取消すか一度終了して下さい。");
inline const QString RetryAdd = QStringLiteral("正常に追加出来なかったので\r\nもう一度やり直して下さい。");
inline const QString AskDelete = QStringLiteral("データを削除しますか？");
inline const QString AskDeleteCaption = QStringLiteral("選択表示");
// A text typed into a date cell that is no calendar date.
inline QString invalidDate(const QString& typed)
{
    return QStringLiteral("「") + typed
         + QStringLiteral("」は日付ではありません。\r\n1999年11月27日、1999/11/27、1999-11-27 のように、暦にある日付を入力して下さい。");
}

} // namespace nupia::test
