// Whether a record source can be written through, decided from its text alone.
#include "db/QueryPlan.h"

#include <QTest>

using nupia::db::QueryPlan;

class Test_queryplan : public QObject {
    Q_OBJECT
private slots:
    void plans_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("table"); // empty: read-only
        QTest::addColumn<QString>("sql");

        QTest::newRow("table name reads the table with its rowid")
            << "視聴日" << "視聴日" << "SELECT rowid, * FROM \"視聴日\"";
        QTest::newRow("select of one table gains the rowid")
            << "SELECT * FROM 収録曲 WHERE アルバムID = ?" << "収録曲"
            << "SELECT 収録曲.rowid, * FROM 収録曲 WHERE アルバムID = ?";
        QTest::newRow("lower-case keywords and ORDER BY")
            << "select タイトル from 音楽コレクション order by タイトル" << "音楽コレクション"
            << "select 音楽コレクション.rowid, タイトル from 音楽コレクション order by タイトル";
        QTest::newRow("LIMIT only") << "SELECT * FROM 音楽コレクション LIMIT 1" << "音楽コレクション"
                                    << "SELECT 音楽コレクション.rowid, * FROM 音楽コレクション LIMIT 1";
        QTest::newRow("distinct is read-only") << "SELECT DISTINCT ジャンル FROM 音楽コレクション" << "" << "";
        QTest::newRow("aggregate is read-only") << "SELECT count(*) FROM 視聴日" << "" << "";
        QTest::newRow("join is read-only")
            << "SELECT 視聴日.日付 FROM 視聴日 INNER JOIN 音楽コレクション ON 視聴日.アルバムID = 音楽コレクション.アルバムID"
            << "" << "";
        QTest::newRow("two tables are read-only") << "SELECT * FROM 視聴日, 音楽コレクション" << "" << "";
        QTest::newRow("alias is read-only") << "SELECT a.日付 FROM 視聴日 a" << "" << "";
        QTest::newRow("grouping is read-only")
            << "SELECT アルバムID FROM 視聴合計 GROUP BY アルバムID" << "" << "";
        QTest::newRow("union is read-only")
            << "SELECT 日付ID FROM 視聴日 WHERE 1 UNION SELECT 日付ID FROM 視聴合計" << "" << "";
        QTest::newRow("anything else is read-only") << "PRAGMA table_info(視聴日)" << "" << "";
    }
    void plans()
    {
        QFETCH(QString, source);
        QFETCH(QString, table);
        QFETCH(QString, sql);
        const QueryPlan plan = QueryPlan::of(source);
        QCOMPARE(plan.updatable, !table.isEmpty());
        QCOMPARE(plan.table, plan.updatable ? table : plan.table);
        QCOMPARE(plan.sql, sql.isEmpty() ? source : sql);
    }
};

QTEST_APPLESS_MAIN(Test_queryplan)
#include "tst_queryplan.moc"
