#include "db/Database.h"
#include "db/RowStore.h"
#include "support/TestSupport.h"

using namespace nupia;
using db::RowStore;

namespace {

// A value of every kind the engine returns, with texts around the sizes at
// which a row no longer fits the block being filled.
QList<QVariantList> sampleRows(int count, int textLength)
{
    QList<QVariantList> rows;
    for (int i = 0; i < count; ++i)
        rows.append({qint64(i) * 1000003, i % 3 ? QVariant() : QVariant(i / 7.0),
                     QString(textLength + i % 5, QChar(u'あ' + i % 40)), QByteArray(i % 4, char(i)), QString()});
    return rows;
}

QList<QVariantList> allRows(const RowStore& store)
{
    QList<QVariantList> out;
    for (int r = 0; r < store.size(); ++r)
        out << store.row(r);
    return out;
}

} // namespace

class Test_rowstore : public QObject {
    Q_OBJECT
private slots:
    // Rows read from the engine come back value for value, whether they fill
    // the first small blocks, cross into full ones or outgrow a block alone.
    void readRowsComeBackWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("textLength");
        QTest::newRow("one short row") << 1 << 3;
        QTest::newRow("rows filling several growing blocks") << 3000 << 20;
        QTest::newRow("rows longer than the first block") << 40 << 300;
        QTest::newRow("rows longer than a full block") << 3 << int(RowStore::FullBlock);
        QTest::newRow("empty texts only") << 50 << 0;
    }

    void readRowsComeBackWhole()
    {
        QFETCH(int, count);
        QFETCH(int, textLength);
        test::TempProgramFolder folder;
        auto d = folder.open();
        d->exec(QStringLiteral("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, e TEXT)"));
        const QList<QVariantList> rows = sampleRows(count, textLength);
        {
            db::Transaction tx(*d);
            db::Statement insert(d->handle(), QStringLiteral("INSERT INTO t VALUES (?,?,?,?,?)"));
            for (const QVariantList& r : rows) {
                insert.bindAll(r);
                insert.step();
                insert.reset();
            }
            tx.commit();
        }
        RowStore store;
        db::Statement select(d->handle(), QStringLiteral("SELECT rowid, * FROM t ORDER BY rowid"));
        store.setColumnCount(5);
        while (select.step())
            store.appendFrom(select.handle(), 1);
        store.squeeze();
        // Rows edited and added afterwards sit in the same blocks.
        store.replace(0, {qint64(-1), 2.5, QStringLiteral("置き換え"), QByteArray("x"), QVariant()});
        store.append({qint64(7), QVariant(), QStringLiteral("追加"), QVariant(), QVariant()});
        store.insert(1, {qint64(8), QVariant(), QString(int(RowStore::FullBlock) + 9, u'長'), QVariant(), QVariant()});
        store.remove(2);

        QList<QVariantList> expected = rows;
        expected[0] = {qint64(-1), 2.5, QStringLiteral("置き換え"), QByteArray("x"), QVariant()};
        expected.append({qint64(7), QVariant(), QStringLiteral("追加"), QVariant(), QVariant()});
        expected.insert(1, {qint64(8), QVariant(), QString(int(RowStore::FullBlock) + 9, u'長'), QVariant(), QVariant()});
        expected.removeAt(2);
        const QList<QVariantList> got = allRows(store);
        QCOMPARE(got.size(), expected.size());
        for (int r = 0; r < got.size(); ++r)
            for (int c = 0; c < 5; ++c) {
                const QVariant& want = expected[r][c];
                QVERIFY2(got[r][c] == want && got[r][c].isValid() == want.isValid(),
                         qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
            }
    }

    // A store of a few short rows takes about what they hold, not a block of
    // a large store; a large one wastes little beyond its rows.
    void storesTakeWhatTheyHold_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("seven entries of a lookup list") << 7 << 512;
        QTest::newRow("twenty thousand rows") << 20000 << 20000 * (30 + 8) * 11 / 10;
    }

    void storesTakeWhatTheyHold()
    {
        QFETCH(int, count);
        QFETCH(int, maxBytes);
        test::TempProgramFolder folder;
        auto d = folder.open();
        RowStore store;
        db::Statement st(d->handle(), QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < ?) SELECT i, 'ジャンル' || i FROM n"));
        st.bind(1, count);
        store.setColumnCount(2);
        while (st.step())
            store.appendFrom(st.handle(), 0);
        store.squeeze();
        QCOMPARE(store.size(), count);
        QVERIFY2(store.bytes() <= std::size_t(maxBytes), qPrintable(QString::number(store.bytes())));
        QCOMPARE(store.value(count - 1, 1).toString(), QStringLiteral("ジャンル%1").arg(count));
    }
};

NUPIA_TEST_MAIN(Test_rowstore)
#include "tst_rowstore.moc"
