// nupia-mkdb PATH: creates an empty collection database (four tables, no
// password) at PATH. Refuses a path that already exists.
#include "db/Database.h"
#include "db/Schema.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: nupia-mkdb PATH\n");
        return 2;
    }
    try {
        nupia::db::Database::createEmpty(args[1], QString(), nupia::db::Schema::create);
    } catch (const nupia::db::DbError& e) {
        std::fprintf(stderr, "nupia-mkdb: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
