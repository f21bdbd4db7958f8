// The library's covers: thumbnails read off the window's thread for the
// tiles in view, kept within their bound, and the owner's own covers chosen,
// pasted, dropped and taken away in the window.
#include "LibraryFixture.h"

#include "windows/library/CoverByHand.h"
#include "windows/library/CoverView.h"
#include "windows/library/LibraryAlbums.h"
#include "windows/library/Thumbnails.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace nupia;
using namespace nupia::test;

namespace {

// Albums 1..n titled "Album 0001"..., in one statement.
void addAlbums(const TempProgramFolder& folder, int n)
{
    // The recursive query counts i from 1 up to the bound n and makes each i one album, so n = 3
    // gives IDs 1, 2 and 3 titled "Album 0001" to "Album 0003", all by 'Artist'; tests then refer
    // to albums by those numbers.
    folder.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO 音楽コレクション (アルバムID, タイトル, アーティスト名) "
                               "SELECT i, printf('Album %04d', i), 'Artist' FROM n"),
                {n});
}

// Encodes a solid image of the given size as PNG bytes in memory: the QBuffer writes into bytes,
// which holds the whole file once save returns.
QByteArray pngOf(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A bitmap whose header says 20,000 x 20,000 pixels and that holds none.
QByteArray hugeBitmapHeader()
{
    // 54 zero bytes are the BMP file header (14 bytes) plus the 40-byte info header, with no pixel
    // data after them; the loader learns the size only from the fields filled in below.
    QByteArray b(54, '\0');
    // Writes v little-endian, lowest byte first, at offset at; for example 20000 is 0x4E20, so the
    // bytes become 0x20, 0x4E, 0, 0.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xff);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The declared file size is 54 + 20000 × 20000 × 3 = 1,200,000,054 bytes, which still fits in
    // 32 bits; the offsets filled in after it give width 20000, height 20000, one plane and 24
    // bits per pixel.
    put32(2, 54 + 20000u * 20000u * 3u);
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    b[26] = 1;
    b[28] = 24;
    return b;
}

// Returns the full path inside the temporary folder, which the tests hand to the file chooser or
// wrap in a file URL.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return f.fileName();
}

// A drop needs an accepted drag-enter first, so both events go to the centre of the target; when
// the enter is refused, QVERIFY returns from this helper before the drop is sent.
void dropOn(QWidget* target, QMimeData* mime)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
}

// Three albums with fixed IDs 1 to 3; the cover tests rely on one Right key press moving the
// selection from album 1 to album 2.
struct CoverSession : Session {
    CoverSession()
    {
        Collection c(*this);
        c.album(QStringLiteral("Alpha")).id(1).artist(QStringLiteral("A")).add();
        c.album(QStringLiteral("Beta")).id(2).artist(QStringLiteral("B")).add();
        c.album(QStringLiteral("Gamma")).id(3).artist(QStringLiteral("C")).add();
    }
};

} // namespace

class Test_library_covers : public QObject {
    Q_OBJECT
private slots:
    // The chooser lambdas capture a test's local path by reference, so it is cleared after every
    // test function rather than left for the next one.
    void cleanup() { library::CoverByHand::setFileChooser({}); }

    void tilesShowCoversAndPlainTilesOtherwise()
    {
        // Album 1 gets an embedded cover, album 3 a folder cover and album 2 none, so one window
        // shows both kinds of tile.
        CoverSession s;
        storeCovers(s, {{1, QStringLiteral("埋め込み: 01 曲.flac")}, {3, QStringLiteral("フォルダー: cover.jpg")}});
        auto* w = openLibrary();
        QVERIFY(w);
        // The thumbnails are read off the window's thread, so the test polls until each of the
        // three albums has an answer, whether an image or "none".
        QTRY_VERIFY(thumbnailResolved(w, 1) && thumbnailResolved(w, 2) && thumbnailResolved(w, 3));
        QVERIFY(w->thumbnails()->image(1) && w->thumbnails()->image(3));
        QVERIFY(w->thumbnails()->hasNone(2));
        // Decoded at tile size, not at the thumbnail's own.
        QCOMPARE(w->thumbnails()->image(1)->size(), QSize(144, 108));
        // Facts[8] shows where the selected album's cover came from, and Command3 (take the cover
        // away) is enabled only while there is a cover.
        QCOMPARE(w->Facts[8]->text(), QStringLiteral("埋め込み: 01 曲.flac"));
        QVERIFY(w->Command3->isEnabled());
        // Moves the selection to album 2, which has no cover, so the origin shows "なし" and
        // Command3 is disabled.
        QTest::keyClick(w->List1, Qt::Key_Right);
        QCOMPARE(w->Facts[8]->text(), QStringLiteral("なし"));
        QVERIFY(!w->Command3->isEnabled());
    }

    void coversAreReadOnlyNearTheView()
    {
        Session s;
        addAlbums(s, 600);
        auto* w = openLibrary();
        QVERIFY(w);
        // The reader works through what is wanted in order; once the last
        // album of the margin below is answered, every wanted one is.
        const int perScreen = (w->List1->viewport()->width() / 168) * (w->List1->viewport()->height() / 214 + 2);
        QTRY_VERIFY(thumbnailResolved(w, 2 * perScreen));
        // Albums far below the view, such as the last one or those four screens down, must still
        // be unread when the reader stops.
        QVERIFY(!thumbnailResolved(w, 600));
        QVERIFY(!thumbnailResolved(w, 4 * perScreen));
        // Scrolling to the bottom brings album 600 into view, so it is wanted and read in turn.
        w->List1->verticalScrollBar()->setValue(w->List1->verticalScrollBar()->maximum());
        QTRY_VERIFY(thumbnailResolved(w, 600));
    }

    void cacheStaysWithinItsBound()
    {
        Session s;
        addAlbums(s, 30);
        QList<std::pair<qint64, QString>> all;
        for (qint64 id = 1; id <= 30; ++id)
            all.append({id, QStringLiteral("フォルダー: cover.jpg")});
        storeCovers(s, all);
        // One 144 × 108 tile image at 4 bytes per pixel is 62,208 bytes, so the bound below allows
        // five of them, 311,040 bytes in all.
        const qint64 one = 144 * 108 * 4;
        // Built directly on the database file rather than through the window, so only the IDs
        // passed to want are read.
        library::Thumbnails thumbs(s.dbPath(), QString(), QSize(144, 144), 5 * one);
        QList<qint64> ids;
        for (qint64 id = 1; id <= 30; ++id)
            ids.append(id);
        thumbs.want(ids);
        // Albums are read in the order wanted, so once album 30 is held, the earlier reads have
        // already been made and some dropped to keep within the bound.
        QTRY_VERIFY(thumbs.image(30));
        QVERIFY(thumbs.bytesHeld() <= 5 * one);
        QVERIFY(!thumbs.image(1) && !thumbs.hasNone(1)); // the first read went first
    }

    // Each row is a stored thumbnail the decoder must not turn into a tile: text, zero bytes, a
    // header claiming 20,000 × 20,000 pixels, and a real PNG 3000 pixels wide.
    void strangeThumbnailsStayPlainTiles_data()
    {
        QTest::addColumn<QByteArray>("thumb");
        QTest::newRow("no image") << QByteArray("not an image at all");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("header of 20,000 x 20,000") << hugeBitmapHeader();
        QTest::newRow("larger than any thumbnail") << pngOf(3000, 20, Qt::red);
    }
    void strangeThumbnailsStayPlainTiles()
    {
        QFETCH(QByteArray, thumb);
        CoverSession s;
        storeCovers(s, {{1, QStringLiteral("フォルダー: cover.jpg")}});
        {
            // The covers database is attached to this connection, the stored thumbnail of album 1
            // is overwritten with the row's bytes, and the inner block ends before the window
            // opens.
            auto db = s.open();
            covers::attachCovers(*db, s.dbPath(), QString(), false);
            db->exec(QStringLiteral("UPDATE covers.ジャケット SET 縮小画像 = ? WHERE アルバムID = 1"), {thumb});
        }
        auto* w = openLibrary();
        QVERIFY(w);
        // Waiting for album 3 as well shows the reader went past album 1 instead of stopping at
        // it.
        QTRY_VERIFY(thumbnailResolved(w, 1) && thumbnailResolved(w, 3));
        QVERIFY(w->thumbnails()->hasNone(1));
    }

    void coverByHand_data()
    {
        // Each way of giving a cover by hand and the origin text stored for it: a file keeps its
        // name ("手動: scan.png"), an image pasted from the clipboard gives "貼り付け", and a dropped
        // image or raw PNG bytes give "手動: ドロップ".
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("origin");
        QTest::newRow("file chosen") << "file" << "手動: scan.png";
        QTest::newRow("image pasted") << "paste" << "貼り付け";
        QTest::newRow("file pasted") << "paste file" << "手動: scan.png";
        QTest::newRow("file dropped") << "drop file" << "手動: scan.png";
        QTest::newRow("image dropped") << "drop image" << "手動: ドロップ";
        QTest::newRow("image bytes dropped") << "drop bytes" << "手動: ドロップ";
    }
    void coverByHand()
    {
        QFETCH(QString, how);
        QFETCH(QString, origin);
        CoverSession s;
        // An import's cover is replaced by the owner's.
        storeCovers(s, {{2, QStringLiteral("フォルダー: cover.jpg")}}, Qt::blue);
        QTemporaryDir dir;
        // 900 × 600 pixels, so the stored width of 900 proves the picture came from this file and
        // not from the blue import cover.
        const QByteArray png = pngOf(900, 600, Qt::darkRed);
        const QString path = writeFile(dir, QStringLiteral("scan.png"), png);
        auto* w = openLibrary();
        QVERIFY(w);
        QTest::keyClick(w->List1, Qt::Key_Right);
        QCOMPARE(w->selectedAlbum(), 2);

        if (how == QLatin1String("file")) {
            // The chooser returns the written path without a dialog, so clicking Command1 takes
            // scan.png.
            library::CoverByHand::setFileChooser([&](QWidget*) { return path; });
            click(w, "Command1");
        } else if (how.startsWith(QLatin1String("paste"))) {
            // Allocated with new because QClipboard takes ownership of the data it is given; the
            // drop branch keeps its mime data on the stack, since the events only borrow it.
            auto* mime = new QMimeData;
            if (how == QLatin1String("paste file"))
                mime->setUrls({QUrl::fromLocalFile(path)});
            else
                mime->setImageData(QImage::fromData(png));
            QApplication::clipboard()->setMimeData(mime);
            click(w, "Command2");
        } else {
            QMimeData mime;
            if (how == QLatin1String("drop file"))
                mime.setUrls({QUrl::fromLocalFile(path)});
            else if (how == QLatin1String("drop image"))
                mime.setImageData(QImage::fromData(png));
            else
                mime.setData(QStringLiteral("image/png"), png);
            // The drop goes onto Image1, the large cover, which accepts the same three kinds of
            // data as the clipboard.
            dropOn(w->Image1, &mime);
        }
        // The wait state while the picture is prepared off the window's thread.
        QCOMPARE(w->Label3->text(), QStringLiteral("画像を準備しています…"));
        QVERIFY(!w->Command1->isEnabled());
        // The empty label marks the end of the wait; Command1 is disabled until then and enabled
        // again after.
        QTRY_COMPARE(w->Label3->text(), QString());
        QVERIFY(w->Command1->isEnabled());
        QCOMPARE(s.messages.texts(), QStringList());
        // The stored row for album 2 must carry this row's origin, the "手動" flag set to 1 and the
        // width of the new picture.
        QCOMPARE(coverValue(s, 2, QStringLiteral("出どころ")).toString(), origin);
        QCOMPARE(coverValue(s, 2, QStringLiteral("手動")).toInt(), 1);
        QCOMPARE(coverValue(s, 2, QStringLiteral("幅")).toInt(), 900);
        QCOMPARE(w->Facts[8]->text(), origin);
        // The tile shows the new cover (red, not the blue one it had).
        QTRY_VERIFY(w->thumbnails()->image(2) && QColor(w->thumbnails()->image(2)->pixel(10, 10)).red() > 100);
        QVERIFY(w->Command3->isEnabled());
    }

    void coverTakenAway_data()
    {
        // answer is queued for the confirmation box; kept says whether the cover row should still
        // be there afterwards.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("yes takes it away") << QMessageBox::Yes << false;
        QTest::newRow("no keeps it") << QMessageBox::No << true;
    }
    void coverTakenAway()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, kept);
        CoverSession s;
        storeCovers(s, {{1, QStringLiteral("フォルダー: cover.jpg")}});
        auto* w = openLibrary();
        QVERIFY(w);
        QTRY_VERIFY(w->thumbnails()->image(1));
        // The queued answer is taken by the question that Command3 asks.
        s.messages.answers = {answer};
        click(w, "Command3");
        QCOMPARE(s.messages.texts(), QStringList{QStringLiteral("ジャケットを外しますか？")});
        // count(*) over album 1's cover rows: 1 when kept, 0 when taken away.
        QCOMPARE(coverValue(s, 1, QStringLiteral("count(*)")).toInt(), kept ? 1 : 0);
        QCOMPARE(w->Facts[8]->text(), kept ? QStringLiteral("フォルダー: cover.jpg") : QStringLiteral("なし"));
        // The large cover says there is none and where one can go; a kept one
        // is shown once its reading ends (it is read off the window's thread).
        QTRY_COMPARE(w->Image1->text(), kept ? QString() : QStringLiteral("ジャケットなし\n（画像をここにドロップできます）"));
        if (!kept)
            QTRY_VERIFY(w->thumbnails()->hasNone(1));
    }

    void badImagesAreRefused_data()
    {
        // Each row is written as bad.jpg and chosen by hand: text, zero bytes, the oversized
        // bitmap header, and 50 MB of the byte 0x7F.
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no image") << QByteArray("これは画像ではありません");
        QTest::newRow("0 bytes") << QByteArray();
        QTest::newRow("20,000 x 20,000 pixels") << hugeBitmapHeader();
        QTest::newRow("50 MB that is no image") << QByteArray(50 * 1024 * 1024, '\x7f');
    }
    void badImagesAreRefused()
    {
        QFETCH(QByteArray, data);
        CoverSession s;
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("bad.jpg"), data);
        auto* w = openLibrary();
        QVERIFY(w);
        library::CoverByHand::setFileChooser([&](QWidget*) { return path; });
        click(w, "Command1");
        // The picture is prepared off the window's thread, so the test waits for the one error
        // message rather than checking at once.
        QTRY_COMPARE(s.messages.calls.size(), 1);
        const msg::Call call = s.messages.calls.first();
        QCOMPARE(call.caption, QStringLiteral("エラー"));
        QCOMPARE(call.icon, msg::Icon::Exclamation);
        QVERIFY2(call.text.startsWith(QStringLiteral("この画像はジャケットにできません。\r\n")), qPrintable(call.text));
        QVERIFY(call.text.size() > 20); // the reason follows
        // After the refusal no cover row exists, the wait label is empty and Command1 works again.
        QVERIFY(!coverValue(s, 1, QStringLiteral("count(*)")).toInt());
        QCOMPARE(w->Label3->text(), QString());
        QVERIFY(w->Command1->isEnabled());
        QCOMPARE(w->Facts[8]->text(), QStringLiteral("なし"));
    }

    void pasteWithoutAnImageSaysSo()
    {
        CoverSession s;
        auto* w = openLibrary();
        QVERIFY(w);
        // The clipboard holds only text, so Command2 must say there is no image and store nothing.
        QApplication::clipboard()->setText(QStringLiteral("テキストだけ"));
        click(w, "Command2");
        QCOMPARE(s.messages.texts(), QStringList{QStringLiteral("クリップボードに画像がありません。")});
        QVERIFY(!coverValue(s, 1, QStringLiteral("count(*)")).toInt());
    }
};

NUPIA_TEST_MAIN(Test_library_covers)
#include "tst_library_covers.moc"
