#include "ReportFile.h"

#include "db/Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>

using nupia::db::Database;
using nupia::db::DbError;

namespace zurazado {

namespace {

constexpr int EngineBusy = 5;
constexpr int EngineCorrupt = 11;
constexpr int EngineNotADatabase = 26;

bool hasPlainHeader(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

bool holdsCollection(Database& db)
{
    const QVariant n = db.scalar(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?, ?)"),
        {QStringLiteral("音楽コレクション"), QStringLiteral("収録曲"), QStringLiteral("視聴日"),
         QStringLiteral("視聴合計")});
    return n.toInt() == 4;
}

} // namespace

ReportFile::Problem ReportFile::check(const QString& path, const QString& password)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Problem::Missing;
    try {
        Database db(path, password, Database::Options{false, true});
        return holdsCollection(db) ? Problem::None : Problem::NotCollection;
    } catch (const DbError& e) {
        if (e.code() == EngineBusy)
            return Problem::Busy;
        if (e.code() == EngineCorrupt)
            return Problem::Damaged;
        if (e.code() != EngineNotADatabase)
            return Problem::Damaged;
    }
    // The engine cannot tell a wrong key from a file that is no database; the
    // file itself can, mostly: an unencrypted one starts with a known header,
    // and an encrypted one is made of whole 1024-byte pages.
    if (hasPlainHeader(path))
        return password.isEmpty() ? Problem::Damaged : check(path, QString());
    if (info.size() == 0 || info.size() % 1024 != 0)
        return Problem::NotDatabase;
    return Problem::WrongPassword;
}

QString ReportFile::messageFor(Problem problem, const QString& path)
{
    const QString where = QStringLiteral("『") + QDir::toNativeSeparators(path) + QStringLiteral("』");
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::Missing:
        return QStringLiteral("データベースファイルが見つかりません。\r\n") + where;
    case Problem::WrongPassword:
        return QStringLiteral("パスワードが違います。");
    case Problem::NotDatabase:
        return where + QStringLiteral("\r\nはデータベースファイルではありません。");
    case Problem::Damaged:
        return QStringLiteral("データベースファイルが壊れているため読めません。\r\n") + where;
    case Problem::NotCollection:
        return where + QStringLiteral("\r\nは音楽コレクションのデータベースではありません。");
    case Problem::Busy:
        return QStringLiteral("データベースが他のプログラムで使用中です。\r\nしばらくしてからもう一度お試し下さい。");
    }
    return QString();
}

std::unique_ptr<Database> ReportFile::open() const
{
    // The engine's wait for a lock starts only after the first read of an
    // open, so a save of the main program that is being committed right then
    // is waited for here.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            return std::make_unique<Database>(m_path, m_password, Database::Options{false, true});
        } catch (const DbError& e) {
            if (e.code() != EngineBusy || waited.elapsed() > 2000)
                throw;
            QThread::msleep(20);
        }
    }
}

} // namespace zurazado
