#pragma once

#include <QList>
#include <QString>
#include <QTest>

// Texts that break careless code: pasted into SQL, into a LIKE pattern, into
// a CSV cell or a spreadsheet formula, cut at a byte or a UTF-16 unit, or
// trimmed on the way. Every window's tests of hostile input take their rows
// from this one table, so a case added here is tried everywhere.
namespace nupia::test {

struct HostileText {
    const char* name; // the `_data` row's name
    QString text;
    bool oneLine; // fits a one-line box as typed (no line break in it)
};

inline const QList<HostileText>& hostileTexts()
{
    static const QList<HostileText> texts = {
        {"single and double quotes", QStringLiteral("It's a \"live\" take ''"), true},
        {"statement after a quote", QStringLiteral("'); DROP TABLE 音楽コレクション; --"), true},
        {"condition always true", QStringLiteral("x' OR '1'='1"), true},
        {"LIKE wildcards", QStringLiteral("100% _pure_ %%"), true},
        {"backslashes", QStringLiteral("C:\\Music\\new\\"), true},
        {"control characters", QStringLiteral("bell\x07 and \x1F unit"), true},
        {"tab", QStringLiteral("tab\there"), true},
        {"CR LF and LF", QStringLiteral("line1\r\nline2\nline3"), false},
        {"very long", QString(2000, QLatin1Char('x')) + QStringLiteral("終"), true},
        {"emoji and surrogate pairs", QStringLiteral("🎸 𝄞clef 👨‍👩‍👧 end"), true},
        {"half-width kana", QStringLiteral("ｻﾝﾌﾟﾙ･ﾊﾞﾝﾄﾞ ｶﾞﾝｽﾞ"), true},
        {"leading =", QStringLiteral("=1+1"), true},
        {"leading +", QStringLiteral("+81 3 1234"), true},
        {"leading -", QStringLiteral("-12"), true},
        {"leading @", QStringLiteral("@SUM(A1)"), true},
    };
    return texts;
}

// One `_data` row for each text that fits a one-line box, named after it; the
// test's one column is the text.
inline void addOneLineHostileRows()
{
    for (const HostileText& h : hostileTexts())
        if (h.oneLine)
            QTest::newRow(h.name) << h.text;
}

// The table's text of that name; a missing name ends the test run.
inline QString hostileText(const char* name)
{
    for (const HostileText& h : hostileTexts())
        if (qstrcmp(h.name, name) == 0)
            return h.text;
    qFatal("no hostile text %s", name);
}

} // namespace nupia::test
