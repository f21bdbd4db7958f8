#include "StartupFlow.h"

#include "ReportFile.h"

#include <QDir>

#include <cerrno>
#include <unistd.h>

namespace zurazado {

std::optional<QString> StartupFlow::passwordFor(const QString& path, const std::optional<QString>& handedOver) const
{
    QString password = handedOver.value_or(QString());
    // Started by hand, an empty password is only a first guess: a file that
    // needs one is asked for without a complaint first.
    bool complain = handedOver.has_value();
    for (;;) {
        const auto problem = ReportFile::check(path, password);
        if (problem == ReportFile::Problem::None) {
            // A plain file also opens when a stale password was handed over.
            return ReportFile::check(path, QString()) == ReportFile::Problem::None ? QString() : password;
        }
        if (problem != ReportFile::Problem::WrongPassword) {
            tell(ReportFile::messageFor(problem, path));
            return std::nullopt;
        }
        if (complain)
            tell(ReportFile::messageFor(problem, path));
        complain = true;
        const auto answer = ask();
        if (!answer)
            return std::nullopt;
        password = *answer;
    }
}

std::optional<QString> handedOverPassword(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--password-fd"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    bool number = false;
    const int fd = arguments.at(at + 1).toInt(&number);
    if (!number || fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return QString::fromUtf8(bytes);
}

QString collectionPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(ReportFile::fileName());
}

} // namespace zurazado
