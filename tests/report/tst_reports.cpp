/*
 * Checks each kind of report end to end. A database is opened through ReportFile,
 * ReportBuilder::build turns it into a ReportDocument, and PageLayout paginates that document.
 * PdfOutput writes the pages to a PDF, and pdftotext reads the PDF back as text lines that are
 * searched for expected fragments. Fixtures shared across cases are built in initTestCase, except
 * the odd-data folder, which the first row of its test creates. Other cases inspect the document
 * directly: CSV output, sort and group order, how search text is bound, reading past one piece,
 * tied rankings, cell wrapping and empty collections.
 */
#include "ReportFixture.h"
#include "report/Csv.h"
#include "report/PageLayout.h"
#include "report/PdfOutput.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <memory>

using namespace zurazado;
using nupia::test::TempProgramFolder;

// Registers ReportKind with Qt's meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(zurazado::ReportKind)

namespace {

// What make returns: the built document, the PDF's non-blank text lines and the page count from
// the layout.
struct Made {
    ReportDocument doc;
    QStringList lines; // of the PDF, blanks squeezed
    int pages = 0;
};

// Builds one report and round-trips it through a PDF. The fixed creation date passed to PageLayout
// is why the expected heading can contain "作成日 2024/01/02". The PDF is written to out.pdf inside
// the folder, so each call overwrites the previous one.
Made make(const TempProgramFolder& f, const QString& password, ReportKind kind, const ReportOptions& options)
{
    Made m;
    auto db = ReportFile(f.dbPath(), password).open();
    // The document is built into a shared_ptr because PageLayout takes the shared pointer; m.doc
    // keeps its own copy for callers.
    auto doc = std::make_shared<ReportDocument>(ReportBuilder::build(kind, options, *db));
    m.doc = *doc;
    const PageLayout layout(doc, QStringLiteral("2024/01/02"));
    m.pages = layout.pageCount();
    const QString pdf = QDir(f.path()).filePath(QStringLiteral("out.pdf"));
    PdfOutput::save(layout, pdf);
    QProcess p;
    // With -layout, pdftotext keeps the cells of a table row on one line, so a row can be matched
    // as its cells joined by spaces. The "-" argument sends the text to standard output.
    p.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Ideographic spaces become ordinary spaces first, so simplified() collapses every run of
        // spacing to a single blank and fragments can use single spaces.
        line.replace(QChar(0x3000), QLatin1Char(' '));
        line = line.simplified();
        if (!line.isEmpty())
            m.lines << line;
    }
    return m;
}

// A substring match against any line, so a fragment such as "4,000円" also matches inside a longer
// subtotal line. An empty list yields false.
bool hasLine(const QStringList& lines, const QString& fragment)
{
    for (const QString& l : lines)
        if (l.contains(fragment))
            return true;
    return false;
}

} // namespace

// QtTest runs the private slots in declaration order on one object. initTestCase runs before the
// first case and cleanupTestCase after the last, which lets the folders below live across cases.
class Test_reports : public QObject {
    Q_OBJECT
    // Built once for the suite: each encrypted file costs a key derivation
    // for every connection that fills it. The cases that only read the small
    // collection share one encrypted and one plain copy of it; the ordering
    // cases write their own dates into one encrypted file of their own.
    std::unique_ptr<TempProgramFolder> m_secret;
    // Has no password: tests open it through ReportFile with an empty QString.
    std::unique_ptr<TempProgramFolder> m_plain;
    // Encrypted, holding a single album and no other fill. Each listening-log row deletes and
    // rewrites the listening dates in this file.
    std::unique_ptr<TempProgramFolder> m_log;
    // The value exec returns for the album insert, used as アルバムID for every date the ordering
    // cases write.
    qint64 m_logAlbum = 0;
    // Stays null until the first row of oddDataGivesReadableReports fills it.
    std::unique_ptr<TempProgramFolder> m_odd;

private slots:
    // The two "secret" folders are encrypted with that password, and make and ReportFile must be
    // given the same one.
    void initTestCase()
    {
        m_secret = std::make_unique<TempProgramFolder>(QStringLiteral("secret"));
        test::fillSmallCollection(*m_secret);
        m_plain = std::make_unique<TempProgramFolder>();
        test::fillSmallCollection(*m_plain);
        m_log = std::make_unique<TempProgramFolder>(QStringLiteral("secret"));
        m_logAlbum = m_log->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('盤')"));
    }
    // Frees the folders before the test object goes away. m_odd may still be null, and resetting
    // it is then a no-op.
    void cleanupTestCase()
    {
        m_secret.reset();
        m_plain.reset();
        m_log.reset();
        m_odd.reset();
    }

    // Every row reads the same encrypted small collection. "year" is empty for all years, and
    // "absent" lists fragments that no line may contain.
    void pdfHoldsTheFigures_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QStringList>("expected"); // each must be within one line of the PDF
        QTest::addColumn<QStringList>("absent");
        // Subtotals by genre: 2 pop albums plus 1 rock album give the total of 3. "1/1" is the
        // page footer of a one-page report.
        QTest::newRow("collection list: groups, counts and price sums")
            << ReportKind::CollectionList << ""
            << QStringList{"コレクション一覧", "作成日 2024/01/02", "ジャンル：ポップ（2枚）", "ジャンル：ロック（1枚）",
                           "小計 2枚", "4,000円", "合計 3枚", "6,500円", "青い空 山田太郎", "1/1"}
            << QStringList{};
        QTest::newRow("album detail: fields, tracks in number order, dates with memos")
            << ReportKind::AlbumDetail << ""
            << QStringList{"アルバム詳細", "帯付き", "収録曲（3曲）", "1 はじまり", "2 まんなか", "10 おわり ボーナス",
                           "視聴日（3回）", "2001/04/10 最高の一枚"}
            << QStringList{};
        // Month counts of 1, 4 and 1 sum to the expected 合計 6. Restricting to 2002 is why no line
        // may mention 2001.
        QTest::newRow("listening log of a year: months with counts, deleted album marked")
            << ReportKind::ListeningLog << "2002"
            << QStringList{"2002年1月（1回）", "2002年3月（4回）", "2002年4月（1回）", "2002/03/05 Rock, \"Live\"",
                           "ライブ盤", "（削除されたアルバム ID 999）", "合計 6"}
            << QStringList{"2001年"};
        // The first number is the place and the second the count, e.g. "1 4 Rock…" means first
        // place with four listenings.
        QTest::newRow("year ranking: counted from the dates, deleted album left out")
            << ReportKind::YearRanking << ""
            << QStringList{"2001年", "1 2 青い空", "2002年", "1 4 Rock, \"Live\"", "2 1 青い空", "総合"}
            << QStringList{"消えた盤", "999"};
        // A dash stands for a year with no listening, so in 2001 only one album has a place.
        QTest::newRow("rank trend: place per year, dash when not heard")
            << ReportKind::RankTrend << ""
            << QStringList{"1 Rock, \"Live\"", "2 青い空", "2001 — 1", "2002 1 2", "順位の推移"}
            << QStringList{};
        // Cost per listen is price divided by listenings: 3,000 / 3 = 1,000 and 2,500 / 4 = 625.
        // The last fragment traces the days from purchase on 2001/4/1 to the first listening on
        // 2001/04/10 as 9.
        QTest::newRow("cost per listen, never heard, days to first listening")
            << ReportKind::CostAndUnheard << ""
            << QStringList{"青い空 山田太郎 3,000円 3 1,000円", "2,500円 4 625円", "一度も聴いていないアルバム（1枚）",
                           "聴いてない盤 佐藤花子 いつか 1,000円", "対象 2枚 平均 5日 中央値 9日 最短 0日 最長 9日",
                           "2001/4/1 2001/04/10 9"}
            << QStringList{};
        // Each year row holds twelve monthly counts and then the total: 2002 has 1 + 4 + 1 = 6,
        // matching the listening log.
        QTest::newRow("charts: per month, genre and weekday")
            << ReportKind::ListeningCharts << ""
            << QStringList{"2001 0 0 0 1 1 0 0 0 0 0 0 0 2", "2002 1 0 4 1 0 0 0 0 0 0 0 0 6", "ロック 4", "ポップ 3",
                           "月 1", "火 3", "水 3", "木 1", "金 0", "曜日別の視聴回数"}
            << QStringList{};
    }
    // Hashing the database file before and after proves that building, laying out and saving a
    // report leaves the file unchanged. A failed fragment prints every extracted line for
    // diagnosis.
    void pdfHoldsTheFigures()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, year);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const TempProgramFolder& f = *m_secret;
        const QByteArray before = nupia::test::fileHash(f.dbPath());
        ReportOptions o;
        o.scope = ReportOptions::AllAlbums;
        o.year = year;
        o.count = 10;
        const Made m = make(f, QStringLiteral("secret"), kind, o);
        for (const QString& e : expected)
            QVERIFY2(hasLine(m.lines, e), qPrintable(e + QStringLiteral("\n---\n") + m.lines.join(QLatin1Char('\n'))));
        for (const QString& a : absent)
            QVERIFY2(!hasLine(m.lines, a), qPrintable(a));
        QCOMPARE(nupia::test::fileHash(f.dbPath()), before);
    }

    // The CSV is one flat table: genre becomes the first column instead of a section, so it has no
    // subtotal rows. The comma and quotes in a title survive csv::parse. An artist text starting
    // with "=" comes back with a leading apostrophe.
    void collectionListCsvIsOneTableWithTheGroup()
    {
        const TempProgramFolder& f = *m_plain;
        ReportOptions o;
        auto db = ReportFile(f.dbPath(), QString()).open();
        const auto rows = csv::parse(ReportBuilder::build(ReportKind::CollectionList, o, *db).toCsv());
        QCOMPARE(rows.value(0), (QStringList{"ジャンル", "アルバムID", "タイトル", "アーティスト名", "レーベル", "リリース日",
                                              "収録メディア", "曲数", "購入日", "購入価格"}));
        QCOMPARE(rows.size(), 4); // header and three albums, no subtotal rows
        QCOMPARE(rows[1].mid(0, 3), (QStringList{"ポップ", "1", "青い空"}));
        QCOMPARE(rows[3].mid(0, 4), (QStringList{"ロック", "2", "Rock, \"Live\"", "'=HYPERLINK(\"x\")"}));
    }

    // The group is carried as an int and cast back to ReportOptions::Group in the test. "titles"
    // is the order across all sections, group by group.
    void sortAndGroupChoicesOrderTheList_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("sort");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("by title within genre") << int(ReportOptions::ByGenre) << 1 << false
                                               << QStringList{"聴いてない盤", "青い空", "Rock, \"Live\""};
        QTest::newRow("by price descending, no groups") << int(ReportOptions::NoGroup) << 10 << true
                                                        << QStringList{"青い空", "Rock, \"Live\"", "聴いてない盤"};
        QTest::newRow("by medium, then id") << int(ReportOptions::ByMedium) << 0 << false
                                            << QStringList{"青い空", "聴いてない盤", "Rock, \"Live\""};
    }
    // Collects the second cell of every row in section order, so both the order of the groups and
    // the order inside each group are compared.
    void sortAndGroupChoicesOrderTheList()
    {
        QFETCH(int, group);
        QFETCH(int, sort);
        QFETCH(bool, descending);
        QFETCH(QStringList, titles);
        const TempProgramFolder& f = *m_plain;
        ReportOptions o;
        o.groupBy = ReportOptions::Group(group);
        o.sortBy = sort;
        o.descending = descending;
        auto db = ReportFile(f.dbPath(), QString()).open();
        const ReportDocument doc = ReportBuilder::build(ReportKind::CollectionList, o, *db);
        QStringList got;
        for (const Section& s : doc.sections)
            for (const QStringList& row : s.rows)
                got << row[1];
        QCOMPARE(got, titles);
    }

    // The search text must be matched literally, so "%", "_" and SQL text find nothing, while a
    // quote and comma find the one album whose title contains them.
    void albumDetailSearchBindsTheTypedText_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("albums");
        QTest::newRow("part of a title") << "空" << 1;
        QTest::newRow("part of an artist") << "花子" << 1;
        QTest::newRow("quote and comma as typed") << "Rock, \"" << 1;
        QTest::newRow("percent is no wildcard") << "%" << 0;
        QTest::newRow("underscore is no wildcard") << "_" << 0;
        QTest::newRow("sql text is only text") << "' OR 1=1 --" << 0;
    }
    // An album detail section is recognised by having two columns whose first heading is "項目".
    // Counting those counts the albums the search matched.
    void albumDetailSearchBindsTheTypedText()
    {
        QFETCH(QString, search);
        QFETCH(int, albums);
        const TempProgramFolder& f = *m_plain;
        ReportOptions o;
        o.scope = ReportOptions::SearchedAlbums;
        o.search = search;
        auto db = ReportFile(f.dbPath(), QString()).open();
        const ReportDocument doc = ReportBuilder::build(ReportKind::AlbumDetail, o, *db);
        int found = 0;
        for (const Section& s : doc.sections)
            found += s.columns.size() == 2 && s.columns[0].title == QStringLiteral("項目");
        QCOMPARE(found, albums);
    }

    void albumDetailSearchWithMoreMatchesThanAPieceEnds()
    {
        // Matches on the title, the artist and the reading, more than one
        // piece of albums in all, with albums that do not match in between.
        TempProgramFolder f;
        test::fillSmallCollection(f);
        // Adds 1000 albums with a recursive CTE. When i % 4 is 0 the title matches, 1 the artist,
        // 2 the reading and 3 nothing, so 750 match.
        f.exec(QStringLiteral(
            "INSERT INTO 音楽コレクション (タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
            "SELECT CASE i % 4 WHEN 0 THEN '夜明け ' || i ELSE '盤 ' || i END, "
            "CASE i % 4 WHEN 1 THEN '夜明け楽団' ELSE '誰か' END, "
            "CASE i % 4 WHEN 2 THEN 'ﾖｱｹ 夜明け' ELSE 'ﾀﾞﾚｶ' END FROM n"));
        const int matching = 750;
        // Fails if the default pieceRows grows so much that 750 no longer exceeds a tenth of it.
        QVERIFY(matching > ReportOptions().pieceRows / 10);
        ReportOptions o;
        o.scope = ReportOptions::SearchedAlbums;
        o.search = QStringLiteral("夜明け");
        auto db = ReportFile(f.dbPath(), QString()).open();
        qint64 furthest = 0;
        ReportDocument doc;
        try {
            // The progress callback sees how many albums are done. Returning false cancels the
            // build with Cancelled, so a build that keeps reading past 750 fails instead of
            // hanging.
            doc = ReportBuilder::build(ReportKind::AlbumDetail, o, *db, [&](qint64 done, qint64) {
                furthest = done;
                return done <= matching; // a report that reads the same albums again never ends
            });
        } catch (const Cancelled&) {
            QFAIL(qPrintable(QStringLiteral("still reading after %1 albums").arg(furthest)));
        }
        // Comparing the section count with the number of distinct keys shows that no album was
        // read twice and none was skipped.
        QSet<QString> albums;
        int sections = 0;
        for (const Section& s : doc.sections)
            if (s.columns.size() == 2 && s.columns[0].title == QStringLiteral("項目")) {
                albums.insert(s.key);
                ++sections;
            }
        QCOMPARE(sections, matching);
        QCOMPARE(int(albums.size()), matching);
    }

    // One row per kind that ReportBuilder::kinds() lists, named by the report's title.
    void oddDataGivesReadableReports_data()
    {
        QTest::addColumn<ReportKind>("kind");
        for (ReportKind k : ReportBuilder::kinds())
            QTest::newRow(qPrintable(ReportBuilder::title(k))) << k;
    }
    void oddDataGivesReadableReports()
    {
        QFETCH(ReportKind, kind);
        // Every report reads the same odd collection, built for the first.
        if (!m_odd) {
            m_odd = std::make_unique<TempProgramFolder>();
            const TempProgramFolder& f = *m_odd;
            test::fillSmallCollection(f);
            // An album without a title, then one with 10000-character texts and a purchase date
            // that is not a valid calendar date.
            f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES (NULL)"));
            const QString longText = QString(10000, QChar(0x3042)); // あああ…
            const qint64 big = f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, アーティスト名, 購入日, 備考) VALUES (?, ?, ?, ?)"),
                                      {longText, longText, QStringLiteral("2001/13/45"), longText});
            {
                // One transaction wraps the 1000 track inserts and the two date rows, so they
                // commit together.
                auto db = f.open();
                nupia::db::Transaction tx(*db);
                for (int i = 1; i <= 1000; ++i)
                    db->exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲) VALUES (?, ?, ?)"),
                             {big, QString::number(i), QStringLiteral("曲%1").arg(i)});
                db->exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) VALUES ('2003-02-03', ?, '2003', ?)"),
                         {big, longText});
                // A listening row with every field NULL: no date, no album and no memo.
                db->exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) VALUES (NULL, NULL, NULL, NULL)"));
                tx.commit();
            }
        }
        const TempProgramFolder& f = *m_odd;
        ReportOptions o;
        o.scope = ReportOptions::AllAlbums;
        const Made m = make(f, QString(), kind, o);
        QVERIFY(m.pages >= 1);
        QVERIFY(!m.lines.isEmpty());
        QVERIFY2(hasLine(m.lines, ReportBuilder::title(kind)), qPrintable(m.lines.join('\n')));
        // For the album with 1000 tracks, the detail shows the count with a thousands separator,
        // the last track and an omission marker.
        if (kind == ReportKind::AlbumDetail) {
            QVERIFY(hasLine(m.lines, QStringLiteral("収録曲（1,000曲）")));
            QVERIFY(hasLine(m.lines, QStringLiteral("1000 曲1000")));
            QVERIFY(hasLine(m.lines, QStringLiteral("…（以下省略）")));
        }
        // The unreadable purchase date is left out of the days-to-first-listening figures and
        // counted as one excluded album.
        if (kind == ReportKind::CostAndUnheard)
            QVERIFY(hasLine(m.lines, QStringLiteral("購入日を日付として読めないため除いたもの：1件")));
    }

    void listeningLogIsInDateThenIdOrder_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QStringList>("days"); // inserted in this order; "" for none
        QTest::addColumn<int>("piece");
        // Mixes duplicates, several years and empty entries, which are stored as NULL. A piece of
        // 1 makes the builder read one row at a time.
        const QStringList mixed{"2003-05-02", "2001-02-10", "", "2001-02-10", "2002-12-31", "2001-02-01",
                                "2003-05-02", "", "2001-03-01", "2001-02-10", "2002-01-01", "2001-02-01"};
        QTest::newRow("all years, undated first") << "" << mixed << 4096;
        QTest::newRow("all years, a piece a row") << "" << mixed << 1;
        QTest::newRow("one year of several months") << "2001" << mixed << 4096;
        QTest::newRow("a year of one month") << "2003" << mixed << 4096;
        QTest::newRow("a year without dates") << "1999" << mixed << 4096;
        QTest::newRow("days centuries apart")
            << "" << QStringList{"2001-02-10", "0500-01-01", "2001-02-10", "9999-12-31", "0500-01-01", "2001-01-31"}
            << 4096;
        QTest::newRow("only undated") << "" << QStringList{"", ""} << 4096;
        // Files written before the dates were checked may hold other texts.
        QTest::newRow("texts of another form among the days")
            << "" << QStringList{"2001-02-10", "2001-02-10 12:00", "", "2001-02-01", "2001-02-10 08:00", "2002-01-01", "2001-02-10"}
            << 4096;
    }
    // The expected list comes from SQLite's own ORDER BY 日付, ID, in which NULL dates sort first.
    // Text comparison puts "2001-02-10 08:00" after "2001-02-10".
    void listeningLogIsInDateThenIdOrder()
    {
        QFETCH(QString, year);
        QFETCH(QStringList, days);
        QFETCH(int, piece);
        // What the log must list: the engine's order, each row under its month.
        QStringList expected;
        {
            auto db = m_log->open();
            nupia::db::Transaction tx(*db);
            // Clears the dates of the previous row, since m_log is shared by all rows.
            db->exec(QStringLiteral("DELETE FROM 視聴日"));
            // Lets the inserts bypass the table's CHECK constraints, so texts with a time after
            // the day can be stored.
            db->exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
            for (qsizetype i = 0; i < days.size(); ++i)
                db->exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, メモ) VALUES (?, ?, ?)"),
                         {days[i].isEmpty() ? QVariant() : QVariant(days[i]), m_logAlbum, QStringLiteral("n%1").arg(i)});
            tx.commit();
            nupia::db::Statement q(db->handle(), QStringLiteral("SELECT 日付, メモ FROM 視聴日 ORDER BY 日付, ID"));
            while (q.step()) {
                const QString day = q.value(0).toString();
                // A year matches only dates that start with "YYYY-", so undated rows drop out
                // whenever a year is given.
                if (!year.isEmpty() && !day.startsWith(year + QLatin1Char('-')))
                    continue;
                // Only the first ten characters are parsed, so "2001-02-10 12:00" is listed under
                // 2001年2月.
                const QDate d = QDate::fromString(day.left(10), Qt::ISODate); // a time after the day is left aside
                expected << (d.isValid() ? QStringLiteral("%1年%2月").arg(d.year()).arg(d.month()) : QStringLiteral("日付なし"))
                                + QLatin1Char(' ') + q.value(1).toString();
            }
        }
        const TempProgramFolder& f = *m_log;
        ReportOptions o;
        o.pieceRows = piece;
        o.year = year;
        auto db = ReportFile(f.dbPath(), QStringLiteral("secret")).open();
        const ReportDocument doc = ReportBuilder::build(ReportKind::ListeningLog, o, *db);
        QStringList listed;
        QStringList keys;
        // Only CSV sections hold log rows. Each is keyed by its month, and row[3] is the memo
        // written above.
        for (const Section& s : doc.sections) {
            if (!s.csv)
                continue; // the months' table
            keys << s.key;
            for (const QStringList& row : s.rows)
                listed << s.key + QLatin1Char(' ') + row[3];
        }
        QCOMPARE(listed, expected);
        // Each month may be one section only, even when pieces split its rows.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()); // each month one part
    }
    void rankingTiedAcrossManyAlbumsNamesEach_data()
    {
        QTest::addColumn<int>("albums"); // all heard once in 2001: every one shares place 1
        QTest::newRow("a few, each looked up") << 5;
        QTest::newRow("more than are looked up one by one") << 2500;
    }
    // Example with 5 albums: ids 1 to 5, and deleting id 3 leaves 1, 2, 4 and 5. Dates are written
    // only where id % 5 is not 1, so 2, 4 and 5 are heard and heard = 3.
    void rankingTiedAcrossManyAlbumsNamesEach()
    {
        QFETCH(int, albums);
        TempProgramFolder f(QStringLiteral("secret"));
        f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                              "INSERT INTO 音楽コレクション (タイトル, アーティスト名) SELECT 'T' || i, 'A' || i FROM n"),
               {albums});
        // Albums without dates and a gap in the IDs lie between those heard.
        f.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE アルバムID % 7 = 3"));
        f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID) SELECT '2001-05-05', アルバムID FROM 音楽コレクション "
                              "WHERE アルバムID % 5 <> 1"));
        const qint64 heard = f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong();
        ReportOptions o;
        auto db = ReportFile(f.dbPath(), QStringLiteral("secret")).open();
        const ReportDocument doc = ReportBuilder::build(ReportKind::YearRanking, o, *db);
        // Every tied album must appear in both sections, the year 2001 and the overall one, ranked
        // 1 and paired with its own artist.
        QCOMPARE(doc.sections.size(), 2); // 2001 and 総合
        for (const Section& s : doc.sections) {
            QCOMPARE(qint64(s.rows.size()), heard);
            for (const QStringList& row : s.rows) {
                QCOMPARE(row[0], QStringLiteral("1"));
                const QString n = row[2].mid(1);
                QVERIFY2(row[2].startsWith(QLatin1Char('T')) && row[3] == QStringLiteral("A") + n, qPrintable(row.join(u'|')));
                // No deleted or undated album may appear.
                QVERIFY(n.toInt() % 7 != 3 && n.toInt() % 5 != 1);
            }
        }
    }
    // "wraps" is true when the text cannot fit on one line of the column.
    void wrappedCellTakesTheLinesItNeeds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wraps"); // wider than the page
        QTest::newRow("a few kana") << QString(20, QChar(0x3042)) << false;
        QTest::newRow("kana past the edge") << QString(100, QChar(0x3042)) << true;
        QTest::newRow("wide latin past the edge") << QString(150, QLatin1Char('W')) << true;
        QTest::newRow("half-width kana past the edge") << QString(190, QChar(0xFF71)) << true;
        QTest::newRow("short with a sign of another script") << QStringLiteral("よかった ♪ ✓") << false;
        QTest::newRow("long with a sign of another script") << QString(90, QChar(0x3042)) + QStringLiteral("✓") << true;
    }
    void wrappedCellTakesTheLinesItNeeds()
    {
        QFETCH(QString, text);
        QFETCH(bool, wraps);
        // Lays out 300 rows of one left-aligned column, so the extra lines each wrapped cell takes
        // add up to more pages than for a single "あ".
        auto pages = [](const QString& cell) {
            auto doc = std::make_shared<ReportDocument>();
            Section s;
            s.columns = {Column{QStringLiteral("メモ"), 1, Column::Left, true}};
            for (int i = 0; i < 300; ++i)
                s.rows.push_back({cell});
            doc->sections << s;
            return PageLayout(doc, QStringLiteral("2024/01/02")).pageCount();
        };
        QCOMPARE(pages(text) > pages(QStringLiteral("あ")), wraps);
    }

    void emptyCollectionSaysSo_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("collection list") << ReportKind::CollectionList << "アルバムがありません。";
        QTest::newRow("album detail") << ReportKind::AlbumDetail << "該当するアルバムはありません。";
        QTest::newRow("listening log") << ReportKind::ListeningLog << "視聴日がありません。";
        QTest::newRow("ranking") << ReportKind::YearRanking << "視聴日がありません。";
        QTest::newRow("trend") << ReportKind::RankTrend << "視聴日がありません。";
        QTest::newRow("charts") << ReportKind::ListeningCharts << "視聴日がありません。";
    }
    // An empty folder with no fill: each kind must print its own empty message instead of failing.
    void emptyCollectionSaysSo()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, text);
        TempProgramFolder f;
        ReportOptions o;
        o.scope = ReportOptions::AllAlbums;
        const Made m = make(f, QString(), kind, o);
        QVERIFY2(hasLine(m.lines, text), qPrintable(m.lines.join('\n')));
    }
};

// The generated moc file is included after this line because Test_reports is declared with
// Q_OBJECT inside this .cpp.
NUPIA_TEST_MAIN(Test_reports)
#include "tst_reports.moc"
