#pragma once

#include <QString>

class QWidget;

namespace nupia {

// Starts the companion report program from the program folder, without
// waiting for it. The password of the run reaches it through a pipe whose
// read end it alone inherits, named by the option below: never on its
// command line, which every local user can read, nor in its environment,
// which stays readable in /proc for as long as it runs.
class ReportLauncher {
public:
    static QString programName(); // "ZURAZADO.exe" on Windows, "ZURAZADO" elsewhere
    static inline const char* PasswordFdOption = "--password-fd";

    // Shows the "not installed" message when the program is missing, and says
    // so when it is there but does not start.
    static bool launch(QWidget* parent, const QString& appDir, const QString& password);
    static QString missingMessage(const QString& appDir);
    // Found, but it would not start (not executable, not a program).
    static QString failedMessage();
};

} // namespace nupia
