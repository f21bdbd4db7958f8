#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace nupia::msg {

// The program's title: caption of every message box without one of its own.
inline const QString Title = QStringLiteral("ヌーピア");
inline const QString Error = QStringLiteral("エラー");

enum class Icon { None, Exclamation, Information, Question };

struct Call {
    QString text;
    QString caption;
    Icon icon;
    QMessageBox::StandardButtons buttons;
};

// Tests answer message boxes through a handler instead of showing them.
using Handler = std::function<QMessageBox::StandardButton(const Call&)>;
void setHandler(Handler handler);

QMessageBox::StandardButton show(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

inline void exclamation(QWidget* parent, const QString& text, const QString& caption = Title)
{
    show(parent, text, caption, Icon::Exclamation);
}

// "データを削除しますか？" with Yes and No; true for Yes.
bool askDelete(QWidget* parent);

// The ▼ message: a value typed into an album or track could not be stored.
QString retryInput();
// An album could not be added.
QString retryAdd();

// Names the fields whose typed values could not be stored.
QString notStored(const QStringList& fields);

// True once after a message box of this window (or of one of its controls)
// has closed, when the window becomes active again because of it. Any other
// window becoming active first clears it.
bool takeReturnFromBox(QWidget* window);

// Lines of a message, joined by a carriage return and line feed.
QString lines(const QStringList& parts);

// A read of the file failed: a file another program holds is in use and the
// owner can try again; anything else is the engine's own message. Said
// instead of showing an empty list as if the collection were empty.
void readFailed(QWidget* parent, const std::exception& failure);

} // namespace nupia::msg
