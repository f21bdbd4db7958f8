#pragma once

#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

namespace zurazado::test {

// A small collection whose reports have figures worked out by hand:
//   ポップ: 青い空 (3,000円, bought 2001/4/1, heard 2001-04-10, 2001-05-01, 2002-01-02)
//           聴いてない盤 (1,000円, bought "いつか", never heard)
//   ロック: Rock, "Live" (2,500円, bought 2002年3月5日, heard 2002-03-05, 2002-03-06, 2002-03-20, 2002-04-01)
//   and one listening date (2002-03-07) of an album that was deleted.
inline void fillSmallCollection(const nupia::test::TempProgramFolder& f)
{
    const auto album = [&](const QVariantList& v) {
        return f.exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル, アーティスト名, ジャンル, レーベル, "
                                     "収録メディア, 購入日, 購入価格, 備考) VALUES (?,?,?,?,?,?,?,?)"), v);
    };
    const qint64 a1 = album({"青い空", "山田太郎", "ポップ", "ソニー", "CD", "2001/4/1", 3000, "帯付き"});
    const qint64 a2 = album({"Rock, \"Live\"", "=HYPERLINK(\"x\")", "ロック", "東芝", "LP", "2002年3月5日", 2500, QVariant()});
    const qint64 a3 = album({"聴いてない盤", "佐藤花子", "ポップ", QVariant(), "CD", "いつか", 1000, QVariant()});
    Q_UNUSED(a3);
    for (const auto& t : QList<QVariantList>{{a1, "1", "はじまり", QVariant()}, {a1, "10", "おわり", "ボーナス"},
                                             {a1, "2", "まんなか", QVariant()}})
        f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲, コメント) VALUES (?,?,?,?)"), t);
    const auto date = [&](qint64 id, const char* d, const QVariant& memo) {
        f.exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) VALUES (?,?,?,?)"),
               {QString::fromLatin1(d), id, QString::fromLatin1(d).left(4), memo});
    };
    date(a1, "2001-04-10", "最高の一枚");
    date(a1, "2001-05-01", QVariant());
    date(a1, "2002-01-02", QVariant());
    date(a2, "2002-03-05", "ライブ盤");
    date(a2, "2002-03-06", QVariant());
    date(a2, "2002-03-20", QVariant());
    date(a2, "2002-04-01", QVariant());
    date(999, "2002-03-07", "消えた盤");
}

// The text of a PDF as pdftotext reads it, blanks squeezed so that tests
// need not know the column widths.
inline QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral(PDFTOTEXT), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
    QString t = QString::fromUtf8(p.readAllStandardOutput());
    t.replace(QChar(0x3000), QLatin1Char(' '));
    return t.simplified();
}

} // namespace zurazado::test
