#pragma once

#include <QString>

class QWidget;

namespace nupia {

// Starts the companion report program from the program folder, without
// waiting for it. The password of the run reaches it in the environment
// variable below, never on its command line, where every local user could
// read it.
class ReportLauncher {
public:
    static QString programName(); // "ZURAZADO.exe" on Windows, "ZURAZADO" elsewhere
    static inline const char* PasswordVariable = "ZURAZADO_DB_PASSWORD";

    // Shows the "not installed" message when the program is missing, and says
    // so when it is there but does not start.
    static bool launch(QWidget* parent, const QString& appDir, const QString& password);
    static QString missingMessage(const QString& appDir);
    // Found, but it would not start (not executable, not a program).
    static QString failedMessage();
};

} // namespace nupia
