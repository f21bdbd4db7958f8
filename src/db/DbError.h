#pragma once

#include <QString>
#include <stdexcept>

namespace nupia::db {

// Every refusal of the engine (wrong password, missing file, bad SQL, a write
// that breaks a rule of the file) and every record-set misuse arrives as this.
class DbError : public std::runtime_error {
public:
    enum : int { NoCurrentRecord = 3021, NotUpdatable = 3027, NoDatabase = 3024, RecordDeleted = 3167 };

    DbError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message) {}

    int code() const { return m_code; }
    QString message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};

} // namespace nupia::db
