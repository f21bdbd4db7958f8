#include "app/ReportLauncher.h"

#include "windows/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace nupia {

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
    QProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setWorkingDirectory(appDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PasswordVariable), password);
    process.setProcessEnvironment(env);
    if (!process.startDetached()) {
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
