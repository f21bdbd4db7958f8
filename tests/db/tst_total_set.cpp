// The totals maintenance on its own, straight on a database file.
#include "support/Listening.h"
#include "support/TestSupport.h"

#include "db/DbError.h"
#include "db/TOTAL_SET.h"

#include <QFile>
#include <QRandomGenerator>

using namespace nupia;
using namespace nupia::test;

// Each test builds its own TempProgramFolder and reads the results back through fresh handles, so
// no state carries from one test to the next.
class Test_total_set : public QObject {
    Q_OBJECT

    // Runs the recount as the window does at closing.
    static void recount(const TempProgramFolder& f, qint64 album)
    {
        // The handle lives only for this call, so the recount runs on its own connection against
        // what the helpers have already written.
        auto d = f.open();
        listening::TOTAL_SET(*d, album);
    }

    // Every row of 視聴合計, its ID and the type of its total included.
    static QList<QVariantList> allTotals(db::Database& d)
    {
        QList<QVariantList> rows;
        // typeof(合計) lets a comparison catch a total stored as text or real, not only a wrong
        // number. ORDER BY ID lines the two lists up row for row, since IDs must match as well.
        db::Statement st(d.handle(), QStringLiteral("SELECT ID, アルバムID, 日付ID, 合計, typeof(合計) FROM 視聴合計 ORDER BY ID"));
        while (st.step())
            rows.append({st.value(0), st.value(1), st.value(2), st.value(3), st.value(4)});
        return rows;
    }

    // The fixture: albums 1..albums; each date "album|yyyy-MM-dd" (its 日付ID
    // the year) or "album|yyyy-MM-dd|key" (key "-" for NULL); each total
    // "album|key|total" (total empty for NULL).
    static void build(const TempProgramFolder& f, int albums, const QStringList& dates, const QStringList& totals)
    {
        auto d = f.open();
        db::Transaction unit(*d);
        // Album IDs are bound explicitly as 1..albums, so the album numbers in the date and total
        // strings point at these rows.
        db::Statement album(d->handle(), QStringLiteral("INSERT INTO 音楽コレクション (アルバムID, タイトル) VALUES (?, 'A')"));
        for (int a = 1; a <= albums; ++a) {
            album.bind(1, a);
            album.step();
            // Resetting after each step lets the same prepared insert be bound again for the next
            // album.
            album.reset();
        }
        db::Statement date(d->handle(), QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES (?, ?, ?)"));
        for (const QString& text : dates) {
            const QStringList p = text.split(u'|');
            // For "3|1999-02-02|-", p is ["3","1999-02-02","-"], so the key is "-" and is bound as
            // NULL. For "1|2001-02-02" there is no third part, so the key is "2001", the first
            // four characters of the date.
            const QString key = p.size() > 2 ? p[2] : p[1].left(4);
            date.bindAll({p[1], p[0].toLongLong(), key == u"-" ? QVariant() : QVariant(key)});
            date.step();
            date.reset();
        }
        db::Statement total(d->handle(), QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)"));
        for (const QString& text : totals) {
            const QStringList p = text.split(u'|');
            // QString::split keeps empty parts, so "1|1999|" still has p[2], which is empty and
            // becomes a NULL total. "1|総合|5" gives album 1, key 総合 and total 5.
            total.bindAll({p[0].toLongLong(), p[1], p[2].isEmpty() ? QVariant() : QVariant(p[2].toLongLong())});
            total.step();
            total.reset();
        }
        // All fixture rows go in through one transaction and become visible to later connections
        // only at this commit.
        unit.commit();
    }

    // Albums with a random mix of dates, period rows, overall rows, repeated
    // keys, totals that are wrong or NULL, dates without a period; more albums
    // than one piece of the recount reads.
    static void randomFixture(quint32 seed, int albums, QStringList& dates, QStringList& totals, QList<qint64>& set)
    {
        // Seeding makes each seed produce the same fixture on every run, so a failing data row can
        // be replayed exactly.
        QRandomGenerator random(seed);
        const QStringList keys = {QStringLiteral("1998"), QStringLiteral("1999"), QStringLiteral("2000"),
                                  QStringLiteral("2001"), QStringLiteral("総合")};
        for (int a = 1; a <= albums; ++a) {
            // Between 0 and 3 dates per album, so some albums get none at all.
            for (int n = random.bounded(4); n > 0; --n) {
                // Offsets are 0..1459 days from 1998-01-01. With 2000 being a leap year, the
                // latest day is 2001-12-30, so every date falls in one of the years 1998–2001
                // listed in keys.
                const QDate day = QDate(1998, 1, 1).addDays(random.bounded(4 * 365));
                // Kind 0 (1 in 20) leaves the date without a period key, kind 1 puts it under 総合,
                // and any other kind takes the year as key in build.
                const int kind = random.bounded(20);
                dates << QStringLiteral("%1|%2%3").arg(a).arg(day.toString(Qt::ISODate),
                                                          kind == 0 ? QStringLiteral("|-") : kind == 1 ? QStringLiteral("|総合") : QString());
            }
            // Between 0 and 3 total rows per album, drawn from the same keys, so the same key can
            // repeat. One in ten has a NULL total and the rest hold 0..4, mostly not the real
            // count.
            for (int n = random.bounded(4); n > 0; --n)
                totals << QStringLiteral("%1|%2|%3").arg(a).arg(keys[random.bounded(int(keys.size()))],
                                                               random.bounded(10) == 0 ? QString() : QString::number(random.bounded(5)));
            // About four albums in five go into the set; the rest must stay exactly as built.
            if (random.bounded(5) != 0)
                set << a;
        }
        // Not in album order, and one album given twice.
        std::shuffle(set.begin(), set.end(), random);
        set << set.first();
    }

private slots:
    // Each row pairs a date with its expected long form and period key; the invalid date expects
    // an empty key.
    void periodKey_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("longForm");
        QTest::addColumn<QString>("key");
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
        // Running under Japanese, English and Persian defaults shows that both the long form and
        // the key come out in the Japanese form whatever the default locale is.
        for (const QLocale& locale : {QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Persian, QLocale::Iran)}) {
            QLocale::setDefault(locale);
            // An invalid date has no long form to check, so only its key is compared.
            if (day.isValid())
                QCOMPARE(listening::longDate(day), longForm);
            QCOMPARE(listening::periodKey(day), key);
        }
        // The Japanese default is put back so the tests that follow run under it.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        // The string form tolerates a leading space and a space before 年 and still gives "1999".
        // An English long date yields an empty key.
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
        // 1999 has two dates, 2001 has three, and the overall row holds 2 + 3 = 5.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 2}, {"2001", 3}, {"総合", 5}}));
        // Grouping on the two types leaves one row per distinct type pair, so a single
        // integer/integer row means that no row stored its album or total as text.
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
        // This row must survive with 0, not be deleted.
        addTotal(f, album, QStringLiteral("2002"), 4); // its dates are gone
        const qint64 overall = addTotal(f, album, QStringLiteral("総合"), 13);
        recount(f, album);
        // 1999 and 2000 have one date each, so the overall row is 2. The 2000 row is the only new
        // one and comes last.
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
        // The count covers the whole table, not just this album.
        QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 0);
    }

    void lastDateGoneLeavesZeros()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addTotal(f, album, QStringLiteral("1999"), 1);
        addTotal(f, album, QStringLiteral("総合"), 1);
        recount(f, album);
        // Both rows are kept and set to 0, rather than removed.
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
        // This date has a NULL アルバムID, so it belongs to no album.
        f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, 日付ID) VALUES ('1999-02-02', '1999')"));
        addTotal(f, other, QStringLiteral("1999"), 7);
        recount(f, album);
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 1}, {"総合", 1}}));
        // The other album's 7 stays even though it has a single date, because only the album
        // passed to the recount is touched.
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
        // Two dates in 1999 put 2 on the first 1999 row and on the first overall row; each
        // duplicate row gets 0.
        QCOMPARE(totalsOf(f, album), (Totals{{"1999", 2}, {"1999 (twice)", 0}, {"総合", 2}, {"総合 (twice)", 0}}));
    }

    // Either every row of the album is written or none: a failing write
    // leaves the totals as they were, and the failure reaches the caller.
    void failureChangesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        // No overall row exists before the recount, so it must be inserted, and the trigger aborts
        // that insert. Any period row already written by then has to be undone.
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
        // The update case needs an overall row already in place, so that the recount updates it
        // instead of inserting one.
        if (trigger.contains(QLatin1String("UPDATE")))
            addTotal(f, album, QStringLiteral("総合"), 5);
        const Totals before = totalsOf(f, album);
        // The trigger is created after the snapshot, so the snapshot reflects the state before any
        // failure.
        f.exec(QStringLiteral("CREATE TRIGGER refuse ") + trigger);
        // The DbError must come out of the recount call rather than being swallowed.
        QVERIFY_THROWS_EXCEPTION(db::DbError, recount(f, album));
        QCOMPARE(totalsOf(f, album), before);
        f.exec(QStringLiteral("DROP TRIGGER refuse"));
        recount(f, album);
        // Once the trigger is gone, the same recount succeeds, which shows the failed attempt left
        // nothing that blocks a later run.
        QCOMPARE(totalsOf(f, album), totalsFromDates(f, album));
    }

    // The recount of many albums at once, as the import runs it, leaves
    // 視聴合計 exactly as the recount album by album does on a copy of the
    // same file: the same rows, IDs, keys and totals.
    void manyAlbumsAsAlbumByAlbum_data()
    {
        QTest::addColumn<int>("albums");
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QStringList>("totals");
        QTest::addColumn<QList<qint64>>("set");
        // Album 1 has nothing; album 2 has one date.
        QTest::newRow("album with neither dates nor totals gets no rows") << 2 << QStringList{"2|1999-01-01"} << QStringList{}
                                                                           << QList<qint64>{1, 2};
        QTest::newRow("first rows of every period and the overall row")
            << 1 << QStringList{"1|1999-01-01", "1|2001-02-02", "1|2001-03-03"} << QStringList{} << QList<qint64>{1};
        QTest::newRow("period with its dates gone keeps its row at 0")
            << 1 << QStringList{"1|1999-01-01"} << QStringList{"1|2002|4", "1|総合|5", "1|1999|1"} << QList<qint64>{1};
        QTest::newRow("last date gone leaves zeros") << 1 << QStringList{} << QStringList{"1|1999|1", "1|総合|1"}
                                                     << QList<qint64>{1};
        QTest::newRow("second row of a key set to 0, the first carries the count")
            << 1 << QStringList{"1|1999-01-01", "1|1999-02-01"}
            << QStringList{"1|1999|1", "1|1999|3", "1|総合|4", "1|総合|1"} << QList<qint64>{1};
        QTest::newRow("missing overall row added") << 1 << QStringList{"1|1999-01-01", "1|2000-01-01"}
                                                   << QStringList{"1|1999|1"} << QList<qint64>{1};
        QTest::newRow("NULL totals recounted") << 1 << QStringList{"1|1999-01-01"} << QStringList{"1|1999|", "1|総合|"}
                                               << QList<qint64>{1};
        QTest::newRow("dates without a period or under the overall key count nowhere")
            << 1 << QStringList{"1|1999-01-01", "1|1999-02-02|-", "1|1999-03-03|総合"} << QStringList{} << QList<qint64>{1};
        QTest::newRow("albums not in the set untouched")
            << 3 << QStringList{"1|1999-01-01", "2|1999-01-01", "3|2000-01-01"} << QStringList{"2|1999|7", "3|総合|9"}
            << QList<qint64>{1};
        QTest::newRow("new rows added in the order the albums are given")
            << 3 << QStringList{"1|1999-01-01", "2|2000-01-01", "3|2001-01-01"} << QStringList{} << QList<qint64>{3, 1, 2};
        QTest::newRow("album given twice recounted once") << 1 << QStringList{"1|1999-01-01"} << QStringList{"1|2000|2"}
                                                          << QList<qint64>{1, 1};
        // build only creates album 1, so albums 5, 6 and 7 have no row in 音楽コレクション, and album 7
        // has neither dates nor totals.
        QTest::newRow("album without an album row") << 1 << QStringList{"5|1999-01-01"} << QStringList{"6|1999|3"}
                                                    << QList<qint64>{5, 6, 7};
        // With 1300 albums, the set is larger than one piece of the batch recount, so a piece
        // boundary falls inside it.
        for (quint32 seed : {1u, 2u, 3u}) {
            QStringList dates, totals;
            QList<qint64> set;
            randomFixture(seed, 1300, dates, totals, set);
            QTest::newRow(qPrintable(QStringLiteral("random albums, several pieces, seed %1").arg(seed)))
                << 1300 << dates << totals << set;
        }
    }
    void manyAlbumsAsAlbumByAlbum()
    {
        QFETCH(int, albums);
        QFETCH(QStringList, dates);
        QFETCH(QStringList, totals);
        QFETCH(QList<qint64>, set);
        TempProgramFolder f;
        build(f, albums, dates, totals);
        // The copy is taken after build and before any recount, so both files start identical.
        const QString copy = QDir(f.path()).filePath(QStringLiteral("copy.mdb"));
        QVERIFY(QFile::copy(f.dbPath(), copy));

        db::Database byAlbum(copy, QString());
        byAlbum.exec(QStringLiteral("PRAGMA synchronous=OFF")); // a commit per album; the copy needs no sync
        const QList<QVariantList> before = allTotals(byAlbum);
        // The set is walked in its given order, duplicate included, one TOTAL_SET per entry.
        for (qint64 album : set)
            listening::TOTAL_SET(byAlbum, album);
        {
            auto d = f.open();
            db::Transaction unit(*d);
            // run takes a std::vector, so the QList is copied into one with its order and
            // duplicate kept.
            const std::vector<qint64> albumIds(set.cbegin(), set.cend());
            listening::TotalsRecount(*d).run(albumIds);
            unit.commit();
        }
        auto d = f.open();
        // Whole tables are compared, IDs included, so even the order in which rows were added must
        // match.
        QCOMPARE(allTotals(*d), allTotals(byAlbum));
        // Only the random rows have sets this large. The check makes sure their fixture really
        // changed something, so the equality above is not between two untouched tables.
        if (set.size() > 1000) // the fixture has something to change
            QVERIFY(allTotals(byAlbum) != before);
    }

    // Recounting twice changes nothing more.
    void recountIsSteady()
    {
        TempProgramFolder f;
        const qint64 album = addAlbum(f, QStringLiteral("A"));
        addDate(f, album, QStringLiteral("2010-10-10"));
        recount(f, album);
        // Every column is kept, so the second run must leave IDs as well as totals unchanged.
        const auto rows = f.query(QStringLiteral("SELECT * FROM 視聴合計 ORDER BY ID"));
        recount(f, album);
        QCOMPARE(f.query(QStringLiteral("SELECT * FROM 視聴合計 ORDER BY ID")), rows);
    }
};

NUPIA_TEST_MAIN(Test_total_set)
#include "tst_total_set.moc"
