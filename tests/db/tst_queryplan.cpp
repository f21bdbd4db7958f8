// Whether a record source can be written through, as the engine tells it
// from the prepared statement.
#include "db/Database.h"
#include "db/DbError.h"
#include "db/QueryPlan.h"
#include "db/Schema.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using nupia::db::Database;
using nupia::db::QueryPlan;

// Every row runs against one database built once in initTestCase.
class Test_queryplan : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;

private slots:
    void initTestCase()
    {
        const QString path = m_dir.filePath(QStringLiteral("NUDATA.mdb"));
        // Besides the program's schema, the callback adds the two kinds of source that have no
        // rowid to write through: a WITHOUT ROWID table and a view.
        Database::createEmpty(path, QString(), [](Database& db) {
            nupia::db::Schema::create(db);
            db.exec(QStringLiteral("CREATE TABLE 行なし (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID"));
            db.exec(QStringLiteral("CREATE VIEW 曲一覧 AS SELECT * FROM 収録曲"));
        });
        m_db = std::make_unique<Database>(path, QString());
    }

    void plans_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("table"); // empty: read-only
        QTest::addColumn<QString>("sql");

        // A bare table name is quoted and read with its rowid in front.
        QTest::newRow("table name reads the table with its rowid")
            << "視聴日" << "視聴日" << "SELECT rowid, * FROM \"視聴日\"";
        QTest::newRow("select of one table gains the rowid")
            << "SELECT * FROM 収録曲 WHERE アルバムID = ?" << "収録曲"
            << "SELECT rowid, * FROM 収録曲 WHERE アルバムID = ?";
        QTest::newRow("lower-case keywords and ORDER BY")
            << "select タイトル from 音楽コレクション order by タイトル" << "音楽コレクション"
            << "select rowid, タイトル from 音楽コレクション order by タイトル";
        QTest::newRow("LIMIT only") << "SELECT * FROM 音楽コレクション LIMIT 1" << "音楽コレクション"
                                    << "SELECT rowid, * FROM 音楽コレクション LIMIT 1";
        // The rowid is added unqualified and still resolves because the query has only one table.
        QTest::newRow("alias of the one table is written through")
            << "SELECT a.日付 FROM 視聴日 a" << "視聴日" << "SELECT rowid, a.日付 FROM 視聴日 a";
        QTest::newRow("subquery in WHERE keeps one row per row")
            << "SELECT * FROM 収録曲 WHERE アルバムID IN (SELECT アルバムID FROM 音楽コレクション)" << "収録曲"
            << "SELECT rowid, * FROM 収録曲 WHERE アルバムID IN (SELECT アルバムID FROM 音楽コレクション)";
        // The program is asked as a whole: an aggregate anywhere keeps the
        // source from writing, on the safe side.
        QTest::newRow("aggregate in a subquery is read-only")
            << "SELECT * FROM 視聴日 WHERE 日付 = (SELECT max(日付) FROM 視聴日)" << "" << "";
        QTest::newRow("distinct is read-only") << "SELECT DISTINCT ジャンル FROM 音楽コレクション" << "" << "";
        QTest::newRow("aggregate is read-only") << "SELECT count(*) FROM 視聴日" << "" << "";
        QTest::newRow("aggregate beside a column is read-only")
            << "SELECT アルバムID, max(日付) FROM 視聴日" << "" << "";
        QTest::newRow("computed column is read-only")
            << "SELECT タイトル || '!' FROM 音楽コレクション" << "" << "";
        QTest::newRow("join is read-only")
            << "SELECT 視聴日.日付 FROM 視聴日 INNER JOIN 音楽コレクション ON 視聴日.アルバムID = 音楽コレクション.アルバムID"
            << "" << "";
        QTest::newRow("two tables are read-only") << "SELECT * FROM 視聴日, 音楽コレクション" << "" << "";
        QTest::newRow("grouping is read-only")
            << "SELECT アルバムID FROM 視聴合計 GROUP BY アルバムID" << "" << "";
        QTest::newRow("union is read-only")
            << "SELECT 日付ID FROM 視聴日 WHERE 1 UNION SELECT 日付ID FROM 視聴合計" << "" << "";
        // A table without a rowid has no key to write back by, so it is read-only even though it
        // is a single table.
        QTest::newRow("table without rowid is read-only") << "SELECT v FROM 行なし" << "" << "";
        QTest::newRow("view is read-only") << "SELECT * FROM 曲一覧" << "" << "";
        QTest::newRow("anything else is read-only") << "PRAGMA table_info(視聴日)" << "" << "";
    }
    void plans()
    {
        QFETCH(QString, source);
        QFETCH(QString, table);
        QFETCH(QString, sql);
        // An empty sql column means the plan keeps the source unchanged, and a source is updatable
        // exactly when a table is named.
        const QueryPlan plan = QueryPlan::of(m_db->handle(), source);
        QCOMPARE(plan.table, table);
        QCOMPARE(plan.updatable, !table.isEmpty());
        QCOMPARE(plan.sql, sql.isEmpty() ? source : sql);
    }

    // A source the engine cannot prepare fails as its read would.
    void brokenSourceFails()
    {
        // The named table is not in the schema, so preparing the statement throws DbError.
        QVERIFY_THROWS_EXCEPTION(nupia::db::DbError,
                                 QueryPlan::of(m_db->handle(), QStringLiteral("SELECT * FROM ない表")));
    }
};

QTEST_GUILESS_MAIN(Test_queryplan)
#include "tst_queryplan.moc"
