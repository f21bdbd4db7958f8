#pragma once

#include <QLineEdit>

namespace nupia::db {

// Masked edit box: a text box with an input pattern; an empty pattern allows
// any input.
class MaskEdBox : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // The Mask of the box (QWidget::setMask is about window shapes).
    void setPattern(const QString& pattern) { setInputMask(pattern); }
    QString pattern() const { return inputMask(); }
};

} // namespace nupia::db
