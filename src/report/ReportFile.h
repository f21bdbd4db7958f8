#pragma once

#include <QString>
#include <memory>

namespace nupia::db {
class Database;
}

namespace zurazado {

// The collection file as the report program sees it: opened read-only for one
// operation at a time and let go at once, so that the main program's saves
// never wait for a report and a password change in it is picked up.
class ReportFile {
public:
    enum class Problem { None, Missing, WrongPassword, NotDatabase, Damaged, NotCollection, Busy };

    ReportFile(const QString& path, const QString& password) : m_path(path), m_password(password) {}
    QString path() const { return m_path; }
    QString password() const { return m_password; }

    // Why the file cannot be read with this password; None when it can.
    static Problem check(const QString& path, const QString& password);
    static QString messageFor(Problem problem, const QString& path);

    // Read-only; throws nupia::db::DbError.
    std::unique_ptr<nupia::db::Database> open() const;

    static QString fileName() { return QStringLiteral("NUDATA.mdb"); }

private:
    QString m_path;
    QString m_password;
};

} // namespace zurazado
