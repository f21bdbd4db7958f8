// A second process for the password tests.
//   password_child change <db> <old> <new> <kept folder>
//       says "go" just before the change starts, then changes the password.
//   password_child hold <db> <password> <milliseconds> <shared|exclusive>
//       holds the file locked, says "held", and lets go after the time
//       (0: when its input closes).
#include "db/Database.h"
#include "db/PasswordChange.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <thread>

using nupia::db::Database;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const QString mode = QString::fromUtf8(argv[1]);
    // As short as in the tests that start it: a refusal is what they expect.
    Database::setBusyTimeout(std::chrono::milliseconds(100));
    try {
        if (mode == QLatin1String("change") && argc == 6) {
            const QString old = QString::fromUtf8(argv[3]);
            Database db(QString::fromUtf8(argv[2]), old);
            std::printf("go\n");
            std::fflush(stdout);
            nupia::db::changePassword(db, old, QString::fromUtf8(argv[4]), QString::fromUtf8(argv[5]));
            return 0;
        }
        // Saves that spill their pages into the file and then roll back, one
        // after another, for `ms` milliseconds: the file holds pages that are
        // never committed while the engine's commit counter stands still.
        if (mode == QLatin1String("spill") && argc == 5) {
            // No wait for a reader: a spill it keeps out is retried at the
            // next page, so the pages go to the file the moment it lets go.
            Database::setBusyTimeout(std::chrono::milliseconds(0));
            Database db(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
            db.exec(QStringLiteral("PRAGMA synchronous=OFF"));
            db.exec(QStringLiteral("PRAGMA cache_size=16"));
            const auto until = std::chrono::steady_clock::now()
                + std::chrono::milliseconds(QString::fromUtf8(argv[4]).toInt());
            bool told = false;
            while (std::chrono::steady_clock::now() < until) {
                db.exec(QStringLiteral("BEGIN"));
                db.exec(QStringLiteral("UPDATE 音楽コレクション SET 備考 = 'never committed' WHERE アルバムID % 4 = 0"));
                if (!told) {
                    std::printf("spilling\n");
                    std::fflush(stdout);
                    told = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                db.exec(QStringLiteral("ROLLBACK"));
                // The owner's saves come with pauses between them; without
                // one as long as a save, a reader on a loaded machine may
                // never find the file free and its wait for the lock runs out.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            return 0;
        }
        if (mode == QLatin1String("hold") && argc == 6) {
            Database db(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
            const bool exclusive = QString::fromUtf8(argv[5]) == QLatin1String("exclusive");
            db.exec(exclusive ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN"));
            db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            std::printf("held\n");
            std::fflush(stdout);
            const int ms = QString::fromUtf8(argv[4]).toInt();
            if (ms > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            } else {
                while (std::fgetc(stdin) != EOF) {
                }
            }
            db.exec(QStringLiteral("COMMIT"));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
