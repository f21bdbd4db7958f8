/*
 * Shows the program's message boxes and builds their texts. Every box goes through show(), which
 * calls the test handler when one is set or else runs a modal QMessageBox. It then records the
 * parent's top-level window as the box owner. A focusChanged watch, connected on first use, clears
 * that owner when focus reaches another window that is not a message box, and takeReturnFromBox()
 * uses it up once. readFailed() chooses between a file-in-use notice and the error's own text.
 */
#include "windows/Messages.h"

#include "db/DbError.h"

#include <QApplication>
#include <QPointer>

namespace nupia::msg {

namespace {
// Empty until setHandler() is called; while it is empty, ask() shows a real box.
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

namespace {

// The window whose message box closed last, until it is active again or
// another window is.
QPointer<QWidget>& boxOwner()
{
    static QPointer<QWidget> owner;
    return owner;
}

void watchActivation()
{
    static bool watching = false;
    if (watching || !qApp)
        return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        QWidget* owner = boxOwner();
        // Focus moving into a message box keeps the owner, so a second box over the same window
        // does not clear it.
        if (owner && now && now->window() != owner && !qobject_cast<QMessageBox*>(now->window()))
            boxOwner() = nullptr;
    });
}

void rememberOwner(QWidget* parent)
{
    watchActivation();
    // Recorded after the box has closed, even when the handler answered it; a null parent clears
    // the owner.
    boxOwner() = parent ? parent->window() : nullptr;
}

} // namespace

bool takeReturnFromBox(QWidget* window)
{
    if (!window || boxOwner() != window)
        return false;
    boxOwner() = nullptr;
    return true;
}

namespace {

QMessageBox::StandardButton ask(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                QMessageBox::StandardButtons buttons)
{
    if (handler())
        return handler()(Call{text, caption, icon, buttons});
    // Indexed by the Icon value, so this order must match the enum: None, Exclamation,
    // Information, Question.
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Warning,
                                              QMessageBox::Information, QMessageBox::Question};
    // The stored texts keep their carriage returns; the label wants plain line feeds.
    QString shown = text;
    // CRLF is replaced first and lone CR second, so "a\r\nb" becomes one line break, not two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icons[int(icon)], caption, shown, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

QMessageBox::StandardButton show(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                 QMessageBox::StandardButtons buttons)
{
    const auto answer = ask(parent, text, caption, icon, buttons);
    rememberOwner(parent);
    return answer;
}

QString notStored(const QStringList& fields)
{
    QStringList named;
    for (const QString& f : fields)
        named << QStringLiteral("「") + f + QStringLiteral("」");
    return lines({QStringLiteral("次の項目は保存できませんでした。"), named.join(QStringLiteral("、"))});
}

bool askDelete(QWidget* parent)
{
    return show(parent, QStringLiteral("データを削除しますか？"), QStringLiteral("選択表示"), Icon::Question,
                QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

QString lines(const QStringList& parts)
{
    return parts.join(QLatin1String("\r\n"));
}

QString retryInput()
{
    return lines({QStringLiteral("前の「▼」入力が正常に出来なかったので"), QStringLiteral("もう一度やり直して下さい。"),
                  QStringLiteral("何かデータを入力するか取消すか一度終了して下さい。")});
}

QString retryAdd()
{
    return lines({QStringLiteral("正常に追加出来なかったので"), QStringLiteral("もう一度やり直して下さい。")});
}

void readFailed(QWidget* parent, const std::exception& failure)
{
    constexpr int SQLITE_BUSY_CODE = 5;
    constexpr int SQLITE_LOCKED_CODE = 6;
    const auto* dbError = dynamic_cast<const db::DbError*>(&failure);
    // Masking with 0xff keeps the primary SQLite result code of an extended one. A failure that is
    // not a DbError gives 0 and falls through to its own message.
    const int primary = dbError ? (dbError->code() & 0xff) : 0;
    if (primary == SQLITE_BUSY_CODE || primary == SQLITE_LOCKED_CODE) {
        exclamation(parent,
                    lines({QStringLiteral("データベースファイル（NUDATA.mdb）は他のプログラムが使用中です。"),
                           QStringLiteral("しばらくしてからもう一度やり直して下さい。")}));
        return;
    }
    exclamation(parent, dbError ? dbError->message() : QString::fromLocal8Bit(failure.what()), Error);
}

} // namespace nupia::msg
