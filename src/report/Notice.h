#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace zurazado::notice {

// Every message box of the report program goes through here, so that tests
// can read and answer them without a screen.
struct Call {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};
using Handler = std::function<QMessageBox::StandardButton(const Call&)>;
void setHandler(Handler handler); // empty: real message boxes

QMessageBox::StandardButton show(QWidget* parent, const Call& call);
void error(QWidget* parent, const QString& text);       // exclamation, "エラー"
void information(QWidget* parent, const QString& text); // information, the program's caption
bool ask(QWidget* parent, const QString& text);         // question, Yes / No

QString caption(); // ぜぼかデータベースレポート

} // namespace zurazado::notice
