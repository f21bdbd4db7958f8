// The one legacy decoder: which bytes are valid Shift_JIS and Windows-1252,
// and which reading it takes, for lists, tags, CUE sheets and file names alike.
#include "import/LegacyText.h"

#include <QStringEncoder>
#include <QTest>

using namespace nupia::import;

// Registers legacy::Choice as a metatype so it can be a data column and be read back with QFETCH.
Q_DECLARE_METATYPE(legacy::Choice)

namespace {

// Builds each Shift_JIS test text by encoding UTF-8 through Qt's windows-31j encoder, so the rows
// carry real two-byte and half-width kana sequences instead of hand-written escapes.
QByteArray sjis(const char* utf8)
{
    QStringEncoder e("windows-31j");
    return e.encode(QString::fromUtf8(utf8));
}

} // namespace

class Test_legacy_text : public QObject {
    Q_OBJECT

private slots:
    // One row per text: whether shiftJis and windows1252 accept its bytes, the reading choose
    // picks, whether choose reports that both readings were open, and the text as that reading
    // gives it. Several Latin rows are valid in both encodings and still expect Western.
    void validAndChosen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shiftJis");    // valid
        QTest::addColumn<bool>("windows1252"); // valid
        QTest::addColumn<legacy::Choice>("choice");
        QTest::addColumn<bool>("both");
        QTest::addColumn<QString>("read"); // in the reading chosen

        using C = legacy::Choice;
        QTest::newRow("ASCII: nothing to choose") << QByteArray("Blue Sky") << true << true << C::Ascii << false << "Blue Sky";
        QTest::newRow("kana in Shift_JIS") << sjis("はじまり") << true << true << C::ShiftJis << true << "はじまり";
        QTest::newRow("kanji only, in pairs") << sjis("東京物語") << true << true << C::ShiftJis << true << "東京物語";
        QTest::newRow("half-width kana words") << sjis("ｱｵｲ ｿﾗ") << true << true << C::ShiftJis << true << "ｱｵｲ ｿﾗ";
        QTest::newRow("an accent before a space: no Shift_JIS")
            << QByteArray("Caf\xe9 Noir") << false << true << C::Western << false << "Café Noir";
        QTest::newRow("Latin letters that Shift_JIS also reads stay Western")
            << QByteArray("gar\xe7ons") << true << true << C::Western << true << "garçons";
        QTest::newRow("German capitals are no half-width kana")
            << QByteArray("\xd6l und \xc4pfel") << true << true << C::Western << true << "Öl und Äpfel";
        QTest::newRow("private-use characters are no Shift_JIS")
            << QByteArray("Gu\xf0r\xfan") << false << true << C::Western << false << "Guðrún";
        QTest::newRow("a Windows-1252 quote") << QByteArray("Don\x92t") << true << true << C::Western << true << "Don’t";
        // 0x81 has no Windows-1252 character, so both checks fail; the expected reading is U+0081,
        // the byte taken as its Latin-1 code point.
        QTest::newRow("a byte Windows-1252 lacks, valid nowhere")
            << QByteArray("A\x81") << false << false << C::Western << false << "A\u0081";
    }
    void validAndChosen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shiftJis);
        QFETCH(bool, windows1252);
        QFETCH(legacy::Choice, choice);
        QFETCH(bool, both);
        QFETCH(QString, read);
        QString asSjis;
        QCOMPARE(legacy::shiftJis(bytes, &asSjis), shiftJis);
        QCOMPARE(legacy::windows1252(bytes), windows1252);
        legacy::Evidence e;
        e.add(bytes);
        // Seeded with the opposite of the expected flag, so the comparison below passes only if
        // choose writes into it.
        bool other = !both;
        QCOMPARE(legacy::choose(e, &other), choice);
        QCOMPARE(other, both);
        // Shift_JIS rows compare the text shiftJis decoded; every other row compares
        // legacy::latin1, which by the quote row maps 0x92 to a right single quotation mark.
        QCOMPARE(choice == legacy::Choice::ShiftJis ? asSjis : legacy::latin1(bytes), read);
    }

    // A whole file or album decides once: one text invalid as Shift_JIS
    // decides for Western; one of kana among Latin words for Shift_JIS.
    void evidenceOfSeveralTexts_data()
    {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<legacy::Choice>("choice");
        QTest::newRow("a Japanese title among Latin letters")
            << QList<QByteArray>{"gar\xe7ons", sjis("さくら")} << legacy::Choice::ShiftJis;
        // The second text ends on the accented byte and a space, the pair the single-text rows
        // show makes Shift_JIS invalid, and that outweighs the kana text before it.
        QTest::newRow("a text invalid as Shift_JIS") << QList<QByteArray>{sjis("さくら"), "Caf\xe9 "} << legacy::Choice::Western;
    }
    // All texts go into one Evidence before a single choose call, so the answer covers the whole
    // set.
    void evidenceOfSeveralTexts()
    {
        QFETCH(QList<QByteArray>, texts);
        QFETCH(legacy::Choice, choice);
        legacy::Evidence e;
        for (const QByteArray& t : texts)
            e.add(t);
        QCOMPARE(legacy::choose(e), choice);
    }
};

QTEST_GUILESS_MAIN(Test_legacy_text)
#include "tst_legacy_text.moc"
