// An owner's music folder as such folders really are, imported through the
// import window into the file: every album field and track as stored, the
// refused paths with their reasons, and the same folder again adding nothing.
#include "import/music/MusicFiles.h"
#include "support/Unprivileged.h"
#include "support/ImportWindow.h"

#include <QLineEdit>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace nupia;
using namespace nupia::test;
using musicfiles::Tags;

namespace {

QByteArray sjis(const char* utf8)
{
    QStringEncoder e("windows-31j");
    return e.encode(QString::fromUtf8(utf8));
}

Tags tagsOf(const char* album, const char* albumArtist, const char* artist, const QString& title, int track, int disc = 0)
{
    Tags t;
    t.album = QString::fromUtf8(album);
    t.albumArtist = QString::fromUtf8(albumArtist);
    t.artist = QString::fromUtf8(artist);
    t.title = title;
    t.track = track;
    t.disc = disc;
    return t;
}


// A CUE sheet of a live album in Shift_JIS, as Japanese rippers write them,
// naming the WAV the image was ripped to (the image is now FLAC).
const char* const LiveCue = "REM GENRE ロック\r\n"
                            "REM DATE 1998\r\n"
                            "PERFORMER \"山田 太郎\"\r\n"
                            "TITLE \"ライブ盤\"\r\n"
                            "FILE \"image.wav\" WAVE\r\n"
                            "  TRACK 01 AUDIO\r\n    TITLE \"はじまり\"\r\n    INDEX 01 00:00:00\r\n"
                            "  TRACK 02 AUDIO\r\n    TITLE \"つづき\"\r\n    PERFORMER \"花子\"\r\n    INDEX 01 01:00:00\r\n"
                            "  TRACK 03 AUDIO\r\n    TITLE \"おわり\"\r\n    PERFORMER \"山田 太郎\"\r\n    INDEX 01 02:00:00\r\n";

// One sheet, one FILE a disc, the numbers starting again on the second.
const char* const TwoFilesCue = "\xEF\xBB\xBFPERFORMER \"Kappa\"\nTITLE \"Live in Two\"\n"
                                "FILE \"disc1.flac\" WAVE\n"
                                "  TRACK 01 AUDIO\n    TITLE \"Intro\"\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    TITLE \"Song\"\n    INDEX 01 01:00:00\n"
                                "FILE \"disc2.flac\" WAVE\n"
                                "  TRACK 01 AUDIO\n    TITLE \"Encore\"\n    INDEX 01 00:00:00\n";

} // namespace

class Test_music_window : public QObject {
    Q_OBJECT

    QTemporaryDir m_tree; // the owner's music, away from the program folder
    QString m_root;
    std::unique_ptr<ImportSession> m_s;
    QPointer<CD_TORIKOMI> m_w;
    QString m_preview;                   // the first preview, before anything was written
    QMap<QString, QStringList> m_stored; // after the import: album title -> its line and its tracks'

    QString at(const QString& path) const { return m_root + u'/' + path; }
    bool write(const char* path, const Tags& t, const char* kind = nullptr)
    {
        const QString p = at(QString::fromUtf8(path));
        return musicfiles::writeTagged(QString::fromLatin1(kind ? kind : strrchr(path, '.') + 1), p, t);
    }
    void writeText(const char* path, const QByteArray& bytes)
    {
        QFile f(at(QString::fromUtf8(path)));
        QVERIFY(QDir().mkpath(QFileInfo(f).path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    void makeTree();
    QMap<QString, QStringList> stored() const;
    void preview()
    {
        test::preview(m_w, m_root);
        QTRY_VERIFY_WITH_TIMEOUT(previewOf(m_w).startsWith(QStringLiteral("読んだもの")), 60000);
    }
    QString previewText() const { return previewOf(m_w); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void previewCounted();
    void everyAlbumAsStored_data();
    void everyAlbumAsStored();
    void refusedPathsShownWithTheirReasons_data();
    void refusedPathsShownWithTheirReasons();
    void sameFolderAgainAddsNothing();
    void closedWhileHostileFilesAreRead();
};

void Test_music_window::makeTree()
{
    m_root = QDir(m_tree.path()).filePath(QStringLiteral("音楽"));

    // Ten formats, one album; a full-width space in the kana sort tag.
    const char* const kinds[] = {"flac", "mp3", "m4a", "ogg", "opus", "wv", "ape", "wma", "aiff", "wav"};
    for (int i = 0; i < 10; ++i) {
        Tags t = tagsOf("いろいろな形式", "山田 太郎", i == 3 ? "山田 太郎 feat. 花子" : "山田 太郎",
                        QStringLiteral("曲%1 %2").arg(i + 1).arg(QString::fromLatin1(kinds[i])), i + 1);
        t.albumArtistSort = QStringLiteral("ヤマダ　タロウ");
        t.genre = QStringLiteral("ポップ");
        t.date = QStringLiteral("1999-11-27");
        t.label = QStringLiteral("サンプル・レコード");
        QVERIFY(musicfiles::writeTagged(QString::fromLatin1(kinds[i]),
                                        at(QStringLiteral("Several/%1.%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(kinds[i]))),
                                        t));
    }
    // Two discs in two folders, the second of twelve tracks.
    for (int disc = 1; disc <= 2; ++disc) {
        for (int n = 1; n <= (disc == 1 ? 2 : 12); ++n) {
            Tags t = tagsOf("二枚組", "Epsilon", "Epsilon", QStringLiteral("%1枚目 %2").arg(disc).arg(n), n, disc);
            t.artistSort = QStringLiteral("エプシロン");
            t.date = QStringLiteral("2001-04");
            t.media = QStringLiteral("SACD");
            QVERIFY(musicfiles::writeTagged(disc == 1 ? QStringLiteral("flac") : QStringLiteral("m4a"),
                                            at(QStringLiteral("Double/CD%1/%2.%3").arg(disc).arg(n, 2, 10, QLatin1Char('0'))
                                                   .arg(disc == 1 ? QStringLiteral("flac") : QStringLiteral("m4a"))),
                                            t));
        }
    }
    // A compilation under the album artist its tags give.
    const char* const artists[] = {"Alpha", "Beta", "Gamma"};
    const char* const titles[] = {"Sun", "Sea", "Sky"};
    for (int i = 0; i < 3; ++i) {
        Tags t = tagsOf("夏の歌", "オムニバス", artists[i], QString::fromLatin1(titles[i]), i + 1);
        t.compilation = true;
        t.date = QStringLiteral("2005");
        QVERIFY(musicfiles::writeTagged(QStringLiteral("ogg"), at(QStringLiteral("Compilation/%1.ogg").arg(i + 1)), t));
    }
    // Shift_JIS declared Latin-1: in ID3v2.3, and in ID3v1 with a title cut at
    // its 30 bytes in the middle of a character.
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("SJIS_v23/1.mp3")), {sjis("青い空"), sjis("やまだ"), sjis("はじまり"), 1}, false));
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("SJIS_v23/2.mp3")), {sjis("青い空"), sjis("やまだ"), sjis("東京"), 2}, false));
    const QByteArray cut = sjis("1999 ライヴ・アット・ブドウカン・トウキョウ");
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("SJIS_v1/1.mp3")), {cut, sjis("さとう"), sjis("一曲目"), 1}, true));
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("SJIS_v1/2.mp3")), {cut, sjis("さとう"), sjis("二曲目"), 2}, true));
    // True Latin-1 whose bytes also read as Shift_JIS ("gar輟ns").
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("Latin1/1.mp3")), {"gar\xe7ons", "H\xe9l\xe8ne", "Am\xe9lie", 1}, false));
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("Latin1/2.mp3")), {"gar\xe7ons", "H\xe9l\xe8ne", "Sans titre", 2}, false));
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("Latin1b/1.mp3")), {"Cr\xe8me br\xfbl\xe9" "e", "Zo\xeb", "No\xebl", 1}, false));
    QVERIFY(musicfiles::writeRawId3(at(QStringLiteral("Latin1b/2.mp3")), {"Cr\xe8me br\xfbl\xe9" "e", "Zo\xeb", "Fin", 2}, false));
    // A Shift_JIS CUE sheet beside its untagged image, and a second sheet for
    // the same image.
    QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), at(QStringLiteral("CueImage/image.flac")), Tags{}));
    writeText("CueImage/live.cue", sjis(LiveCue));
    writeText("CueImage/live_copy.cue", QString::fromUtf8(LiveCue).replace(QStringLiteral("image.wav"), QStringLiteral("image.flac")).toUtf8());
    // A sheet naming two FILEs, a disc each.
    QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), at(QStringLiteral("CueTwoFiles/disc1.flac")), Tags{}));
    QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), at(QStringLiteral("CueTwoFiles/disc2.flac")), Tags{}));
    writeText("CueTwoFiles/both.cue", TwoFilesCue);
    // A WAV whose RIFF INFO Windows wrote in Shift_JIS; a FLAC saved as .mp3.
    QVERIFY(musicfiles::writeRawWavInfo(at(QStringLiteral("WavInfo/1.wav")), {sjis("風の便り"), sjis("すずき"), sjis("一"), 1}));
    QVERIFY(musicfiles::writeRawWavInfo(at(QStringLiteral("WavInfo/2.wav")), {sjis("風の便り"), sjis("すずき"), sjis("二"), 2}));
    QVERIFY(write("Renamed/a.flac", tagsOf("Renamed", "Nu", "Nu", QStringLiteral("Still Music"), 1)));
    QVERIFY(QFile::rename(at(QStringLiteral("Renamed/a.flac")), at(QStringLiteral("Renamed/a.mp3"))));
    // No tags at all: the folder names the album, the files their tracks.
    QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), at(QStringLiteral("無題のアルバム/01 一曲目.flac")), Tags{}));
    QVERIFY(musicfiles::writeTagged(QStringLiteral("wav"), at(QStringLiteral("無題のアルバム/02 二曲目.wav")), Tags{}));

    // What a real disk also holds.
    writeText("Bad/empty.mp3", {});
    QVERIFY(write("Bad/cut.flac", tagsOf("Cut", "Eta", "Eta", QStringLiteral("Short"), 1)));
    QVERIFY(QFile(at(QStringLiteral("Bad/cut.flac"))).resize(QFileInfo(at(QStringLiteral("Bad/cut.flac"))).size() - 40));
    writeText("Bad/page.mp3", QByteArray("<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
                                         "<body><h1>Not Found</h1></body></html>\n").repeated(20));
    QVERIFY(QFile::copy(at(QStringLiteral("Several/01.flac")), at(QStringLiteral("Bad/._01.flac"))));
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("Bad/pipe.mp3"))).constData(), 0644), 0);
    QVERIFY(QFile::link(at(QStringLiteral("Bad/loop2.flac")), at(QStringLiteral("Bad/loop1.flac"))));
    QVERIFY(QFile::link(at(QStringLiteral("Bad/loop1.flac")), at(QStringLiteral("Bad/loop2.flac"))));
    QVERIFY(QFile::link(m_root, at(QStringLiteral("Bad/top"))));
    QVERIFY(QFile::link(QStringLiteral("../Several/01.flac"), at(QStringLiteral("Bad/again.flac"))));
    QVERIFY(write("Bad/locked.flac", tagsOf("Locked", "Eta", "Eta", QStringLiteral("No"), 1)));
    QVERIFY(write("Bad/closed/inside.flac", tagsOf("Closed", "Eta", "Eta", QStringLiteral("No"), 1)));
    QVERIFY(QFile::setPermissions(at(QStringLiteral("Bad/locked.flac")), {}));
    QVERIFY(QFile::setPermissions(at(QStringLiteral("Bad/closed")), {}));
    const QString deep = at(QStringLiteral("Deep/") + QStringList(1000, QStringLiteral("d")).join(u'/'));
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(musicfiles::writeTagged(QStringLiteral("flac"), deep + QStringLiteral("/deep.flac"),
                                    tagsOf("Deep", "Theta", "Theta", QStringLiteral("Down"), 1)));
}

// Every album of the file by its title: its fields (∅ for NULL) and below
// them its tracks in the order written.
QMap<QString, QStringList> Test_music_window::stored() const
{
    QMap<QString, QStringList> albums;
    const auto rows = m_s->query(QStringLiteral("SELECT アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, "
                                                "収録メディア, 収録曲数, 備考 FROM 音楽コレクション ORDER BY アルバムID"));
    for (const QVariantList& a : rows) {
        QStringList cells;
        for (int c = 1; c < a.size(); ++c)
            cells << (a[c].isNull() ? QStringLiteral("∅") : a[c].toString());
        QStringList& lines = albums[a[1].toString()];
        lines << cells.join(u'|');
        const auto tracks = m_s->query(
            QStringLiteral("SELECT 曲順, 収録曲, coalesce(コメント, '') FROM 収録曲 WHERE アルバムID = ? ORDER BY ID"), {a[0]});
        for (const QVariantList& t : tracks)
            lines << QStringList{t[0].toString(), t[1].toString(), t[2].toString()}.join(u'|');
    }
    return albums;
}

void Test_music_window::initTestCase()
{
    QVERIFY(m_tree.isValid());
    makeTree();
    m_s = std::make_unique<ImportSession>();
    // The file holds one album of the folder without tracks and one with.
    Collection(*m_s).album(QStringLiteral("青い空")).artist(QStringLiteral("やまだ")).genre(QStringLiteral("既存"))
        .note(QStringLiteral("mine")).add();
    Collection(*m_s).album(QString::fromUtf8("garçons")).artist(QString::fromUtf8("Hélène"))
        .track(QStringLiteral("01"), QStringLiteral("Ancienne")).add();

    m_w = openImportWindow();
    QVERIFY(m_w);
    preview();
    m_preview = previewText();
    QTRY_VERIFY(child<QPushButton>(m_w, "Command4")->isEnabled());
    click(m_w, "Command4");
    QTRY_COMPARE_WITH_TIMEOUT(m_s->messages.calls.size(), 2, 60000);
    QCOMPARE(m_s->messages.calls[0].text,
             QStringLiteral("プレビューのとおりに取り込みますか？\r\n取り込む前のファイルを「Back Up」フォルダーに残します。"));
    QVERIFY2(m_s->messages.calls[1].text.startsWith(
                 QStringLiteral("取り込みました。\r\nアルバム 10 件、収録曲 44 件、視聴日 0 件を追加しました。\r\n")),
             qPrintable(m_s->messages.calls[1].text));
    m_stored = stored();
}

void Test_music_window::cleanupTestCase()
{
    m_s.reset();
    QFile::setPermissions(at(QStringLiteral("Bad/closed")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void Test_music_window::previewCounted()
{
    // The unreadable file is listed, then refused; the unreadable folder is not entered.
    const QString read = QStringLiteral("51"), refused = QStringLiteral("13");
    QVERIFY2(m_preview.startsWith(QStringLiteral("読んだもの: 音楽フォルダー\n"
                                                 "読んだファイル: %1 件　取り込めないファイル: %2 件\n"
                                                 "新しく登録するアルバム: 10 件\n"
                                                 "収録曲を追加するアルバム（登録済みで収録曲なし）: 1 件\n"
                                                 "登録済みのアルバム（そのままにします）: 1 件\n"
                                                 "追加する収録曲: 44 件\n")
                                      .arg(read, refused)),
             qPrintable(m_preview));
}

void Test_music_window::everyAlbumAsStored_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines"); // タイトル|ｱｰﾃｨｽﾄﾒｲ|アーティスト名|ジャンル|レーベル|リリース日|収録メディア|収録曲数|備考, then 曲順|収録曲|コメント

    QStringList several{"いろいろな形式|ﾔﾏﾀﾞ ﾀﾛｳ|山田 太郎|ポップ|サンプル・レコード|1999年11月27日|CD|10|∅"};
    const char* const kinds[] = {"flac", "mp3", "m4a", "ogg", "opus", "wv", "ape", "wma", "aiff", "wav"};
    for (int i = 0; i < 10; ++i)
        several << QStringLiteral("%1|曲%2 %3|%4").arg(i + 1, 2, 10, QLatin1Char('0')).arg(i + 1)
                       .arg(QString::fromLatin1(kinds[i]), i == 3 ? QStringLiteral("山田 太郎 feat. 花子") : QString());
    QTest::newRow("ten formats, one album, a full-width space in the reading") << "いろいろな形式" << several;

    QStringList twoDiscs{"二枚組|ｴﾌﾟｼﾛﾝ|Epsilon|∅|∅|2001年4月|SACD|14|∅", "1-01|1枚目 1|", "1-02|1枚目 2|"};
    for (int n = 1; n <= 12; ++n)
        twoDiscs << QStringLiteral("2-%1|2枚目 %2|").arg(n, 2, 10, QLatin1Char('0')).arg(n);
    QTest::newRow("two discs, 1-01 to 2-12") << "二枚組" << twoDiscs;

    QTest::newRow("compilation, the track artists as comments")
        << "夏の歌" << QStringList{"夏の歌|∅|オムニバス|∅|∅|2005年|CD|3|∅", "01|Sun|Alpha", "02|Sea|Beta", "03|Sky|Gamma"};
    QTest::newRow("Shift_JIS ID3v2.3 into an album stored without tracks, nothing stored changed")
        << "青い空" << QStringList{"青い空|∅|やまだ|既存|∅|∅|∅|∅|mine", "01|はじまり|", "02|東京|"};
    QTest::newRow("Shift_JIS ID3v1, the title cut in a character at 30 bytes")
        << "1999 ライヴ・アット・ブドウカ"
        << QStringList{"1999 ライヴ・アット・ブドウカ|∅|さとう|∅|∅|∅|CD|2|∅", "01|一曲目|", "02|二曲目|"};
    QTest::newRow("Latin-1 that also reads as Shift_JIS finds the album stored with tracks, left as it is")
        << "garçons" << QStringList{"garçons|∅|Hélène|∅|∅|∅|∅|∅|∅", "01|Ancienne|"};
    QTest::newRow("Latin-1 added as Latin-1")
        << "Crème brûlée" << QStringList{"Crème brûlée|∅|Zoë|∅|∅|∅|CD|2|∅", "01|Noël|", "02|Fin|"};
    QTest::newRow("Shift_JIS CUE sheet beside an untagged image")
        << "ライブ盤" << QStringList{"ライブ盤|∅|山田 太郎|ロック|∅|1998年|CD|3|∅", "01|はじまり|", "02|つづき|花子", "03|おわり|"};
    QTest::newRow("CUE sheet naming two FILEs, a disc each")
        << "Live in Two" << QStringList{"Live in Two|∅|Kappa|∅|∅|∅|CD|3|∅", "1-01|Intro|", "1-02|Song|", "2-01|Encore|"};
    QTest::newRow("WAV with Shift_JIS RIFF INFO")
        << "風の便り" << QStringList{"風の便り|∅|すずき|∅|∅|∅|CD|2|∅", "01|一|", "02|二|"};
    QTest::newRow("FLAC saved as .mp3") << "Renamed" << QStringList{"Renamed|∅|Nu|∅|∅|∅|CD|1|∅", "01|Still Music|"};
    QTest::newRow("folder without tags")
        << "無題のアルバム" << QStringList{"無題のアルバム|∅|∅|∅|∅|∅|CD|2|∅", "01|01 一曲目|", "02|02 二曲目|"};
}

void Test_music_window::everyAlbumAsStored()
{
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    QCOMPARE(m_stored.value(title), lines);
}

void Test_music_window::refusedPathsShownWithTheirReasons_data()
{
    QTest::addColumn<QString>("path"); // below the folder
    QTest::addColumn<QString>("reason");
    const auto row = [](const char* path, const char* reason) {
        QTest::newRow(path) << QString::fromUtf8(path) << QString::fromUtf8(reason);
    };
    row("Bad/empty.mp3", "空のファイルです（音声がありません）。");
    row("Bad/cut.flac", "FLAC ファイルが途中で切れています。");
    row("Bad/page.mp3", "MP3 の音声ではありません（中身が違うか、壊れています）。");
    row("Bad/._01.flac", "別のシステムが残した管理情報のファイルです（音声ではありません）。");
    row("Bad/pipe.mp3", "名前付きパイプです（通常のファイルだけを読みます）。");
    row("Bad/loop1.flac", "リンクが循環しています。");
    row("Bad/loop2.flac", "リンクが循環しています。");
    row("Bad/top", "選んだフォルダーそのものへのリンクです（二度は読みません）。");
    row("Bad/again.flac", "「<root>/Several/01.flac」と同じファイルです（二度は読みません）。");
    row("CueImage/live_copy.cue", "「<root>/CueImage/live.cue」と同じ音声ファイルの CUE シートです（二度は読みません）。");
    QTest::newRow("a folder 1,000 levels deep") << QStringLiteral("Deep/") + QStringList(64, QStringLiteral("d")).join(u'/')
                                                << QStringLiteral("フォルダーの階層が深すぎます（64階層まで読みます）。");
    row("Bad/locked.flac", "ファイルを読む権限がありません。");
    row("Bad/closed", "フォルダーを読む権限がありません。");
}

void Test_music_window::refusedPathsShownWithTheirReasons()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const QString line = QStringLiteral("\n　%1: %2").arg(QDir::toNativeSeparators(at(path)),
                                                      QString(reason).replace(QStringLiteral("<root>"), m_root));
    QVERIFY2(m_preview.contains(line), qPrintable(m_preview));
}

void Test_music_window::sameFolderAgainAddsNothing()
{
    QCOMPARE(m_stored.size(), 12);
    preview();
    QVERIFY2(previewText().contains(QStringLiteral("新しく登録するアルバム: 0 件\n"
                                                   "収録曲を追加するアルバム（登録済みで収録曲なし）: 0 件\n"
                                                   "登録済みのアルバム（そのままにします）: 12 件\n"
                                                   "追加する収録曲: 0 件")),
             qPrintable(previewText()));
    QVERIFY(!child<QPushButton>(m_w, "Command4")->isEnabled());
    QCOMPARE(stored(), m_stored);
}

// Files that make a reader bounded by their own headers search for ever:
// closing the window in the middle of them returns at once and writes nothing.
void Test_music_window::closedWhileHostileFilesAreRead()
{
    const QString hostile = m_tree.path() + QStringLiteral("/hostile");
    for (int i = 1; i <= 8; ++i)
        QVERIFY(musicfiles::writeHostileFlac(hostile + QStringLiteral("/%1.flac").arg(i),
                                             tagsOf("Hostile", "Eta", "Eta", QStringLiteral("Never"), i), 4 << 20));
    test::preview(m_w, hostile);
    QTRY_VERIFY(child<QPushButton>(m_w, "Command3")->isEnabled());
    QTest::qWait(100);
    QElapsedTimer closing;
    closing.start();
    m_w->close();
    // Half a second is the aim (the bench's business); a hang is what fails here.
    QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!m_w || !m_w->isVisible());
    QCOMPARE(stored(), m_stored);
}

int main(int argc, char** argv)
{
    // Root reads every file: the refusals of unreadable ones are seen only
    // in a run as another user.
    const int unprivileged = nupia::test::rerunUnprivileged(argv, nupia::musicfiles::copyTemplatesFor);
    if (unprivileged >= 0)
        return unprivileged;
    Test_music_window test;
    return nupia::test::runTests(&test, argc, argv);
}

#include "tst_music_window.moc"
