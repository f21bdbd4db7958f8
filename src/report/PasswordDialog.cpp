/*
 * A modal prompt with a masked line for the database password and OK and Cancel buttons. ask()
 * shows it and hands back the typed text, or nullopt when it is closed any way other than OK.
 */
#include "PasswordDialog.h"

#include "Notice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zurazado {

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent), m_text(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(notice::caption());
    auto* label = new QLabel(QStringLiteral("データベースのパスワードを入力して下さい。"), this);
    m_text->setObjectName(QStringLiteral("Password"));
    // The typed characters are masked on screen.
    m_text->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("ＯＫ"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    // As the default button, OK is pressed by Enter in the line edit.
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(label);
    box->addWidget(m_text);
    box->addWidget(buttons);
}

QString PasswordDialog::password() const
{
    return m_text->text();
}

std::optional<QString> PasswordDialog::ask(QWidget* parent)
{
    PasswordDialog d(parent);
    // Cancel, Escape and closing the window all come back as something other than Accepted.
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.password();
}

} // namespace zurazado
