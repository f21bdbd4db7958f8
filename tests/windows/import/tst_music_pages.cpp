// The import window's pages for a music folder, driven as the owner drives
// them: an album unticked, another read the other way, the import, and the
// same folder again; the database file checked itself.
#include "import/ImportFixture.h"
#include "import/music/MusicTree.h"
#include "support/ImportWindow.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>

using namespace nupia;
using namespace nupia::test;

namespace {

bool tagged(const QString& root, const char* path, const char* album, const char* artist, const char* title, int track)
{
    return musicfiles::writeTagged(QStringLiteral("flac"), root + u'/' + QString::fromUtf8(path),
                                   musicfiles::tags(album, artist, artist, title, track));
}

// Blue (two tracks), garçons (Latin-1 whose bytes also read as Shift_JIS),
// Other, and an empty file that is refused.
QString writeFolder(const QString& root)
{
    if (!tagged(root, "Blue/01.flac", "Blue", "Beta", "One", 1) || !tagged(root, "Blue/02.flac", "Blue", "Beta", "Two", 2)
        || !tagged(root, "Other/01.flac", "Other", "Gamma", "Solo", 1)
        || !musicfiles::writeRawId3(root + QStringLiteral("/Gar/1.mp3"), {"gar\xe7ons", "Les Filles", "Amie", 1}, false))
        return {};
    writeFixture(root + QStringLiteral("/Other"), QStringLiteral("02.mp3"), {});
    QImage cover(130, 65, QImage::Format_RGB32);
    cover.fill(Qt::darkBlue);
    if (!cover.save(root + QStringLiteral("/Blue/cover.png")))
        return {};
    return root;
}

// The table as shown, one line a row, in the order shown.
QStringList shown(const QTableView* table)
{
    const QAbstractItemModel* m = table->model();
    QStringList lines;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QVariant check = m->index(r, 0).data(Qt::CheckStateRole);
        QStringList cells{check.isNull() ? QStringLiteral(" ") : check.toInt() == Qt::Checked ? QStringLiteral("☑") : QStringLiteral("☐")};
        for (int c = 1; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        lines << cells.join(u'|');
    }
    return lines;
}

QStringList headers(const QTableView* table)
{
    QStringList names;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        names << table->model()->headerData(c, Qt::Horizontal).toString();
    return names;
}

QList<QVariantList> everything(const Session& s)
{
    return s.query(QStringLiteral("SELECT a.タイトル, a.アーティスト名, a.収録曲数, t.曲順, t.収録曲 FROM 音楽コレクション a "
                                  "LEFT JOIN 収録曲 t USING (アルバムID) ORDER BY a.アルバムID, t.ID"));
}

} // namespace

class Test_music_pages : public QObject {
    Q_OBJECT

private slots:
    void albumsTickedAndReadThenImported()
    {
        ImportSession s;
        const QString root = writeFolder(QDir(s.path()).filePath(QStringLiteral("音楽")));
        QVERIFY(!root.isEmpty());
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, root);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());

        auto* tabs = child<QTabWidget>(w, "Tab1");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(1), QStringLiteral("アルバム"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("取り込めないファイル"));
        auto* table = child<QTableView>(w, "MusicAlbumsTable");
        auto* sorted = qobject_cast<QSortFilterProxyModel*>(table->model());
        QVERIFY(sorted);
        QAbstractItemModelTester albumsTester(sorted->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester sortedTester(sorted, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(table->accessibleName(), QStringLiteral("読んだアルバム"));
        QCOMPARE(headers(table), (QStringList{"取り込む", "状態", "タイトル", "アーティスト名", "収録曲数", "フォルダー", "文字コード", "ジャケット"}));
        QCOMPARE(shown(table), (QStringList{"☑|新しく登録|Blue|Beta|2|" + QDir::toNativeSeparators(root + "/Blue")
                                               + "||フォルダー: cover.png",
                                           "☑|新しく登録|garçons|Les Filles|1|" + QDir::toNativeSeparators(root + "/Gar")
                                               + "|Latin-1: garçons|",
                                           "☑|新しく登録|Other|Gamma|1|" + QDir::toNativeSeparators(root + "/Other") + "||"}));
        // Blue's cover, small, once decoded off the UI thread; the others have none.
        QTRY_VERIFY(!table->model()->index(0, 7).data(Qt::DecorationRole).isNull());
        QCOMPARE(table->model()->index(0, 7).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(26, 13));
        QVERIFY(table->model()->index(2, 7).data(Qt::DecorationRole).isNull());
        QCOMPARE(table->model()->index(1, 6).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Latin-1: garçons\nShift_JIS: gar輟ns\nダブルクリックで読み方を選べます。"));
        auto* refused = child<QTableView>(w, "MusicRefusedTable");
        QCOMPARE(refused->accessibleName(), QStringLiteral("取り込めないファイルとその理由"));
        QCOMPARE(refused->model()->rowCount(), 1);
        QCOMPARE(refused->model()->index(0, 0).data().toString(), QDir::toNativeSeparators(root + "/Other/02.mp3"));
        QCOMPARE(refused->model()->index(0, 1).data().toString(), QStringLiteral("空のファイルです（音声がありません）。"));
        QCOMPARE(child<QLabel>(w, "MusicRefusedLabel")->text(), QStringLiteral("取り込めないファイル: 1 件"));

        // Sorted by title, last first: the first row is Other; the owner
        // unticks it with the keyboard.
        tabs->setCurrentWidget(child(w, "MusicAlbumsPage"));
        table->sortByColumn(2, Qt::DescendingOrder);
        QCOMPARE(table->model()->index(0, 2).data().toString(), QStringLiteral("Other"));
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Space);
        QVERIFY(!child(w, "MusicAlbumsPage")->isEnabled()); // planned again on the worker
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("新しく登録するアルバム: 2 件\n")));
        QVERIFY(previewOf(w).contains(QStringLiteral("外したアルバム（取り込みません）: 1 件")));
        QTRY_VERIFY(child(w, "MusicAlbumsPage")->isEnabled());

        // garçons read as Shift_JIS: its cell opens a choice of both readings.
        QCOMPARE(table->model()->index(1, 2).data().toString(), QStringLiteral("garçons"));
        table->setCurrentIndex(table->model()->index(1, 6));
        QTest::keyClick(table, Qt::Key_F2);
        auto* choice = table->findChild<QComboBox*>(QStringLiteral("MusicEncodingEditor"));
        QVERIFY(choice);
        QCOMPARE(choice->accessibleName(), QStringLiteral("このアルバムの文字コード"));
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(0), QStringLiteral("Latin-1: garçons"));
        QCOMPARE(choice->itemText(1), QStringLiteral("Shift_JIS: gar輟ns"));
        QCOMPARE(choice->currentIndex(), 0);
        QTest::keyClick(choice, Qt::Key_Down);
        QTRY_VERIFY(child(w, "MusicAlbumsPage")->isEnabled() && child<QPushButton>(w, "Command4")->isEnabled());
        QTRY_COMPARE(shown(table),
                     (QStringList{"☐|新しく登録|Other|Gamma|1|" + QDir::toNativeSeparators(root + "/Other") + "||",
                                  "☑|新しく登録|gar輟ns|Les Filles|1|" + QDir::toNativeSeparators(root + "/Gar")
                                      + "|Shift_JIS: gar輟ns|",
                                  "☑|新しく登録|Blue|Beta|2|" + QDir::toNativeSeparators(root + "/Blue")
                                      + "||フォルダー: cover.png"}));

        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QVERIFY2(s.messages.calls[1].text.startsWith(QStringLiteral(
                     "取り込みました。\r\nアルバム 2 件、収録曲 3 件、視聴日 0 件を追加しました。\r\n"
                     "ジャケットのなかったアルバム 1 件にジャケットを付けました。\r\n")),
                 qPrintable(s.messages.calls[1].text));
        const QList<QVariantList> stored = everything(s);
        QCOMPARE(stored, (QList<QVariantList>{{"Blue", "Beta", 2, "01", "One"},
                                              {"Blue", "Beta", 2, "02", "Two"},
                                              {"gar輟ns", "Les Filles", 1, "01", "Amie"}}));

        // The same folder again: the owner's choices come back with it, and
        // nothing is left to add (Blue has its cover now).
        click(w, "Command2");
        QVERIFY(!child(w, "MusicAlbumsPage")->isEnabled());
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("新しく登録するアルバム: 0 件\n"
                                                         "収録曲を追加するアルバム（登録済みで収録曲なし）: 0 件\n"
                                                         "登録済みのアルバム（そのままにします）: 2 件\n")));
        QTRY_VERIFY(child(w, "MusicAlbumsPage")->isEnabled());
        QVERIFY(previewOf(w).contains(QStringLiteral("外したアルバム（取り込みません）: 1 件")));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(shown(table),
                 (QStringList{"☐|新しく登録|Other|Gamma|1|" + QDir::toNativeSeparators(root + "/Other") + "||",
                              " |登録済み（そのまま）|gar輟ns|Les Filles|1|" + QDir::toNativeSeparators(root + "/Gar")
                                  + "|Shift_JIS: gar輟ns|",
                              " |登録済み（そのまま）|Blue|Beta|2|" + QDir::toNativeSeparators(root + "/Blue")
                                  + "||登録済みのジャケットのまま"}));
        QCOMPARE(everything(s), stored);

        // すべて選ぶ takes the album left out back; すべて外す leaves nothing to add.
        auto* all = child<QPushButton>(w, "MusicSelectAll");
        QCOMPARE(all->text(), QStringLiteral("すべて選ぶ"));
        QCOMPARE(all->accessibleName(), QStringLiteral("すべて選ぶ"));
        click(w, "MusicSelectAll");
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QVERIFY(previewOf(w).contains(QStringLiteral("新しく登録するアルバム: 1 件\n")));
        QCOMPARE(child<QPushButton>(w, "MusicSelectNone")->text(), QStringLiteral("すべて外す"));
        click(w, "MusicSelectNone");
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("新しく登録するアルバム: 0 件\n")));
        QTRY_VERIFY(child(w, "MusicAlbumsPage")->isEnabled());
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(everything(s), stored);
    }

    // Every refused file is on its page with its reason; the summary names
    // the first twenty.
    void everyRefusedFileOnItsPage()
    {
        ImportSession s;
        const QString root = QDir(s.path()).filePath(QStringLiteral("音楽"));
        QVERIFY(tagged(root, "Blue/01.flac", "Blue", "Beta", "One", 1));
        for (int i = 1; i <= 25; ++i)
            writeFixture(root + QStringLiteral("/Blue"), QStringLiteral("empty%1.mp3").arg(i, 2, 10, QLatin1Char('0')), {});
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, root);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        auto* refused = child<QTableView>(w, "MusicRefusedTable");
        QCOMPARE(refused->model()->rowCount(), 25);
        QCOMPARE(refused->model()->index(24, 0).data().toString(), QDir::toNativeSeparators(root + "/Blue/empty25.mp3"));
        QCOMPARE(refused->model()->index(24, 1).data().toString(), QStringLiteral("空のファイルです（音声がありません）。"));
        QCOMPARE(child<QLabel>(w, "MusicRefusedLabel")->text(), QStringLiteral("取り込めないファイル: 25 件"));
        const QString text = previewOf(w);
        QVERIFY2(text.contains(QStringLiteral("取り込めないファイル（最初の20件）:\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("empty20.mp3: ")));
        QVERIFY(!text.contains(QStringLiteral("empty21.mp3")));
    }

    // A file of another kind after a folder: the folder's pages go.
    void pagesGoForAnotherKind()
    {
        ImportSession s;
        const QString root = QDir(s.path()).filePath(QStringLiteral("音楽"));
        QVERIFY(tagged(root, "Blue/01.flac", "Blue", "Beta", "One", 1));
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, root);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        auto* tabs = child<QTabWidget>(w, "Tab1");
        QWidget* page = child(w, "MusicAlbumsPage");
        QVERIFY(tabs->indexOf(page) > 0);
        const QString list = writeFixture(s.path(), QStringLiteral("a.csv"), QByteArray("Artist,Title\nGamma,Green\n"));
        preview(w, list);
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("新しいアルバム: 1 件")));
        QCOMPARE(tabs->indexOf(page), -1);
        QCOMPARE(tabs->indexOf(child(w, "MusicRefusedPage")), -1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("概要"));
    }
};

NUPIA_TEST_MAIN(Test_music_pages)
#include "tst_music_pages.moc"
