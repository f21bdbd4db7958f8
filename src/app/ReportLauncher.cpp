#include "app/ReportLauncher.h"

#include "windows/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace nupia {

namespace {

// The password written whole into a pipe before the start, so that nothing
// waits on the started program: a password is far below a pipe's buffer.
class PasswordPipe {
public:
    explicit PasswordPipe(const QByteArray& bytes)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const bool whole = bytes.isEmpty() || ::write(fds[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::close(fds[1]);
        if (whole)
            m_read = fds[0];
        else
            ::close(fds[0]);
    }
    ~PasswordPipe()
    {
        if (m_read >= 0)
            ::close(m_read);
    }
    PasswordPipe(const PasswordPipe&) = delete;
    PasswordPipe& operator=(const PasswordPipe&) = delete;

    // The read end is kept from every other program this one starts, and
    // opened to the next one only for the moment of its start (a detached
    // start runs no code of ours in the child to do it there).
    bool inheritable() const { return m_read >= 0 && ::fcntl(m_read, F_SETFD, 0) == 0; }
    int readEnd() const { return m_read; }

private:
    int m_read = -1;
};

} // namespace

QString ReportLauncher::programName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ZURAZADO.exe");
#else
    return QStringLiteral("ZURAZADO");
#endif
}

QString ReportLauncher::missingMessage(const QString& appDir)
{
    return msg::lines({QStringLiteral("ぜぼかデータベースレポートが"),
                       QStringLiteral("『") + QDir::toNativeSeparators(appDir) + QStringLiteral("』"),
                       QStringLiteral("ディレクトリにインストールされていません。"),
                       QStringLiteral("詳しくは、ヘルプを参照して下さい。")});
}

bool ReportLauncher::launch(QWidget* parent, const QString& appDir, const QString& password)
{
    const QFileInfo program(QDir(appDir).filePath(programName()));
    if (!program.isFile()) {
        msg::exclamation(parent, missingMessage(appDir), msg::Error);
        return false;
    }
    const PasswordPipe pipe(password.toUtf8());
    QProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setArguments({QString::fromLatin1(PasswordFdOption), QString::number(pipe.readEnd())});
    process.setWorkingDirectory(appDir);
    if (!pipe.inheritable() || !process.startDetached()) {
        msg::exclamation(parent, failedMessage(), msg::Error);
        return false;
    }
    return true;
}

QString ReportLauncher::failedMessage()
{
    return QStringLiteral("ぜぼかデータベースレポートを起動出来ませんでした。");
}

} // namespace nupia
