#include "app/PasswordProbe.h"

#include "db/Database.h"
#include "db/FileCopy.h"
#include "state/AppState.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace ZEBOKAMA {

namespace {

constexpr int SQLITE_BUSY_CODE = 5;

// Nothing but a protected database can hide behind a file that starts with
// random bytes; a file with the plain header, an empty one, or one whose size
// is no whole number of pages is no protected database, whatever its state.
bool plainlyNotProtected(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isReadable())
        return false;
    return info.size() == 0 || info.size() % 512 != 0 || nupia::db::files::hasPlainHeader(path);
}

bool& lastCopyUnprotected()
{
    static bool plain = false;
    return plain;
}

} // namespace

void rememberNewestGoodCopy(const QString& copy)
{
    lastCopyUnprotected() = !copy.isEmpty() && nupia::db::files::hasPlainHeader(copy);
}

void probePassword()
{
    DB_PAS.clear();
    DB_NAME = QDir(APP_DIR).filePath(QStringLiteral("NUDATA.mdb"));
    try {
        nupia::db::Database probe(DB_NAME, DB_PAS);
    } catch (const nupia::db::DbError& e) {
        // Locked by another program for longer than the open waits: that
        // says nothing about a password.
        if ((e.code() & 0xff) == SQLITE_BUSY_CODE)
            throw std::runtime_error("database in use");
        if (plainlyNotProtected(DB_NAME))
            throw DamagedDatabase{};
        // Random bytes where a file without a password has its plain header:
        // damage, not a password. The entry would keep asking for good, even
        // after the good copy was put back.
        if (lastCopyUnprotected() && readPasswordFlag() == QLatin1String("ERROR"))
            throw DamagedDatabase{};
        writePasswordFlag();
    }
}

void checkDatabase()
{
    // The engine takes an empty file for an empty database, and another
    // program's database opens too: neither holds a collection.
    if (QFileInfo(DB_NAME).size() == 0)
        throw DamagedDatabase{};
    try {
        nupia::db::Database db(DB_NAME, DB_PAS);
        const int tables = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                                    "name IN ('音楽コレクション', '収録曲', '視聴日', '視聴合計')"))
                               .toInt();
        if (tables != 4)
            throw DamagedDatabase{};
    } catch (const nupia::db::DbError& e) {
        if ((e.code() & 0xff) == SQLITE_BUSY_CODE)
            throw std::runtime_error("database in use");
        throw DamagedDatabase{};
    }
}

} // namespace ZEBOKAMA
