#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;

namespace zurazado {

// The report program's own password prompt, used when it was started by hand
// on a file that needs one.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    QString password() const;
    // Shows the prompt; nullopt when the owner cancels.
    static std::optional<QString> ask(QWidget* parent = nullptr);

private:
    QLineEdit* m_text;
};

} // namespace zurazado
