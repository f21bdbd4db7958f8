/*
 * Tests the CSV side of reports: how csv::appendCell quotes and guards one cell, how csv::parse
 * and nupia::csv::unguard give it back, how number cells lose their display formatting, and how a
 * collection list from ReportBuilder and a TableExport of every table come out as CSV. Each
 * data-driven slot takes its rows from the matching _data slot. The report and export tests start
 * from the three albums of fillSmallCollection, so row positions and prices are known in advance.
 */
#include "ReportFixture.h"
#include "report/Csv.h"
#include "db/TypedPrice.h"
#include "report/ReportBuilder.h"
#include "report/ReportFile.h"
#include "report/TableExport.h"

#include <QDir>
#include <QFile>

using namespace zurazado;
using nupia::test::TempProgramFolder;

class Test_report_csv : public QObject {
    Q_OBJECT

    static QByteArray cell(const QString& s)
    {
        // Writes one cell into an empty buffer, so the test sees only the bytes appendCell adds,
        // with no separator or line end.
        QByteArray out;
        csv::appendCell(out, s);
        return out;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // An unreadable file gives empty bytes, which then fail the byte order mark check of the
        // export test instead of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void cellsAreQuotedAndDefused_data()
    {
        // Each row gives the value, the exact bytes appendCell must write, and the field
        // csv::parse must read back, which is still guarded.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("plain text stays") << "abc" << QByteArray("abc") << "abc";
        QTest::newRow("japanese stays") << "青い空" << QString("青い空").toUtf8() << "青い空";
        QTest::newRow("comma is quoted") << "a,b" << QByteArray("\"a,b\"") << "a,b";
        QTest::newRow("quote is doubled") << "say \"hi\"" << QByteArray("\"say \"\"hi\"\"\"") << "say \"hi\"";
        QTest::newRow("line feed is quoted") << "one\ntwo" << QByteArray("\"one\ntwo\"") << "one\ntwo";
        QTest::newRow("carriage return line feed is quoted") << "one\r\ntwo" << QByteArray("\"one\r\ntwo\"") << "one\r\ntwo";
        // A leading =, +, - or @ gets an apostrophe in front; csv::parse keeps that apostrophe,
        // and only unguard takes it off again.
        QTest::newRow("formula with = is defused") << "=1+1" << QByteArray("'=1+1") << "'=1+1";
        QTest::newRow("formula with + is defused") << "+A1" << QByteArray("'+A1") << "'+A1";
        QTest::newRow("formula with - is defused") << "-A1*2" << QByteArray("'-A1*2") << "'-A1*2";
        QTest::newRow("formula with @ is defused") << "@SUM(A1)" << QByteArray("'@SUM(A1)") << "'@SUM(A1)";
        // Guarding comes before quoting: the apostrophe sits inside the quotes, and the inner
        // quotes are doubled.
        QTest::newRow("formula with a comma is defused inside quotes")
            << "=HYPERLINK(\"x\",\"y\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"") << "'=HYPERLINK(\"x\",\"y\")";
        QTest::newRow("tab at the start is defused") << "\tx" << QByteArray("'\tx") << "'\tx";
        // A leading carriage return is guarded and, unlike a leading tab, also quoted, because a
        // CR inside a field needs quotes.
        QTest::newRow("carriage return at the start is defused") << "\rx" << QByteArray("\"'\rx\"") << "'\rx";
        QTest::newRow("title +1 stays text") << "+1" << QByteArray("'+1") << "'+1";
        QTest::newRow("text -2+3 stays text") << "-2+3" << QByteArray("'-2+3") << "'-2+3";
        QTest::newRow("text =A1 stays text") << "=A1" << QByteArray("'=A1") << "'=A1";
        QTest::newRow("text @x stays text") << "@x" << QByteArray("'@x") << "'@x";
        // In text columns even plain signed numbers are guarded; only appendNumberCell, tested
        // below, writes them bare.
        QTest::newRow("negative number in a text column stays text") << "-12" << QByteArray("'-12") << "'-12";
        QTest::newRow("signed decimal in a text column stays text") << "+3.5" << QByteArray("'+3.5") << "'+3.5";
        QTest::newRow("lone minus is defused") << "-" << QByteArray("'-") << "'-";
        QTest::newRow("number without a sign stays") << "1200" << QByteArray("1200") << "1200";
        QTest::newRow("empty stays empty") << "" << QByteArray() << "";
        // Apostrophes already in front of a trigger character get one more, so unguard, taking one
        // away, restores the value; an apostrophe before ordinary text is left alone because
        // unguard leaves it too.
        QTest::newRow("apostrophe before = gets one more") << "'=x" << QByteArray("''=x") << "''=x";
        QTest::newRow("apostrophes before @ get one more") << "''@x" << QByteArray("'''@x") << "'''@x";
        QTest::newRow("apostrophe before text stays") << "'80s" << QByteArray("'80s") << "'80s";
        QTest::newRow("lone apostrophe stays") << "'" << QByteArray("'") << "'";
    }
    // What the writer guards, the reader's unguard gives back as it was.
    void cellsAreQuotedAndDefused()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QFETCH(QString, readBack);
        QCOMPARE(cell(value), written);
        // Putting the value between two other fields checks that quoting keeps the field
        // boundaries when the row is parsed.
        QByteArray row;
        csv::appendRow(row, {QStringLiteral("before"), value, QStringLiteral("after")});
        const auto rows = csv::parse(row);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], (QStringList{QStringLiteral("before"), readBack, QStringLiteral("after")}));
        QString unguarded = rows[0][1];
        nupia::csv::unguard(unguarded);
        QCOMPARE(unguarded, value);
    }

    void numberColumnsHoldPlainNumbers_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("written");
        // Thousands separators, 円 and a leading plus are dropped, so "-1,500円" becomes -1500; the
        // dash and "-2+3" are not numbers and go through the guarded text path.
        QTest::newRow("negative price as shown") << "-1,500円" << QByteArray("-1500");
        QTest::newRow("price as shown") << "3,000円" << QByteArray("3000");
        QTest::newRow("count with separators") << "12,345" << QByteArray("12345");
        QTest::newRow("plain negative") << "-12" << QByteArray("-12");
        QTest::newRow("plus sign dropped") << "+3.5" << QByteArray("3.5");
        QTest::newRow("dash for none stays text") << "—" << QString("—").toUtf8();
        QTest::newRow("formula is still defused") << "-2+3" << QByteArray("'-2+3");
        QTest::newRow("empty stays empty") << "" << QByteArray();
    }
    void numberColumnsHoldPlainNumbers()
    {
        QFETCH(QString, shown);
        QFETCH(QByteArray, written);
        QByteArray out;
        csv::appendNumberCell(out, shown);
        QCOMPARE(out, written);
    }

    void reportCsvKeepsTextAsTextAndPricesAsNumbers()
    {
        TempProgramFolder f;
        test::fillSmallCollection(f);
        // Two extra albums whose title, artist and genre start with trigger characters, with
        // prices of -500 and 0.
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, アーティスト名, ジャンル, 購入価格) VALUES (?, ?, ?, ?)"),
               {QStringLiteral("+1"), QStringLiteral("-2+3"), QStringLiteral("@x"), -500});
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, アーティスト名, ジャンル, 購入価格) VALUES (?, ?, ?, ?)"),
               {QStringLiteral("=A1"), QStringLiteral("\t左"), QStringLiteral("@x"), 0});
        ReportOptions o;
        o.groupBy = ReportOptions::NoGroup;
        // The folder was made without a password, so an empty one is passed.
        auto db = ReportFile(f.dbPath(), QString()).open();
        const auto rows = csv::parse(ReportBuilder::build(ReportKind::CollectionList, o, *db).toCsv());
        // Without grouping, the CSV is one header line plus one line per album: 3 from the fixture
        // and 2 inserted here, so 6 in all, with the title in column 1 and the price in column 9.
        QCOMPARE(rows[0][1], QStringLiteral("タイトル"));
        QCOMPARE(rows[0][9], QStringLiteral("購入価格"));
        QCOMPARE(rows.size(), 6);
        // Row 1 is 青い空, whose 3,000円 comes out as a bare 3000; rows 4 and 5 are the two albums
        // inserted above, in that order.
        QCOMPARE(rows[1][9], QStringLiteral("3000"));
        QCOMPARE(rows[4].mid(1, 3), (QStringList{"'+1", "'-2+3", "'@x"}));
        QCOMPARE(rows[4][9], QStringLiteral("-500"));
        QCOMPARE(rows[5].mid(1, 3), (QStringList{"'=A1", "'\t左", "'@x"}));
        QCOMPARE(rows[5][9], QStringLiteral("0"));
    }

    void pricesAsTyped()
    {
        // A price is read from an integer or from text with separators, a 円 suffix or a ¥ prefix;
        // text that is not a price and a null give no value, which value_or(-1) would show as -1.
        QCOMPARE(nupia::db::readTypedPrice(QVariant(qint64(2500))).value_or(-1), 2500);
        QCOMPARE(nupia::db::readTypedPrice(QStringLiteral("3,000円")).value_or(-1), 3000);
        QCOMPARE(nupia::db::readTypedPrice(QStringLiteral("¥1,200")).value_or(-1), 1200);
        QVERIFY(!nupia::db::readTypedPrice(QStringLiteral("高い")));
        QVERIFY(!nupia::db::readTypedPrice(QVariant()));
    }

    void exportWritesEveryTableWithMarkAndTrickyValues()
    {
        TempProgramFolder f(QStringLiteral("pw"));
        test::fillSmallCollection(f);
        f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, 備考) VALUES (?, ?)"),
               {QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("一行目\r\n二行目, \"引用\"")});
        // Equal hashes before and after show that the export leaves the collection file unchanged.
        const QByteArray before = nupia::test::fileHash(f.dbPath());
        QTemporaryDir out;
        TableExport::run(ReportFile(f.dbPath(), QStringLiteral("pw")), out.path());
        QCOMPARE(nupia::test::fileHash(f.dbPath()), before);

        // Every table's file starts with the UTF-8 byte order mark and has one header line plus
        // one line for each row of that table.
        for (const QString& table : TableExport::tables()) {
            const QByteArray data = read(QDir(out.path()).filePath(table + QStringLiteral(".csv")));
            QVERIFY2(data.startsWith("\xEF\xBB\xBF"), qPrintable(table));
            const auto rows = csv::parse(data);
            QCOMPARE(qint64(rows.size() - 1), f.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong());
        }
        const auto albums = csv::parse(read(QDir(out.path()).filePath(QStringLiteral("音楽コレクション.csv"))));
        // The header uses the column names as they are stored, including the half-width kana
        // column.
        QCOMPARE(albums[0], (QStringList{"アルバムID", "タイトル", "ｱｰﾃｨｽﾄﾒｲ", "アーティスト名", "ジャンル", "レーベル",
                                          "リリース日", "収録メディア", "収録曲数", "購入日", "購入価格", "備考"}));
        QCOMPARE(albums[1][1], QStringLiteral("青い空"));
        QCOMPARE(albums[1][10], QStringLiteral("3000"));
        QCOMPARE(albums[2][1], QStringLiteral("Rock, \"Live\""));
        // The fixture's =HYPERLINK artist comes back guarded.
        QCOMPARE(albums[2][3], QStringLiteral("'=HYPERLINK(\"x\")"));
        // Row 4 is the album inserted in this test; its formula title is guarded, and the CRLF,
        // comma and quotes in its note survive the round trip.
        QCOMPARE(albums[4][1], QStringLiteral("'=cmd|' /C calc'!A0"));
        QCOMPARE(albums[4][11], QStringLiteral("一行目\r\n二行目, \"引用\""));
        // Row 3 is 聴いてない盤, whose レーベル is NULL and is written as an empty field.
        QCOMPARE(albums[3][5], QString()); // NULL
    }

    void cancelledOrFailedExportLeavesNothing()
    {
        TempProgramFolder f;
        test::fillSmallCollection(f);
        QTemporaryDir out;
        int calls = 0;
        // The progress callback returns false on its first call, so the run throws Cancelled, and
        // the output folder must hold no partial files.
        QVERIFY_THROWS_EXCEPTION(Cancelled, TableExport::run(ReportFile(f.dbPath(), QString()), out.path(),
                                                             [&](qint64, qint64) { return ++calls < 1; }));
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
        // An output folder that does not exist makes the run throw std::runtime_error.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TableExport::run(ReportFile(f.dbPath(), QString()),
                                                                      out.filePath(QStringLiteral("no/such/folder"))));
    }
};

NUPIA_TEST_MAIN(Test_report_csv)
#include "tst_report_csv.moc"
