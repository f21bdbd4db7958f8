#include "StartupFlow.h"

#include "ReportFile.h"

#include <QDir>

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

QString collectionPath(const QString& programFolder)
{
    return QDir(programFolder).filePath(ReportFile::fileName());
}

} // namespace zurazado
