/*
 * Routes every message box through one replaceable handler: when one is set, a call returns its
 * answer, and otherwise a modal box is shown.
 */
#include "Notice.h"

namespace zurazado::notice {

namespace {
Handler& handler()
{
    static Handler h;
    return h;
}
} // namespace

void setHandler(Handler h)
{
    handler() = std::move(h);
}

QString caption()
{
    return QStringLiteral("ぜぼかデータベースレポート");
}

QMessageBox::StandardButton show(QWidget* parent, const Call& call)
{
    if (handler())
        return handler()(call);
    QMessageBox box(call.icon, call.caption, call.text, call.buttons, parent);
    // exec returns the value of the clicked standard button, cast back to the enum.
    return QMessageBox::StandardButton(box.exec());
}

void error(QWidget* parent, const QString& text)
{
    show(parent, {QMessageBox::Warning, QStringLiteral("エラー"), text, QMessageBox::Ok});
}

void information(QWidget* parent, const QString& text)
{
    show(parent, {QMessageBox::Information, caption(), text, QMessageBox::Ok});
}

bool ask(QWidget* parent, const QString& text)
{
    // Any answer but Yes counts as no, including other buttons a handler returns.
    return show(parent, {QMessageBox::Question, caption(), text, QMessageBox::Yes | QMessageBox::No})
        == QMessageBox::Yes;
}

} // namespace zurazado::notice
