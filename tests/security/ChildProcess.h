#pragma once

#include <QProcess>
#include <QStringList>

namespace nupia::test {

// The helper program of the password tests (tests/security/password_child.cpp).
inline QString childProgram()
{
    return QStringLiteral(NUPIA_PASSWORD_CHILD);
}

// Starts the helper holding the database locked, and waits until it does.
// It lets go after `ms` milliseconds, or when closed (ms 0).
inline bool startHolder(QProcess& p, const QString& db, const QString& password, int ms, bool exclusive)
{
    p.start(childProgram(), {QStringLiteral("hold"), db, password, QString::number(ms),
                             exclusive ? QStringLiteral("exclusive") : QStringLiteral("shared")});
    return p.waitForStarted() && p.waitForReadyRead(10000) && p.readLine().trimmed() == "held";
}

} // namespace nupia::test
