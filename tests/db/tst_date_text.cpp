// Dates as the windows and the reports show them, and as the owner types them.
#include "db/DateText.h"
#include "support/Hostile.h"

#include <QTest>

namespace dates = nupia::db::dates;

class Test_date_text : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a stored value with the long kanji form the windows show and the slash form
    // the reports print. A time after an ISO date is dropped. Text that is not a date gives an
    // empty long form but passes through the slash form unchanged. NULL gives empty text in both.
    void shown_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("reports");
        QTest::newRow("a day") << QVariant(QDate(2001, 2, 3)) << "2001年2月3日" << "2001/02/03";
        QTest::newRow("ISO text") << QVariant("1999-11-27") << "1999年11月27日" << "1999/11/27";
        QTest::newRow("ISO text with a time") << QVariant("1999-11-27 08:30:00") << "1999年11月27日" << "1999/11/27";
        QTest::newRow("no date") << QVariant("いつか") << "" << "いつか";
        QTest::newRow("NULL") << QVariant() << "" << "";
    }
    void shown()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, windows);
        QFETCH(QString, reports);
        QCOMPARE(dates::longDate(stored), windows);
        QCOMPARE(dates::slashDate(stored), reports);
    }

    // Typed text is folded before it is read: full-width digits and ideographic spaces count as
    // plain ones. The year needs exactly four digits, the separators must be of one kind, and a
    // day the calendar lacks is refused.
    void typed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day"); // invalid: refused
        QTest::newRow("kanji form") << "1999年11月27日" << QDate(1999, 11, 27);
        QTest::newRow("slashes, one digit") << "2001/4/1" << QDate(2001, 4, 1);
        QTest::newRow("hyphens") << "2001-04-01" << QDate(2001, 4, 1);
        QTest::newRow("full-width digits and spaces") << "　２００１／４／１ " << QDate(2001, 4, 1);
        QTest::newRow("mixed separators") << "2001/4-1" << QDate();
        QTest::newRow("a day the calendar lacks") << "2001/2/29" << QDate();
        QTest::newRow("leap day") << "2000/2/29" << QDate(2000, 2, 29);
        QTest::newRow("two-digit year") << "01/4/1" << QDate();
        QTest::newRow("words") << "きのう" << QDate();
        QTest::newRow("full-width kanji form") << "２００１年４月１日" << QDate(2001, 4, 1);
        QTest::newRow("blanks around plain digits") << " 2001/04/01 " << QDate(2001, 4, 1);
        QTest::newRow("year only") << "2001" << QDate();
        QTest::newRow("three-digit month") << "2001/123/1" << QDate();
        QTest::newRow("five-digit year") << "20011/1/1" << QDate();
        QTest::newRow("missing day") << "2001/4/" << QDate();
        QTest::newRow("leap day with hyphens") << "2004-2-29" << QDate(2004, 2, 29);
        QTest::newRow("empty") << "" << QDate();
    }
    void typed()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        // An invalid QDate equals another invalid QDate, so a refused row passes only when
        // readTyped returns no valid day.
        QCOMPARE(dates::readTyped(text), day);
    }

    // Nothing of these is a date, and none of them is shown as one.
    void hostileTextIsNoDate()
    {
        for (const nupia::test::HostileText& h : nupia::test::hostileTexts()) {
            // Each hostile text follows the rule of the "no date" row: it is refused when typed,
            // shown as nothing in the long form, and returned unchanged in the slash form.
            QVERIFY2(!dates::readTyped(h.text).isValid(), h.name);
            QCOMPARE(dates::longDate(h.text), QString());
            QCOMPARE(dates::slashDate(h.text), h.text);
        }
    }
};

QTEST_APPLESS_MAIN(Test_date_text)
#include "tst_date_text.moc"
