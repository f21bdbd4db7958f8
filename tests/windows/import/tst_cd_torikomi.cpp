// The import window driven as the owner drives it: a file named, the preview
// read, 取り込む confirmed; the database file checked itself.
#include "import/ImportFixture.h"
#include "import/music/MusicFiles.h"
#include "support/ImportWindow.h"
#include "support/Listening.h"

#include "db/PasswordChange.h"
#include "state/AppState.h"
#include "windows/import/CD_TORIKOMI.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <ctime>

using namespace nupia;
using namespace nupia::test;

namespace {

// Evaluated while statics are set up, so it runs before any slot; the Asia/Tokyo label and the
// local dates expected in the history tests assume that this call has already run.
const bool inTokyo = useTokyoTime();

// Builds one ListenBrainz listen as a single JSON line ending in a newline, so several results can
// be concatenated into a JSON Lines file. The artist and album become artist_name and
// release_name, and every track is named "t".
QByteArray listen(const char* artist, const char* album, qint64 at)
{
    // The first arg fills %1 with the timestamp; the two-string arg then fills %2 and %3 in one
    // pass, artist before album.
    return QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "%2", "release_name": "%3", "track_name": "t"}})")
               .arg(at)
               .arg(QString::fromUtf8(artist), QString::fromUtf8(album))
               .toUtf8()
        + "\n";
}

// Turns an ISO 8601 text such as "2024-03-01T01:00:00Z" into seconds since the epoch, the unit
// listened_at takes.
qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

// Lists the .mdb files in the "Back Up" folder of the program folder. An import that writes leaves
// exactly one; a refused or stopped import leaves none, and a missing folder also gives an empty
// list.
QStringList backUps(const TempProgramFolder& f)
{
    return QDir(QDir(f.path()).filePath(QStringLiteral("Back Up"))).entryList({QStringLiteral("*.mdb")}, QDir::Files);
}

} // namespace

// Each slot builds its own ImportSession and drives the window through preview, click and
// previewOf. The messages shown are recorded in s.messages.calls, where a completed write gives
// two calls: the confirmation question, then the result. The database is checked afterwards with
// SQL.
class Test_cd_torikomi : public QObject {
    Q_OBJECT

private slots:
    // A folder of audio files named in the window: the album the file holds
    // without tracks gets them, the other is added, a refused file is named,
    // and the same folder again has nothing to add.
    void musicFolderPreviewedThenImported()
    {
        ImportSession s;
        // "Blue" is registered before the import with a note and no tracks, so the folder's Blue
        // files add tracks to it instead of making a new album.
        const qint64 blue = Collection(s).album(QStringLiteral("Blue")).artist(QStringLiteral("Beta"))
                                .note(QStringLiteral("mine")).add();
        // Every tagged file below goes under this folder, which is the root the window previews.
        const QString root = QDir(s.path()).filePath(QStringLiteral("音楽"));
        auto tagged = [&](const char* path, const char* album, const char* artist, const char* title, int track) {
            musicfiles::Tags t;
            t.album = QString::fromUtf8(album);
            t.albumArtist = t.artist = QString::fromUtf8(artist);
            t.title = QString::fromUtf8(title);
            t.track = track;
            // Album artist and artist are given the same value, so the grouping is the same
            // whichever tag the reader uses.
            return musicfiles::writeTagged(QStringLiteral("flac"), root + u'/' + QString::fromUtf8(path), t);
        };
        QVERIFY(tagged("Blue/01.flac", "Blue", "Beta", "One", 1));
        QVERIFY(tagged("Blue/02.flac", "Blue", "Beta", "Two", 2));
        QVERIFY(tagged("Other/01.flac", "Other", "Gamma", "Solo", 1));
        // An empty .mp3 among the good files. The preview counts it as read and refused, and names
        // it by its native path.
        writeFixture(root + QStringLiteral("/Other"), QStringLiteral("02.mp3"), {});

        auto* w = openImportWindow();
        QVERIFY(w);
        // Command7 opens the folder chooser; its accessible name differs from its visible text.
        auto* folder = child<QPushButton>(w, "Command7");
        QCOMPARE(folder->text(), QStringLiteral("フォルダー..."));
        QCOMPARE(folder->accessibleName(), QStringLiteral("音楽フォルダーを選ぶ"));
        preview(w, root);
        // The preview runs asynchronously, so the test waits until Command4 (取り込む) becomes enabled
        // before it reads the labels.
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: 音楽フォルダー"));
        // Counts traced from the fixture: 4 files read and 1 refused (02.mp3). Other is 1 new
        // album, Blue is 1 album given tracks, and the tracks are Blue's 2 plus Other's 1, giving
        // 3.
        QCOMPARE(previewOf(w), QStringLiteral("読んだもの: 音楽フォルダー\n"
                                              "読んだファイル: 4 件　取り込めないファイル: 1 件\n"
                                              "新しく登録するアルバム: 1 件\n"
                                              "収録曲を追加するアルバム（登録済みで収録曲なし）: 1 件\n"
                                              "登録済みのアルバム（そのままにします）: 0 件\n"
                                              "追加する収録曲: 3 件\n"
                                              "取り込めないファイル（最初の1件）:\n"
                                              "　")
                                   + QDir::toNativeSeparators(root + QStringLiteral("/Other/02.mp3"))
                                   + QStringLiteral(": 空のファイルです（音声がありません）。"));

        click(w, "Command4");
        // The first call is the confirmation question, which the session answers yes by default.
        // The second is the result, whose text begins with the added counts.
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QVERIFY2(s.messages.calls[1].text.startsWith(QStringLiteral(
                     "取り込みました。\r\nアルバム 1 件、収録曲 3 件、視聴日 0 件を追加しました。\r\n")),
                 qPrintable(s.messages.calls[1].text));
        // A LEFT JOIN gives one row per track, ordered by album and then by track ID. An album
        // without tracks would still appear once with null track fields.
        const auto everything = [&] {
            return s.query(QStringLiteral("SELECT a.アルバムID, a.タイトル, a.アーティスト名, a.収録メディア, a.収録曲数, a.備考, "
                                          "t.曲順, t.収録曲 FROM 音楽コレクション a LEFT JOIN 収録曲 t USING (アルバムID) "
                                          "ORDER BY a.アルバムID, t.ID"));
        };
        const QList<QVariantList> stored = everything();
        QCOMPARE(stored.size(), 3);
        // Blue keeps what it had: no medium, no track count, and its note "mine". Only its tracks
        // are new, with the order stored as the text "01".
        QCOMPARE(stored[0], (QVariantList{blue, "Blue", "Beta", QVariant(), QVariant(), "mine", "01", "One"}));
        QCOMPARE(stored[1], (QVariantList{blue, "Blue", "Beta", QVariant(), QVariant(), "mine", "02", "Two"}));
        // The new album's ID is not known in advance, so mid(1) skips it. This album gets medium
        // "CD" and a track count of 1 from its single file.
        QCOMPARE(stored[2].mid(1), (QVariantList{"Other", "Gamma", "CD", 1, QVariant(), "01", "Solo"}));
        // A single write leaves exactly one kept copy of the database from before it.
        QCOMPARE(backUps(s).size(), 1);

        // Command2 reads the same path again. Now both albums are registered with tracks, so there
        // is nothing to add and Command4 stays disabled.
        click(w, "Command2");
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("新しく登録するアルバム: 0 件\n"
                                                         "収録曲を追加するアルバム（登録済みで収録曲なし）: 0 件\n"
                                                         "登録済みのアルバム（そのままにします）: 2 件\n"
                                                         "追加する収録曲: 0 件")));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        // The second preview wrote nothing, so the rows are unchanged.
        QCOMPARE(everything(), stored);
    }

    void historyPreviewedThenImported()
    {
        ImportSession s;
        // The one album the listens can match, so Gamma/Nowhere is left unfound.
        const qint64 alpha = addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(
            s.path(), QStringLiteral("listens.jsonl"),
            listen("ALPHA", "First  Light", utc("2024-03-01T01:00:00Z")) + listen("Alpha", "First Light", utc("2024-03-01T14:30:00Z"))
                + listen("Alpha", "First Light", utc("2024-03-01T15:30:00Z")) + listen("Gamma", "Nowhere", utc("2024-03-01T01:00:00Z"))
                + "{broken\n");
        auto* w = openImportWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("取り込み"));
        QCOMPARE(child<QLabel>(w, "Label5")->text(), QStringLiteral("視聴日はこのコンピューターの時間帯（Asia/Tokyo）の日付で数えます。"));
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: 視聴履歴（ListenBrainz の JSON Lines）（文字コード: UTF-8）"));
        // "追加する視聴日: 2 件" counts dates, not listens: three found listens fall on two local dates.
        QCOMPARE(previewOf(w), QStringLiteral("読んだもの: 視聴履歴（ListenBrainz の JSON Lines）（UTF-8）\n"
                                              "読んだ行・視聴: 4 件　取り込めない行: 1 件\n"
                                              "日付の時間帯: Asia/Tokyo\n"
                                              "アルバムが見つかった視聴: 3 件\n"
                                              "見つからない視聴: 1 件\n"
                                              "あいまいな視聴（同じように合うアルバムが2つ以上）: 0 件\n"
                                              "アルバム名のない視聴: 0 件\n"
                                              "追加する視聴日: 2 件\n"
                                              "すでにある視聴日（追加しません）: 0 件\n"
                                              "見つからないアルバム（多い順）:\n"
                                              "　Gamma / Nowhere: 1 件\n"
                                              "取り込めない行（最初の1件）:\n"
                                              "　5行目: JSON の文字列がありません。"));
        // A preview alone writes nothing to the database.
        QCOMPARE(datesOf(s), 0);

        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        // The question names the Back Up folder before anything is written.
        QCOMPARE(s.messages.calls[0].text,
                 QStringLiteral("プレビューのとおりに取り込みますか？\r\n取り込む前のファイルを「Back Up」フォルダーに残します。"));
        QCOMPARE(s.messages.calls[1].icon, msg::Icon::Information);
        QVERIFY2(s.messages.calls[1].text.startsWith(QStringLiteral(
                     "取り込みました。\r\nアルバム 0 件、収録曲 0 件、視聴日 2 件を追加しました。\r\n"
                     "取り込む前のファイルは「Back Up」フォルダーの NUDATA_取り込み前_")),
                 qPrintable(s.messages.calls[1].text));
        // The date ID stored with each date is its year.
        QCOMPARE(s.query(QStringLiteral("SELECT 日付, 日付ID FROM 視聴日 ORDER BY 1")),
                 (QList<QVariantList>{{"2024-03-01", "2024"}, {"2024-03-02", "2024"}}));
        // The totals count dates, not listens: three matched listens give 2 for the year 2024 and
        // 2 overall.
        QCOMPARE(totalsOf(s, alpha), (Totals{{"2024", 2}, {"総合", 2}}));
        QCOMPARE(backUps(s).size(), 1);
        // After a write, the same preview cannot be imported a second time.
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());

        // The same file again: nothing to add.
        click(w, "Command2");
        // A second read of the same file reports both dates as already present.
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("追加する視聴日: 0 件\nすでにある視聴日（追加しません）: 2 件")));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
    }

    // Spotify's account-data history in the window: a play under 30 s is
    // left out and said so, the rest finds its album through its track.
    void spotifyHistoryPreviewedThenImported()
    {
        ImportSession s;
        const qint64 album = addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // Spotify's short history carries no album name, so the listen can only reach the album
        // through this track titled Morning by Alpha.
        s.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲) VALUES (?, '01', 'Morning')"), {album});
        // The first play lasts 200000 ms. The second lasts 12000 ms, which is under 30 s, so it is
        // counted apart and not made a listen.
        const QString file = writeFixture(s.path(), QStringLiteral("StreamingHistory_music_0.json"),
                                          R"([{"endTime": "2024-03-01 01:00", "artistName": "Alpha", "trackName": "Morning", "msPlayed": 200000},
                                              {"endTime": "2024-03-02 01:00", "artistName": "Alpha", "trackName": "Morning", "msPlayed": 12000}])");
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        const QString text = previewOf(w);
        QVERIFY2(text.contains(QStringLiteral("アルバムが見つかった視聴: 1 件\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("30秒に満たない再生（視聴にしません）: 1 件")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("追加する視聴日: 1 件\n")), qPrintable(text));
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        // Only the long play's date is written.
        QCOMPARE(s.query(QStringLiteral("SELECT 日付, アルバムID FROM 視聴日")), (QList<QVariantList>{{"2024-03-01", album}}));
    }

    // The file box holds several files each in quotes, one as it is.
    void filesInTheFileBox_data()
    {
        // Each row pairs the typed box text with the paths it should yield.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("paths");
        // A lone unquoted text is one path, trimmed at both ends, with its inner spaces kept.
        QTest::newRow("one path as it is, spaces and all")
            << "  /home/o/My Music/a b.json " << QStringList{"/home/o/My Music/a b.json"};
        QTest::newRow("one path holding a quote") << "/home/o/say \"hi\".json" << QStringList{"/home/o/say \"hi\".json"};
        QTest::newRow("several in quotes") << "\"/h/a b.json\" \"/h/c.json\"" << QStringList{"/h/a b.json", "/h/c.json"};
        QTest::newRow("no space between them") << "\"/h/a.json\"\"/h/b.json\"" << QStringList{"/h/a.json", "/h/b.json"};
        QTest::newRow("a word typed between them") << "\"/h/a.json\" /h/b.json \"/h/c d.json\""
                                                  << QStringList{"/h/a.json", "/h/b.json", "/h/c d.json"};
        QTest::newRow("a quote left open runs to the end") << "\"/h/a.json\" \"/h/b c.json"
                                                          << QStringList{"/h/a.json", "/h/b c.json"};
        // Quotes holding nothing, or only spaces, yield no path.
        QTest::newRow("empty quotes are no path") << "\"\" \"/h/a.json\"  \"  \"" << QStringList{"/h/a.json"};
        QTest::newRow("nothing") << "   " << QStringList{};
    }
    void filesInTheFileBox()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, paths);
        // pathsOf parses the box text as the file dialog and the owner write it.
        QCOMPARE(pathsOf(text), paths);
        // pathsText writes a single path back without quotes, exactly as it is.
        if (paths.size() == 1)
            QCOMPARE(pathsText(paths), paths.first());
        // Writing the paths and parsing them again must give the same list, so several paths
        // survive a round trip through the box.
        if (!paths.isEmpty())
            QCOMPARE(pathsOf(pathsText(paths)), paths);
    }

    // Two files of Spotify's history and a list that is none, typed as the
    // file dialog writes them: one preview, the list refused by its name.
    void severalFilesPreviewedAsOne()
    {
        ImportSession s;
        const qint64 album = addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // Each extended-history file holds one play of 200000 ms, naming its album directly.
        const auto play = [](const char* ts) {
            return "[{\"ts\": \"" + QByteArray(ts)
                + "\", \"ms_played\": 200000, \"master_metadata_track_name\": \"One\", "
                  "\"master_metadata_album_artist_name\": \"Alpha\", \"master_metadata_album_album_name\": \"First Light\"}]";
        };
        // The third file is a collection list. Read among history files, it is refused as a whole
        // and named in place of a line.
        const QStringList files = {
            writeFixture(s.path(), QStringLiteral("Streaming_History_Audio_2023.json"), play("2023-05-01T01:00:00Z")),
            writeFixture(s.path(), QStringLiteral("Streaming_History_Audio_2024.json"), play("2024-03-01T01:00:00Z")),
            writeFixture(s.path(), QStringLiteral("list.csv"), "タイトル,アーティスト名\nFirst Light,Alpha\n")};
        auto* w = openImportWindow();
        QVERIFY(w);
        // The three paths go into the box in the quoted form pathsText writes.
        preview(w, pathsText(files));
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        const QString text = previewOf(w);
        // Two plays are read, and the refused list counts as one refused line.
        QVERIFY2(text.startsWith(QStringLiteral("読んだもの: 視聴履歴（Spotify の拡張ストリーミング履歴）、2個のファイル（UTF-8）\n"
                                                "読んだ行・視聴: 2 件　取り込めない行: 1 件\n")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("取り込めない行（最初の1件）:\n"
                                              "　list.csv: 視聴履歴ではありません（コレクション一覧（CSV））。")),
                 qPrintable(text));
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        // One date comes from each file's ts, both on the same album.
        QCOMPARE(s.query(QStringLiteral("SELECT 日付, アルバムID FROM 視聴日 ORDER BY 1")),
                 (QList<QVariantList>{{"2023-05-01", album}, {"2024-03-01", album}}));
    }

    void answeringNoWritesNothing()
    {
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z")));
        // The only answer queued is No, so the confirmation question is declined.
        s.messages.answers = {QMessageBox::No};
        auto* w = openImportWindow();
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        click(w, "Command4");
        // There is no QTRY here: the question and its answer are handled within the click, and no
        // second message follows.
        QCOMPARE(s.messages.calls.size(), 1);
        QCOMPARE(datesOf(s), 0);
        // Declining leaves no kept copy behind.
        QCOMPARE(backUps(s), QStringList());
    }

    // The window is shaped by what was read: the column mapping only for a
    // collection list; otherwise a page of the preview shows at least
    // fifteen rows. The kind read is never cut, and every control is named.
    void windowShapedByTheKindRead_data()
    {
        // Each row gives what is read, whether the column mapping shows, and the preview page and
        // table, which must show at least 15 rows. A collection list has no such page.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mapping");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("table");
        QTest::newRow("a history") << "history" << false << "UnfoundPage" << "UnfoundTable";
        QTest::newRow("a music folder") << "music" << false << "MusicAlbumsPage" << "MusicAlbumsTable";
        QTest::newRow("a collection list") << "list" << true << "" << "";
    }
    void windowShapedByTheKindRead()
    {
        QFETCH(QString, kind);
        QFETCH(bool, mapping);
        QFETCH(QString, page);
        QFETCH(QString, table);
        ImportSession s;
        QString path;
        if (kind == QLatin1String("history")) {
            QByteArray lines;
            // Twenty listens to albums that are not registered give 20 rows in the unfound table,
            // more than the 15 the page must show.
            for (int i = 0; i < 20; ++i)
                lines += listen("Spotify の長い名前のアーティスト", QStringLiteral("Album %1").arg(i).toUtf8().constData(),
                                utc("2024-03-01T01:00:00Z") + i * 60);
            path = writeFixture(s.path(), QStringLiteral("l.jsonl"), lines);
        } else if (kind == QLatin1String("music")) {
            path = QDir(s.path()).filePath(QStringLiteral("音楽"));
            // Twenty folders, each holding one file of a different unregistered album, give 20 new
            // albums in the music table.
            for (int i = 0; i < 20; ++i) {
                musicfiles::Tags t;
                t.album = QStringLiteral("Album %1").arg(i);
                t.albumArtist = t.artist = QStringLiteral("Beta");
                t.title = QStringLiteral("One");
                t.track = 1;
                QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), path + QStringLiteral("/%1/01.flac").arg(i), t));
            }
        } else {
            // The CSV starts with the UTF-8 byte order mark and has a header row, so it is read as
            // a collection list.
            path = writeFixture(s.path(), QStringLiteral("c.csv"),
                                QByteArray("\xEF\xBB\xBF") + QStringLiteral("アーティスト,アルバム名,形態\nBeta,Blue,CD\n").toUtf8());
        }
        auto* w = openImportWindow();
        preview(w, path);
        // The test waits for the read to end, shown by Command2 being enabled and the kind label
        // being filled. The timeout is long because twenty tagged files are read.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(w, "Command2")->isEnabled() && !child<QLabel>(w, "Label2")->text().isEmpty(),
                                 30000);
        // These controls belong to the column mapping and must be visible only for a collection
        // list.
        for (const char* name : {"Label3", "Combo1_0", "Combo1_10", "Label6_10"})
            QCOMPARE(child(w, name)->isVisible(), mapping);
        auto* kindLabel = child<QLabel>(w, "Label2");
        QVERIFY(kindLabel->text().startsWith(QStringLiteral("種類: ")));
        // The height the label needs at its current width must not exceed the height it has, so
        // the wrapped kind text is not cut.
        QVERIFY2(kindLabel->heightForWidth(kindLabel->width()) <= kindLabel->height(), qPrintable(kindLabel->text()));
        // The kind label's accessible name is its own text.
        QCOMPARE(kindLabel->accessibleName(), kindLabel->text());
        if (!page.isEmpty()) {
            auto* tabs = child<QTabWidget>(w, "Tab1");
            tabs->setCurrentWidget(child(w, qPrintable(page)));
            auto* view = child<QTableView>(w, qPrintable(table));
            QTRY_VERIFY(view->isVisible());
            QVERIFY(view->model()->rowCount() >= 15);
            // Rows that fit equal the viewport height divided by the first row's height: for
            // example, 300 px over 20 px gives 15.
            const int rows = view->viewport()->height() / view->rowHeight(0);
            QVERIFY2(rows >= 15, qPrintable(QStringLiteral("%1 rows: viewport %2, row %3, tabs %4, window %5")
                                                .arg(rows).arg(view->viewport()->height()).arg(view->rowHeight(0))
                                                .arg(tabs->height()).arg(w->height())));
        }
        // Every control that takes the focus has a name a screen reader says.
        for (QWidget* c : w->findChildren<QWidget*>()) {
            // Skipped here are hidden controls, controls that take no focus, labels, unnamed
            // widgets and the widgets Qt names with "qt_".
            if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel*>(c) || c->objectName().isEmpty()
                || c->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // A button with visible text counts as named even without an accessible name.
            const auto* button = qobject_cast<QAbstractButton*>(c);
            QVERIFY2(!c->accessibleName().isEmpty() || (button && !button->text().isEmpty()),
                     qPrintable(c->objectName() + QLatin1Char(' ') + QString::fromLatin1(c->metaObject()->className())));
        }
    }

    // Closing the window just as a preview ends says nothing (no failure
    // without a reason); closing it while a file is read tells that the
    // import stopped with nothing written.
    void closedDuringAPreview_data()
    {
        // Each row gives how many listens the file holds and the messages expected when the window
        // is closed.
        QTest::addColumn<int>("listens");
        QTest::addColumn<QStringList>("told");
        // With one listen, the worker ends during the sleep below, and closing then shows nothing.
        QTest::newRow("as the preview ends") << 1 << QStringList();
        // Two hundred thousand listens keep the read going when the window closes, so the stop is
        // reported.
        QTest::newRow("while the file is read")
            << 200000 << QStringList{QStringLiteral("取り込みを中止しました。何も書き込んでいません。")};
    }
    void closedDuringAPreview()
    {
        QFETCH(int, listens);
        QFETCH(QStringList, told);
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        QByteArray lines;
        for (int i = 0; i < listens; ++i)
            lines += listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z") + i * 60);
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), lines);
        // A QPointer follows the window in case closing deletes it.
        QPointer<CD_TORIKOMI> w = openImportWindow();
        preview(w, file);
        if (listens == 1)
            QThread::msleep(500); // the worker ends meanwhile; its end waits among the events
        w->close(); // what the closing says, it says before close() returns
        QCOMPARE(s.messages.texts(), told);
        // Neither way of closing writes any date.
        QCOMPARE(datesOf(s), 0);
    }

    // A password changed in the security windows while the import window is
    // open: the next preview and write use the new one.
    void passwordChangedWhileOpen()
    {
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z")));
        // The window is opened before the password changes, so it has to take up the new one
        // afterwards.
        auto* w = openImportWindow();
        // changePassword is given the backup folder, so the folder is made first.
        QVERIFY(QDir().mkpath(ZEBOKAMA::BACKUP_DIR));
        {
            // The scope closes this handle on the file before the rest of the test uses it.
            db::Database file(ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS);
            db::changePassword(file, ZEBOKAMA::DB_PAS, QStringLiteral("新しい合言葉"), ZEBOKAMA::BACKUP_DIR);
        }
        // The program-wide password is set as the security windows would set it, and the window
        // reads it for the next preview and write.
        ZEBOKAMA::DB_PAS = QStringLiteral("新しい合言葉");
        preview(w, file);
        // If Command4 never becomes enabled, the preview text is shown to explain why.
        QTRY_VERIFY2(child<QPushButton>(w, "Command4")->isEnabled(), qPrintable(previewOf(w)));
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        // Opening the file with the new password and finding the one date shows that the write
        // used the new password.
        db::Database changed(ZEBOKAMA::DB_NAME, QStringLiteral("新しい合言葉"));
        QCOMPARE(changed.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(), 1);
    }

    // 中止 while another file is read: nothing of the file read before stays
    // on the screen to be taken for this one, and nothing can be imported.
    void stoppedDuringAPreview()
    {
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        // The Gamma listen is unfound, so the first preview adds a page beyond the first one.
        const QString first = writeFixture(s.path(), QStringLiteral("l.jsonl"),
                                           listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z"))
                                               + listen("Gamma", "Nowhere", utc("2024-03-01T01:00:00Z")));
        QByteArray many;
        // Twenty thousand listens keep the second read under way when 中止 is pressed.
        for (int i = 0; i < 20000; ++i)
            many += listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z") + i * 60);
        const QString second = writeFixture(s.path(), QStringLiteral("many.jsonl"), many);
        auto* w = openImportWindow();
        QVERIFY(w);
        preview(w, first);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QVERIFY(child<QTabWidget>(w, "Tab1")->count() > 1);

        preview(w, second);
        // There is no QTRY here: right after the preview starts, the read is still running and
        // Command3 (中止) is enabled.
        QVERIFY(child<QPushButton>(w, "Command3")->isEnabled());
        click(w, "Command3");
        QTRY_COMPARE(previewOf(w), QStringLiteral("中止しました。何も取り込んでいません。"));
        // After the stop, the kind label, the extra pages and the import button no longer show the
        // first file. Command2 stays enabled to read again.
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QString());
        QCOMPARE(child<QTabWidget>(w, "Tab1")->count(), 1);
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        QVERIFY(child<QPushButton>(w, "Command2")->isEnabled());
    }

    // Escape on the progress, or closing the window, in the middle of the
    // write: the program goes on, the file is as it was, no kept copy, and
    // the owner is told. The key is posted while the write is under way, so
    // that it arrives wherever the write is.
    void stoppedDuringTheWrite_data()
    {
        // Each row names one of the three ways to stop the write.
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape on the progress") << "escape";
        QTest::newRow("中止 clicked") << "click";
        QTest::newRow("window closed") << "close";
    }
    void stoppedDuringTheWrite()
    {
        QFETCH(QString, how);
        ImportSession s;
        // Enough dates that the write is still under way when the key comes.
        QByteArray lines;
        // Six albums with 12000 days each give 72000 listens, one per album per day from 1991
        // onward, each a date to add.
        for (const char* album : {"One", "Two", "Three", "Four", "Five", "Six"}) {
            addAlbum(s, QString::fromLatin1(album), QStringLiteral("Alpha"));
            for (int day = 0; day < 12000; ++day)
                lines += listen("Alpha", album, utc("1991-01-01T03:00:00Z") + qint64(day) * 86400);
        }
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), lines);
        QPointer<CD_TORIKOMI> w = openImportWindow();
        preview(w, file);
        // Reading 72000 listens can take a while, hence the 30 s timeout.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(w, "Command4")->isEnabled(), 30000);
        click(w, "Command4");
        // The progress dialog already exists by the time the click returns, found by its object
        // name.
        QPointer<QProgressDialog> progress = w->findChild<QProgressDialog*>(QStringLiteral("WriteProgress"));
        QVERIFY(progress);
        // The owner's key, click or close arrives while the progress moves:
        // a modal progress handles it inside setValue, in the middle of the
        // step that reports.
        bool sent = false;
        QObject::connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, progress, [&](int value) {
            // The flag makes the stop be sent only once, and only after the bar has moved past
            // zero, so the write is truly under way.
            if (sent || value <= 0)
                return;
            sent = true;
            if (how == QLatin1String("escape"))
                QCoreApplication::postEvent(progress, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            else if (how == QLatin1String("click"))
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            else
                QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 30000);
        if (how == QLatin1String("close")) {
            // A closed window may be gone or just hidden; the QPointer allows for both.
            QTRY_VERIFY_WITH_TIMEOUT(w.isNull() || !w->isVisible(), 30000);
            // The first call is the confirmation, and the second tells the owner the import
            // stopped.
            QTRY_COMPARE_WITH_TIMEOUT(s.messages.calls.size(), 2, 30000);
            QCOMPARE(s.messages.calls[1].text, QStringLiteral("取り込みを中止しました。何も書き込んでいません。"));
        } else {
            // When the window stays open, the stop is shown in the preview in place of a message
            // box, and the owner can read again.
            QTRY_COMPARE_WITH_TIMEOUT(previewOf(w), QStringLiteral("中止しました。何も書き込んでいません。"), 30000);
            QVERIFY(child<QPushButton>(w, "Command2")->isEnabled());
        }
        QTRY_VERIFY(progress.isNull() || !progress->isVisible());
        QCOMPARE(datesOf(s), 0);
        // Neither dates nor totals are written, and there is no kept copy.
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 0);
        QCOMPARE(backUps(s), QStringList());
    }

    // A name of any length is cut in the preview to what can be read.
    void longNamesCutInThePreview()
    {
        ImportSession s;
        // The album name is 100000 characters long, none of it matching, so it appears among the
        // unfound albums.
        const QByteArray name(100000, 'N');
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"),
                                          listen("Gamma", name.constData(), utc("2024-03-01T01:00:00Z")));
        auto* w = openImportWindow();
        preview(w, file);
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("見つからないアルバム（多い順）:")));
        // The test expects the album to be shown as 59 N characters and an ellipsis. On failure,
        // only the last 200 characters of the preview are printed.
        QVERIFY2(previewOf(w).endsWith(QStringLiteral("　Gamma / ") + QString(59, QLatin1Char('N')) + QStringLiteral("…: 1 件")),
                 qPrintable(previewOf(w).right(200)));
    }

    // The preview shows the first lines as read; the owner chooses another
    // encoding, and one the file is not valid in is refused in words.
    void encodingChosenInTheWindow()
    {
        ImportSession s;
        // The name bytes are not valid UTF-8. The test expects the window to choose Windows-1252,
        // reading them as Motörhead and Ágætis.
        const QString file = writeFixture(s.path(), QStringLiteral("l.csv"), QByteArray("Artist,Title\nMot\xF6rhead,\xC1g\xE6tis\n"));
        auto* w = openImportWindow();
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: コレクション一覧（CSV）（文字コード: Windows-1252）"));
        QVERIFY2(previewOf(w).startsWith(QStringLiteral("読んだもの: コレクション一覧（CSV）（Windows-1252）\n"
                                                        "先頭の行（Windows-1252 として読んだもの）:\n"
                                                        "　Artist,Title\n"
                                                        "　Motörhead,Ágætis\n")),
                 qPrintable(previewOf(w)));
        // Combo2 chooses the encoding, and changing it reads the file again.
        auto* encoding = child<QComboBox>(w, "Combo2");
        QCOMPARE(encoding->accessibleName(), QStringLiteral("文字コード"));
        encoding->setCurrentIndex(encoding->findText(QStringLiteral("Shift_JIS")));
        // The refusal comes as the only message, and Command4 stays disabled until a valid
        // encoding is chosen.
        QTRY_COMPARE(s.messages.calls.size(), 1);
        QCOMPARE(s.messages.calls[0].text,
                 QStringLiteral("このファイルは Shift_JIS としては読めない文字を含んでいます。ほかの文字コードを選んでください。"));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        encoding->setCurrentIndex(encoding->findText(QStringLiteral("Windows-1252")));
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        click(w, "Command4");
        // Three calls: the Shift_JIS refusal, the confirmation and the result.
        QTRY_COMPARE(s.messages.calls.size(), 3);
        QCOMPARE(s.query(QStringLiteral("SELECT アーティスト名, タイトル FROM 音楽コレクション")),
                 (QList<QVariantList>{{"Motörhead", "Ágætis"}}));
    }

    // The columns chosen for a list of the owner's own come back for the
    // next list with the same names, wherever they stand.
    void columnChoiceRemembered()
    {
        ImportSession s;
        // The first list is written in the Windows code page for Japanese, which the window names
        // Shift_JIS.
        QStringEncoder sjis("windows-31j");
        const QString first = writeFixture(s.path(), QStringLiteral("a.csv"),
                                           sjis.encode(QStringLiteral("アルバム,アーティスト,形態\n風の歌,かぜ,LP\n")));
        auto* w = openImportWindow();
        preview(w, first);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: コレクション一覧（CSV）（文字コード: Shift_JIS）"));
        // Combo1_6 maps the medium column. The header 形態 is not mapped to it on its own, so the
        // test chooses it by hand.
        auto* medium = child<QComboBox>(w, "Combo1_6");
        QCOMPARE(medium->accessibleName(), QStringLiteral("収録メディア"));
        QCOMPARE(medium->currentText(), QStringLiteral("（なし）"));
        QCOMPARE(child<QComboBox>(w, "Combo1_0")->currentText(), QStringLiteral("アルバム"));
        medium->setCurrentIndex(medium->findText(QStringLiteral("形態")));
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QCOMPARE(s.query(QStringLiteral("SELECT タイトル, アーティスト名, 収録メディア FROM 音楽コレクション")),
                 (QList<QVariantList>{{"風の歌", "かぜ", "LP"}}));
        // Closing and opening again shows that the choice outlives the window.
        w->close();

        // The second list has the same headers in another order, behind a UTF-8 byte order mark.
        const QString second = writeFixture(s.path(), QStringLiteral("b.csv"),
                                            QByteArray("\xEF\xBB\xBF") + QStringLiteral("形態,アーティスト,アルバム\nCD,Beta,Second\n").toUtf8());
        w = openImportWindow();
        preview(w, second);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        // The medium still maps to 形態 even though that column now stands first.
        QCOMPARE(child<QComboBox>(w, "Combo1_6")->currentText(), QStringLiteral("形態"));
        QVERIFY(previewOf(w).contains(QStringLiteral("新しいアルバム: 1 件")));
    }

    void unreadableFileNamed()
    {
        ImportSession s;
        // A zero-byte file cannot be read as any kind.
        const QString file = writeFixture(s.path(), QStringLiteral("empty.csv"), QByteArray());
        auto* w = openImportWindow();
        preview(w, file);
        QTRY_COMPARE(s.messages.calls.size(), 1);
        QCOMPARE(s.messages.calls[0].text, QStringLiteral("ファイルが空です。"));
        QCOMPARE(s.messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        // After the refusal, another file can still be read, and nothing can be imported.
        QVERIFY(child<QPushButton>(w, "Command2")->isEnabled());
    }

private:
    // Counts the rows of 視聴日. It takes the folder, so any ImportSession can be passed.
    static int datesOf(const TempProgramFolder& f) { return f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(); }
};

NUPIA_TEST_MAIN(Test_cd_torikomi)
#include "tst_cd_torikomi.moc"
