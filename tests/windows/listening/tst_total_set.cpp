// The totals maintenance on its own, straight on a database file.
#include "support/Listening.h"
#include "support/TestSupport.h"

#include "db/DbError.h"
#include "db/TOTAL_SET.h"

using namespace nupia;
using namespace nupia::test;

// Checks listening::TOTAL_SET on its own. Each test builds albums, dates and totals in a temporary
// program folder, runs the recount once, then reads the 視聴合計 rows back.
class Test_total_set : public QObject {
    Q_OBJECT

    // Runs the recount as the window does at closing.
    static void recount(const TempProgramFolder& f, qint64 album)
    {
        // The database handle is opened again for each recount, so one test can run several
        // closings one after another.
        auto d = f.open();
        listening::TOTAL_SET(*d, album);
    }

private slots:
    void periodKey_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("longForm");
        QTest::addColumn<QString>("key");
        // Each row pairs a day with its long Japanese form and the year that serves as its period
        // key.
        QTest::newRow("example") << QDate(1999, 11, 27) << "1999年11月27日" << "1999";
        QTest::newRow("single digits") << QDate(2001, 2, 3) << "2001年2月3日" << "2001";
        QTest::newRow("new year's eve") << QDate(2000, 12, 31) << "2000年12月31日" << "2000";
        QTest::newRow("no date") << QDate() << "" << "";
    }
    void periodKey()
    {
        QFETCH(QDate, day);
        QFETCH(QString, longForm);
        QFETCH(QString, key);
        // The loop switches the default locale, so both functions must give the same text under
        // Japanese, English and Persian.
        for (const QLocale& locale : {QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Persian, QLocale::Iran)}) {
            QLocale::setDefault(locale);
            if (day.isValid())
                QCOMPARE(listening::longDate(day), longForm);
            QCOMPARE(listening::periodKey(day), key);
        }
        // The loop leaves Persian as the default locale, so Japanese is set back before the checks
        // on strings.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        // The key is read from typed text too: stray blanks around the year and before 年 are
        // tolerated. Text with no 年 form, such as the English one on the next line, gives an empty
        // key.
        QCOMPARE(listening::periodKey(QStringLiteral(" 1999 年11月27日")), QStringLiteral("1999"));
        QCOMPARE(listening::periodKey(QStringLiteral("November 27, 1999")), QString());
    }

    // The first closing makes a row per year and the overall row, counted
    // from the dates (not from how many were registered in the opening).
    void newRowsStartFromTheDates()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        for (const char* d : {"1999-01-01", "1999-05-05", "2001-01-01", "2001-02-02", "2001-03-03"})
            addDate(f, album, QString::fromLatin1(d));
        recount(f, album);
        // Five dates give 2 for 1999, 3 for 2001 and 5 for the overall row.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 2}, {"2001", 3}, {"総合", 5}}));
        // Grouping by the stored types returns one row only if every ID and total was stored as an
        // integer, not as text.
        QCOMPARE(f.query(QStringLiteral("SELECT typeof(アルバムID), typeof(合計) FROM 視聴合計 GROUP BY 1, 2")),
                 (QList<QVariantList>{{"integer", "integer"}}));
    }

    void existingRowsRecounted()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addDate(f, album, QStringLiteral("1999-01-01"));
        addDate(f, album, QStringLiteral("2000-01-01"));
        const qint64 y1999 = addTotal(f, album, QStringLiteral("1999"), 9);
        addTotal(f, album, QStringLiteral("2002"), 4); // its dates are gone
        const qint64 overall = addTotal(f, album, QStringLiteral("総合"), 13);
        recount(f, album);
        // 1999 falls from 9 to 1. 2002 stays as a row holding 0 rather than being deleted. A row
        // is added for 2000, and the overall row becomes 1 + 0 + 1 = 2.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 1}, {"2002", 0}, {"総合", 2}, {"2000", 1}}));
        // Rows are updated in place, never replaced.
        QCOMPARE(f.scalar(QStringLiteral("SELECT 合計 FROM 視聴合計 WHERE ID = ?"), {y1999}).toInt(), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT 合計 FROM 視聴合計 WHERE ID = ?"), {overall}).toInt(), 2);
    }

    void albumWithoutDatesOrTotalsGetsNoRows()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        recount(f, album);
        // With nothing to count, not even an overall row holding 0 is made.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 0);
    }

    void lastDateGoneLeavesZeros()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addTotal(f, album, QStringLiteral("1999"), 1);
        addTotal(f, album, QStringLiteral("総合"), 1);
        recount(f, album);
        // Existing rows whose dates are all gone are kept, holding 0.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 0}, {"総合", 0}}));
    }

    // Only the album's own rows change; a date of another album, or one
    // without album, counts nowhere here.
    void otherAlbumsUntouched()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        const qint64 other = addAlbum(f, QStringLiteral("B"));
        addDate(f, album, QStringLiteral("1999-01-01"));
        addDate(f, other, QStringLiteral("1999-01-01"));
        // This date carries a period but no album ID.
        f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, 日付ID) VALUES ('1999-02-02', '1999')"));
        addTotal(f, other, QStringLiteral("1999"), 7);
        recount(f, album);
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 1}, {"総合", 1}}));
        // The other album keeps its 7 even though its one date would give 1, because only the
        // album passed is recounted.
        QCOMPARE(totalsOf(f, other), (Totals{{"1999", 7}}));
    }

    // A second row for one key, as an older program could leave, carries 0;
    // the overall row still equals the sum of the period rows.
    void secondRowOfAKeyCarriesZero()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addDate(f, album, QStringLiteral("1999-01-01"));
        addDate(f, album, QStringLiteral("1999-02-01"));
        addTotal(f, album, QStringLiteral("1999"), 1);
        addTotal(f, album, QStringLiteral("1999"), 3);
        addTotal(f, album, QStringLiteral("総合"), 4);
        addTotal(f, album, QStringLiteral("総合"), 1);
        recount(f, album);
        // Both dates go to the first 1999 row and the duplicate gets 0, so the overall row is 2 +
        // 0.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 2}, {"1999 (twice)", 0}, {"総合", 2}, {"総合 (twice)", 0}}));
    }

    // Either every row of the album is written or none: a failing write
    // leaves the totals as they were, and the failure reaches the caller.
    void failureChangesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("the overall row cannot be added")
            << "BEFORE INSERT ON 視聴合計 WHEN NEW.日付ID = '総合' BEGIN SELECT RAISE(ABORT, 'no'); END";
        QTest::newRow("the overall row cannot be updated")
            << "BEFORE UPDATE ON 視聴合計 WHEN NEW.日付ID = '総合' BEGIN SELECT RAISE(ABORT, 'no'); END";
    }
    void failureChangesNothing()
    {
        QFETCH(QString, trigger);
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addDate(f, album, QStringLiteral("1999-01-01"));
        addDate(f, album, QStringLiteral("2000-01-01"));
        addTotal(f, album, QStringLiteral("1999"), 5);
        // The update case needs an existing overall row to update. In the insert case there is
        // none, so the recount has to add it.
        if (trigger.contains(QLatin1String("UPDATE")))
            addTotal(f, album, QStringLiteral("総合"), 5);
        const Totals before = totalsOf(f, album);
        // The trigger refuses only the overall row. Unchanged totals afterwards therefore show
        // that the writes to the period rows were undone as well.
        f.exec(QStringLiteral("CREATE TRIGGER refuse ") + trigger);
        QVERIFY_THROWS_EXCEPTION(db::DbError, recount(f, album));
        QCOMPARE(totalsOf(f, album), before);
        f.exec(QStringLiteral("DROP TRIGGER refuse"));
        recount(f, album);
        // Once the trigger is gone, a recount gives the counts from the dates, so the failed run
        // left nothing in the way.
        QCOMPARE(totalsOf(f, album), totalsFromDates(f, album));
    }

    // Recounting twice changes nothing more.
    void recountIsSteady()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addDate(f, album, QStringLiteral("2010-10-10"));
        recount(f, album);
        const auto rows = f.query(QStringLiteral("SELECT * FROM 視聴合計 ORDER BY ID"));
        recount(f, album);
        // All columns are compared in ID order, so the second run keeps the same IDs and values
        // and adds no rows.
        QCOMPARE(f.query(QStringLiteral("SELECT * FROM 視聴合計 ORDER BY ID")), rows);
    }
};

NUPIA_TEST_MAIN(Test_total_set)
#include "tst_total_set.moc"
