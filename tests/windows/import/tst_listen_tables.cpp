// The pages of a history's preview in the import window: the tables per
// album, a link made in the preview to an album found by a search, applied
// by the next import, and taken back.
#include "import/ImportFixture.h"
#include "support/ImportWindow.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

using namespace nupia;
using namespace nupia::test;

namespace {

const bool inTokyo = useTokyoTime();

QByteArray listens(const char* artist, const char* album, const char* firstUtc, int days = 1, int perDay = 1)
{
    QByteArray out;
    const QDateTime first = QDateTime::fromString(QString::fromLatin1(firstUtc), Qt::ISODate);
    for (int d = 0; d < days; ++d)
        for (int n = 0; n < perDay; ++n)
            out += QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "%2", "release_name": "%3", "track_name": "t"}})")
                       .arg(first.addDays(d).addSecs(n * 300).toSecsSinceEpoch())
                       .arg(QString::fromUtf8(artist), QString::fromUtf8(album))
                       .toUtf8()
                + "\n";
    return out;
}

CD_TORIKOMI* previewed(const QString& file)
{
    auto* w = openImportWindow();
    if (w)
        preview(w, file);
    return w;
}

QStringList rowTexts(QTableView* view, int row)
{
    QStringList texts;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        texts << view->model()->index(row, c).data().toString();
    return texts;
}

QList<QStringList> tableTexts(QTableView* view)
{
    QList<QStringList> rows;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        rows << rowTexts(view, r);
    return rows;
}

int rowWith(QTableView* view, const QString& firstColumn)
{
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data().toString() == firstColumn)
            return r;
    return -1;
}

void clickHeader(QTableView* view, int column)
{
    QHeaderView* h = view->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
}

} // namespace

class Test_listen_tables : public QObject {
    Q_OBJECT

private slots:
    void pagesOfAHistory()
    {
        ImportSession s;
        Collection(s).album(QStringLiteral("First Light")).artist(QStringLiteral("Alpha")).add();
        const QString file = writeFixture(s.path(), QStringLiteral("h.jsonl"),
                                          listens("Alpha", "First Light (Remastered)", "2024-03-01T01:00:00Z", 2, 2)
                                              + listens("Gamma", "Nowhere", "2024-01-01T01:00:00Z", 10)
                                              + listens("Delta", "Noise", "2024-02-01T01:00:00Z", 1, 9)
                                              + listens("Epsilon", "Unknown", "2024-03-05T01:00:00Z", 2));
        auto* w = previewed(file);
        QVERIFY(w);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        auto* tabs = child<QTabWidget>(w, "Tab1");
        QCOMPARE(tabs->count(), 4);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"概要", "アルバムごとの視聴日", "見つからないアルバム", "リンク"}));
        auto* dates = child<QTableView>(w, "AlbumDatesTable");
        QAbstractItemModelTester datesTester(dates->model());
        QCOMPARE(dates->accessibleName(), QStringLiteral("アルバムごとの視聴日"));
        QCOMPARE(tableTexts(dates), (QList<QStringList>{{"First Light", "Alpha", "2", "2024-03-01", "2024-03-02", "4"}}));

        auto* unfound = child<QTableView>(w, "UnfoundTable");
        QAbstractItemModelTester unfoundTester(unfound->model());
        QStringList headers;
        for (int c = 0; c < unfound->model()->columnCount(); ++c)
            headers << unfound->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"アーティスト", "アルバム", "状態", "視聴", "日数", "最初の日", "最後の日", "選択"}));
        QCOMPARE(tableTexts(unfound), (QList<QStringList>{
                                          {"Gamma", "Nowhere", "見つからない", "10", "10", "2024-01-01", "2024-01-10", ""},
                                          {"Delta", "Noise", "見つからない", "9", "1", "2024-02-01", "2024-02-01", ""},
                                          {"Epsilon", "Unknown", "見つからない", "2", "2", "2024-03-05", "2024-03-06", ""}}));
        // Numbers sort as numbers, whichever way the first click sorts.
        tabs->setCurrentIndex(2);
        clickHeader(unfound, 3);
        QStringList order;
        for (int r = 0; r < 3; ++r)
            order << unfound->model()->index(r, 3).data().toString();
        QVERIFY2(order == (QStringList{"2", "9", "10"}) || order == (QStringList{"10", "9", "2"}), qPrintable(order.join(',')));
        clickHeader(unfound, 5);
        order.clear();
        for (int r = 0; r < 3; ++r)
            order << unfound->model()->index(r, 0).data().toString();
        QVERIFY2(order == (QStringList{"Gamma", "Delta", "Epsilon"}) || order == (QStringList{"Epsilon", "Delta", "Gamma"}),
                 qPrintable(order.join(',')));

        // Two choices at once: left out, and a new album.
        clickCell(unfound, rowWith(unfound, QStringLiteral("Delta")), 0);
        click(w, "LeaveOutButton");
        clickCell(unfound, rowWith(unfound, QStringLiteral("Epsilon")), 0);
        click(w, "NewAlbumButton");
        QCOMPARE(unfound->model()->index(rowWith(unfound, QStringLiteral("Delta")), 7).data().toString(),
                 QStringLiteral("取り込まない"));
        QCOMPARE(unfound->model()->index(rowWith(unfound, QStringLiteral("Epsilon")), 7).data().toString(),
                 QStringLiteral("新しいアルバムとして登録"));
        click(w, "SaveLinksButton");
        QVERIFY(!child<QWidget>(w, "UnfoundPage")->isEnabled()); // while the run plans again
        QTRY_COMPARE(unfound->model()->rowCount(), 1);
        QVERIFY(child<QWidget>(w, "UnfoundPage")->isEnabled());
        QCOMPARE(rowTexts(unfound, 0)[0], QStringLiteral("Gamma"));
        QCOMPARE(tableTexts(dates), (QList<QStringList>{{"First Light", "Alpha", "2", "2024-03-01", "2024-03-02", "4"},
                                                        {"Unknown", "Epsilon", "2", "2024-03-05", "2024-03-06", "2"}}));
        const QString summary = previewOf(w);
        QVERIFY2(summary.contains(QStringLiteral("リンクで取り込まないことにした視聴: 9 件")), qPrintable(summary));
        QCOMPARE(tableTexts(child<QTableView>(w, "LinksTable")).size(), 2);
        QCOMPARE(s.query(QStringLiteral("SELECT アーティスト名, アルバム名, 選択 FROM 取り込みリンク ORDER BY 1")),
                 (QList<QVariantList>{{"Delta", "Noise", "除外"}, {"Epsilon", "Unknown", "新しいアルバム"}}));
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 1); // nothing imported yet

        // Every control of the pages is named for the screen reader.
        for (const char* name : {"AlbumDatesTable", "UnfoundTable", "LinksTable", "AlbumSearch", "AlbumResults",
                                 "LeaveOutButton", "NewAlbumButton", "ChooseAlbumButton", "SaveLinksButton",
                                 "UndoLinksButton"})
            QVERIFY2(!child<QWidget>(w, name)->accessibleName().isEmpty(), name);

        // A collection list has no such pages.
        const QString list = writeFixture(s.path(), QStringLiteral("l.csv"), "Artist,Title\nBeta,Second\n");
        preview(w, list);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(tabs->count(), 1);
    }

    // A name linked in the preview to an album of the collection found by
    // its reading: the link is kept, the next import of another file applies
    // it without asking, and the owner takes it back.
    void linkChosenBySearchAppliedThenUndone()
    {
        ImportSession s;
        const qint64 bigWave = Collection(s).album(QStringLiteral("BIG WAVE")).artist(QStringLiteral("山下達郎"))
                                   .kana(QStringLiteral("ﾔﾏｼﾀ ﾀﾂﾛｳ")).add();
        Collection(s).album(QStringLiteral("Big Wave Riders")).artist(QStringLiteral("Surfers")).add();
        Collection(s).album(QStringLiteral("FOR YOU")).artist(QStringLiteral("山下達郎")).kana(QStringLiteral("ﾔﾏｼﾀ ﾀﾂﾛｳ")).add();
        const QString first = writeFixture(s.path(), QStringLiteral("first.jsonl"),
                                           listens("Tatsuro Yamashita", "Big Wave", "2024-03-05T01:00:00Z", 1, 2));
        auto* w = previewed(first);
        QVERIFY(w);
        auto* unfound = child<QTableView>(w, "UnfoundTable");
        QTRY_COMPARE(unfound->model()->rowCount(), 1); // nothing found: nothing to import yet
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        child<QTabWidget>(w, "Tab1")->setCurrentIndex(2);
        QCOMPARE(tableTexts(unfound), (QList<QStringList>{{"Tatsuro Yamashita", "Big Wave", "見つからない", "2", "1",
                                                           "2024-03-05", "2024-03-05", ""}}));
        clickCell(unfound, 0, 0);
        // The reading typed in full-width katakana finds the half-width one;
        // a second word narrows the list.
        auto* search = child<QLineEdit>(w, "AlbumSearch");
        typeText(search, QStringLiteral("ヤマシタ"));
        auto* results = child<QListWidget>(w, "AlbumResults");
        QTRY_COMPARE(results->count(), 2);
        QCOMPARE(results->item(0)->text(), QStringLiteral("BIG WAVE / 山下達郎"));
        QCOMPARE(results->item(1)->text(), QStringLiteral("FOR YOU / 山下達郎"));
        typeText(search, QStringLiteral(" big"));
        QTRY_COMPARE(results->count(), 1);
        QCOMPARE(results->item(0)->text(), QStringLiteral("BIG WAVE / 山下達郎"));
        click(w, "ChooseAlbumButton");
        QCOMPARE(unfound->model()->index(0, 7).data().toString(), QStringLiteral("BIG WAVE / 山下達郎"));
        click(w, "SaveLinksButton");
        auto* dates = child<QTableView>(w, "AlbumDatesTable");
        QTRY_COMPARE(tableTexts(dates), (QList<QStringList>{{"BIG WAVE", "山下達郎", "1", "2024-03-05", "2024-03-05", "2"}}));
        QCOMPARE(unfound->model()->rowCount(), 0);
        auto* links = child<QTableView>(w, "LinksTable");
        QCOMPARE(tableTexts(links).size(), 1);
        QCOMPARE(tableTexts(links)[0].mid(0, 3), (QStringList{"Tatsuro Yamashita", "Big Wave", "BIG WAVE / 山下達郎"}));
        QCOMPARE(s.query(QStringLiteral("SELECT アーティスト名, アルバム名, 選択, アルバムID FROM 取り込みリンク")),
                 (QList<QVariantList>{{"Tatsuro Yamashita", "Big Wave", "アルバム", bigWave}}));

        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QCOMPARE(s.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日")), (QList<QVariantList>{{bigWave, "2024-03-05"}}));

        // Another export, written another way: the link applies.
        const QString second = writeFixture(s.path(), QStringLiteral("second.jsonl"),
                                            listens("TATSURO YAMASHITA", "Big Wave", "2024-04-01T01:00:00Z"));
        preview(w, second);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(tableTexts(dates), (QList<QStringList>{{"BIG WAVE", "山下達郎", "1", "2024-04-01", "2024-04-01", "1"}}));
        QVERIFY(previewOf(w).contains(QStringLiteral("アルバムが見つかった視聴: 1 件")));
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 4);
        QCOMPARE(s.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 ORDER BY 2")),
                 (QList<QVariantList>{{bigWave, "2024-03-05"}, {bigWave, "2024-04-01"}}));

        // Taken back: the name is not found again.
        click(w, "Command2");
        QTRY_VERIFY(child<QPushButton>(w, "Command2")->isEnabled() && links->model()->rowCount() == 1);
        child<QTabWidget>(w, "Tab1")->setCurrentIndex(3);
        clickCell(links, 0, 0);
        click(w, "UndoLinksButton");
        QTRY_COMPARE(links->model()->rowCount(), 0);
        QCOMPARE(tableTexts(unfound), (QList<QStringList>{{"TATSURO YAMASHITA", "Big Wave", "見つからない", "1", "1",
                                                           "2024-04-01", "2024-04-01", ""}}));
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 取り込みリンク")).toInt(), 0);
    }
};

NUPIA_TEST_MAIN(Test_listen_tables)
#include "tst_listen_tables.moc"
