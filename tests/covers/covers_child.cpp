// A second process for the cover tests.
//   covers_child write <collection> <password> <album id>
//       attaches the cover file and stores, one transaction after another,
//       the count n in the album's 備考 and as the origin of its cover (a
//       cover large enough that each commit writes many pages of both
//       files); says "go" after the first commit. Runs until killed.
#include "covers/CoverStore.h"
#include "db/Database.h"

#include <QRandomGenerator>
#include <cstdio>

using namespace nupia;

int main(int argc, char** argv)
{
    if (argc != 5 || QString::fromUtf8(argv[1]) != QLatin1String("write"))
        return 2;
    try {
        const QString path = QString::fromUtf8(argv[2]);
        const QString password = QString::fromUtf8(argv[3]);
        const qint64 album = QString::fromUtf8(argv[4]).toLongLong();
        db::Database db(path, password);
        covers::attachCovers(db, path, password, true);
        // Small caches: pages spill into both files before the commit.
        db.exec(QStringLiteral("PRAGMA cache_size = 8"));
        db.exec(QStringLiteral("PRAGMA covers.cache_size = 8"));
        covers::CoverImages c;
        c.width = c.height = 1;
        c.format = QStringLiteral("JPEG");
        for (qint64 n = 1;; ++n) {
            c.image = QByteArray(400 * 1024, char(n));
            c.thumb = QByteArray(30 * 1024, char(n));
            db::Transaction tx(db);
            db.exec(QStringLiteral("UPDATE 音楽コレクション SET 備考 = ?1 WHERE アルバムID = ?2"), {QString::number(n), album});
            covers::storeCover(db, album, c, QString::number(n), true);
            tx.commit();
            if (n == 1) {
                std::printf("go\n");
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
