// Another service's export through the import window, as the owner meets
// it: Apple's download named as it came, previewed, imported, every
// listening date checked in the file; Takeout's HTML form told.
#include "import/ImportFixture.h"
#include "support/ImportWindow.h"
#include "support/Listening.h"
#include "support/ZipFixture.h"

#include <QLabel>
#include <QPushButton>

using namespace nupia;
using namespace nupia::test;

namespace {

// Held at namespace scope so useTokyoTime runs once as the test binary starts, before any test;
// the Apple test's dates rely on it, since the play at 2024-03-01T15:30Z is expected under
// 2024-03-02, nine hours ahead of UTC.
const bool inTokyo = useTokyoTime();

QByteArray activity()
{
    // The rows cover each case the preview counts: One and the first Two match First Light by
    // Alpha; the second Two lasts 4000 ms, under 30 seconds, so it is no listen; Morning has no
    // album or artist; Gamma / Nowhere has no album in the library.
    return "\"Container Album Name\",\"Song Name\",\"Play Duration Milliseconds\",\"Event Start Timestamp\","
           "\"Container Artist Name\",\"Media Duration In Milliseconds\",\"Event Type\"\n"
           "\"First Light\",\"One\",\"200000\",\"2024-03-01T01:00:00.000Z\",\"Alpha\",\"240000\",\"PLAY_END\"\n"
           "\"First Light\",\"Two\",\"200000\",\"2024-03-01T15:30:00.000Z\",\"Alpha\",\"240000\",\"PLAY_END\"\n"
           "\"First Light\",\"Two\",\"4000\",\"2024-03-03T15:30:00.000Z\",\"Alpha\",\"240000\",\"PLAY_END\"\n"
           "\"\",\"Morning\",\"200000\",\"2024-03-04T01:00:00.000Z\",\"\",\"240000\",\"PLAY_END\"\n"
           "\"Nowhere\",\"Gone\",\"200000\",\"2024-03-05T01:00:00.000Z\",\"Gamma\",\"240000\",\"PLAY_END\"\n";
}

} // namespace

class Test_service_window : public QObject {
    Q_OBJECT

private slots:
    void appleDownloadPreviewedThenImported()
    {
        ImportSession s;
        const qint64 alpha = addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const qint64 dawn = addAlbum(s, QStringLiteral("Dawn"), QStringLiteral("Delta"));
        // Gives Dawn a track named Morning, so the activity row with an empty album and artist can
        // still land on an album, as the dates checked for Dawn show.
        s.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, 'Morning')"), {dawn});
        // The CSV sits in a zip inside the outer zip, at the path the download uses, so the window
        // has to open both layers.
        const QString file = writeFixture(
            s.path(), QStringLiteral("Apple_Media_Services.zip"),
            zipOf({{"Apple_Media_Services/Apple Music Activity/Apple Music Activity.zip",
                    zipOf({{"Apple Music Play Activity.csv", activity()}})}}));
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, file);
        // Polls until the import button is enabled, which it is only once the preview has been
        // made.
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: 視聴履歴（Apple Music の zip）（文字コード: UTF-8）"));
        const QString text = previewOf(w);
        // Three found are One, the later Two and Morning; the one missing is Nowhere; the 4000 ms
        // play is counted on its own line, not in either total.
        QVERIFY2(text.contains(QStringLiteral("アルバムが見つかった視聴: 3 件\n見つからない視聴: 1 件\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("30秒に満たない再生（視聴にしません）: 1 件")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("　Gamma / Nowhere: 1 件")), qPrintable(text));
        click(w, "Command4");
        // Import ends with two messages; only the second, an information message, is checked here.
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QCOMPARE(s.messages.calls[1].icon, msg::Icon::Information);
        // Both First Light plays are kept, one day apart after the time-zone shift; 視聴日 then holds
        // three rows in all, none for the short play or the missing album.
        QCOMPARE(datesOf(s, alpha), (QList<QStringList>{{"2024-03-01", "2024", ""}, {"2024-03-02", "2024", ""}}));
        QCOMPARE(datesOf(s, dawn), (QList<QStringList>{{"2024-03-04", "2024", ""}}));
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")), 3);
    }

    void takeoutHtmlTold()
    {
        ImportSession s;
        const QString file = writeFixture(s.path(), QStringLiteral("watch-history.html"),
                                          "<!DOCTYPE html><html><body>YouTube Music</body></html>");
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, file);
        // An HTML file is refused at preview with one message asking for a JSON export instead,
        // and the import button stays disabled.
        QTRY_COMPARE(s.messages.calls.size(), 1);
        QCOMPARE(s.messages.calls[0].text, QStringLiteral("YouTube の視聴履歴が HTML 形式です。Google Takeout で YouTube の"
                                                          "履歴の形式に JSON を選んで書き出し直してください。"));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
    }
};

NUPIA_TEST_MAIN(Test_service_window)
#include "tst_service_window.moc"
