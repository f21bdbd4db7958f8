// The owner's music folder read into albums, without any window: every format's
// fields, grouping and order, Japanese tags, CUE sheets, and bad files.
#include "MusicFiles.h"

#include "import/music/MusicFolder.h"
#include "import/music/TagText.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace nupia::import;
using namespace nupia::import::music;
using nupia::musicfiles::RawTags;
using nupia::musicfiles::Tags;

namespace {

// One line per album and per track, so that a table row can spell out all of
// what the owner would see.
QStringList dump(const MusicFolder& folder)
{
    QStringList lines;
    for (const MusicAlbum& a : folder.albums) {
        lines << QStringList{a.title, a.artistReading, a.artist, a.genre, a.label, a.released, a.media,
                             QString::number(a.trackCount)}
                     .join(u'|');
        for (const MusicTrack& t : a.tracks)
            lines << QStringLiteral("  ") + QStringList{t.order, t.title, t.comment}.join(u'|');
    }
    return lines;
}

struct FileSpec {
    QString path; // below the folder read
    QString kind;
    Tags tags;
};

Tags tags(const char* album, const char* albumArtist, const char* artist, const char* title, int track, int disc = 0)
{
    Tags t;
    t.album = QString::fromUtf8(album);
    t.albumArtist = QString::fromUtf8(albumArtist);
    t.artist = QString::fromUtf8(artist);
    t.title = QString::fromUtf8(title);
    t.track = track;
    t.disc = disc;
    return t;
}

QByteArray sjis(const char* utf8)
{
    QStringEncoder e("windows-31j");
    return e.encode(QString::fromUtf8(utf8));
}

} // namespace

Q_DECLARE_METATYPE(QList<FileSpec>)

class Test_music_folder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;

    MusicFolder read()
    {
        return readMusicFolder(m_root, {});
    }

    void write(const QList<FileSpec>& files)
    {
        for (const FileSpec& f : files)
            QVERIFY2(nupia::musicfiles::writeTagged(f.kind, m_root + u'/' + f.path, f.tags), qPrintable(f.path));
    }

private slots:
    void init()
    {
        m_root = QDir::cleanPath(m_dir.path() + QStringLiteral("/音楽/") + QTest::currentTestFunction() + u'/'
                 + QTest::currentDataTag());
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
    }

    void everyFieldInEachFormat_data();
    void everyFieldInEachFormat();
    void albumsAsTheOwnerSeesThem_data();
    void albumsAsTheOwnerSeesThem();
    void japaneseTags_data();
    void japaneseTags();
    void encodingSwitchedByTheOwner();
    void encodingDecidedOnTheWholeText_data();
    void encodingDecidedOnTheWholeText();
    void cueSheetBesideItsImage_data();
    void cueSheetBesideItsImage();
    void badFilesRefusedTheRestRead_data();
    void badFilesRefusedTheRestRead();
    void unreadableFileRefused();
    void cancelStopsTheRead();
};

void Test_music_folder::everyFieldInEachFormat_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"flac", "mp3", "m4a", "ogg", "opus", "wv", "ape", "wma", "aiff", "wav"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void Test_music_folder::everyFieldInEachFormat()
{
    QFETCH(QString, kind);
    Tags t = tags("夜明けのうた", "山田 太郎", "山田 太郎 feat. 花子", "はじまり", 3, 2);
    t.albumArtistSort = QStringLiteral("やまだ たろう");
    t.artistSort = QStringLiteral("ヤマダ");
    t.genre = QStringLiteral("ポップ");
    t.date = QStringLiteral("1999-11-27");
    t.label = QStringLiteral("サンプル・レコード");
    t.media = QStringLiteral("Vinyl");
    write({{QStringLiteral("a.") + kind, kind, t}});
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), (QStringList{
                               "夜明けのうた|ﾔﾏﾀﾞ ﾀﾛｳ|山田 太郎|ポップ|サンプル・レコード|1999年11月27日|Vinyl|1",
                               "  03|はじまり|山田 太郎 feat. 花子",
                           }));
    QCOMPARE(folder.refusals.size(), size_t(0));
    QCOMPARE(folder.albums[0].encoding, TagEncoding::Unicode);
    QCOMPARE(folder.albums[0].sources, QStringList{m_root + QStringLiteral("/a.") + kind});
}

void Test_music_folder::albumsAsTheOwnerSeesThem_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QStringList>("albums");

    Tags compilationTrack = tags("夏の歌", "オムニバス", "Alpha", "Sun", 1);
    compilationTrack.compilation = true;
    Tags compilationTrack2 = tags("夏の歌", "オムニバス", "Beta", "Sea", 2);
    compilationTrack2.compilation = true;
    Tags sortOfSharedArtist = tags("Blue", "", "Beta", "One", 1);
    sortOfSharedArtist.artistSort = QStringLiteral("ベータ");
    Tags dated = tags("Years", "Gamma", "Gamma", "One", 1);
    dated.date = QStringLiteral("2001");
    Tags monthDated = tags("Months", "Gamma", "Gamma", "One", 1);
    monthDated.date = QStringLiteral("2001-04");

    QTest::newRow("several formats, one album, in track order")
        << QList<FileSpec>{{"c.opus", "opus", tags("Mixed", "Delta", "Delta", "Three", 3)},
                           {"a.mp3", "mp3", tags("Mixed", "Delta", "Delta", "Ten", 10)},
                           {"b.m4a", "m4a", tags("Mixed", "Delta", "Delta", "One", 1)},
                           {"d.wma", "wma", tags("Mixed", "Delta", "Delta", "Two", 2)}}
        << QStringList{"Mixed||Delta||||CD|4", "  01|One|", "  02|Two|", "  03|Three|", "  10|Ten|"};
    QTest::newRow("two discs, in disc then track order")
        << QList<FileSpec>{{"CD2/01.flac", "flac", tags("Double", "Epsilon", "Epsilon", "Second One", 1, 2)},
                           {"CD1/02.flac", "flac", tags("Double", "Epsilon", "Epsilon", "First Two", 2, 1)},
                           {"CD1/01.flac", "flac", tags("Double", "Epsilon", "Epsilon", "First One", 1, 1)},
                           {"CD2/12.flac", "flac", tags("Double", "Epsilon", "Epsilon", "Second Twelve", 12, 2)}}
        << QStringList{"Double||Epsilon||||CD|4", "  1-01|First One|", "  1-02|First Two|", "  2-01|Second One|",
                       "  2-12|Second Twelve|"};
    QTest::newRow("compilation under its album artist, track artists as comments")
        << QList<FileSpec>{{"1.ogg", "ogg", compilationTrack}, {"2.ogg", "ogg", compilationTrack2}}
        << QStringList{"夏の歌||オムニバス||||CD|2", "  01|Sun|Alpha", "  02|Sea|Beta"};
    QTest::newRow("no album artist: the track artist all share, with its sort in half-width kana")
        << QList<FileSpec>{{"1.wv", "wv", sortOfSharedArtist}, {"2.wv", "wv", tags("Blue", "", "Beta", "Two", 2)}}
        << QStringList{"Blue|ﾍﾞｰﾀ|Beta||||CD|2", "  01|One|", "  02|Two|"};
    QTest::newRow("same title, no album artist, two artists in two folders: two albums")
        << QList<FileSpec>{{"A/1.mp3", "mp3", tags("Greatest Hits", "", "Alpha", "A1", 1)},
                           {"B/1.mp3", "mp3", tags("Greatest Hits", "", "Beta", "B1", 1)}}
        << QStringList{"Greatest Hits||Alpha||||CD|1", "  01|A1|", "Greatest Hits||Beta||||CD|1", "  01|B1|"};
    QTest::newRow("folder without tags: one album named after it, titles from the file names")
        << QList<FileSpec>{{"無題のアルバム/02 二曲目.flac", "flac", Tags{}},
                           {"無題のアルバム/01 一曲目.aiff", "aiff", Tags{}}}
        << QStringList{"無題のアルバム||||||CD|2", "  01|01 一曲目|", "  02|02 二曲目|"};
    QTest::newRow("a year and a month as the album window writes dates")
        << QList<FileSpec>{{"y.flac", "flac", dated}, {"m.flac", "flac", monthDated}}
        << QStringList{"Months||Gamma|||2001年4月|CD|1", "  01|One|", "Years||Gamma|||2001年|CD|1", "  01|One|"};
}

void Test_music_folder::albumsAsTheOwnerSeesThem()
{
    QFETCH(QList<FileSpec>, files);
    QFETCH(QStringList, albums);
    write(files);
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    QCOMPARE(folder.refusals.size(), size_t(0));
}

void Test_music_folder::japaneseTags_data()
{
    QTest::addColumn<bool>("id3v1Only");
    QTest::addColumn<QByteArray>("album");
    QTest::addColumn<QByteArray>("artist");
    QTest::addColumn<QByteArray>("title1");
    QTest::addColumn<QByteArray>("title2");
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<TagEncoding>("encoding");

    QTest::newRow("Shift_JIS declared Latin-1 in ID3v2.3")
        << false << sjis("青い空") << sjis("やまだ") << sjis("はじまり") << sjis("東京")
        << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"} << TagEncoding::ShiftJis;
    QTest::newRow("Shift_JIS in ID3v1")
        << true << sjis("青い空") << sjis("やまだ") << sjis("はじまり") << sjis("東京")
        << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"} << TagEncoding::ShiftJis;
    QTest::newRow("Shift_JIS kanji only, no kana")
        << false << sjis("東京物語") << sjis("山田") << sjis("序曲") << sjis("終曲")
        << QStringList{"東京物語||山田||||CD|2", "  01|序曲|", "  02|終曲|"} << TagEncoding::ShiftJis;
    QTest::newRow("Latin-1 whose bytes also read as Shift_JIS stays Latin-1")
        << false << QByteArray("gar\xe7ons") << QByteArray("H\xe9l\xe8ne") << QByteArray("Am\xe9lie")
        << QByteArray("Sans titre") << QStringList{"garçons||Hélène||||CD|2", "  01|Amélie|", "  02|Sans titre|"}
        << TagEncoding::Latin1;
    QTest::newRow("Latin-1 in ID3v1 with a Windows-1252 quote")
        << true << QByteArray("Caf\xe9 Noir") << QByteArray("Ren\xe9") << QByteArray("Don\x92t") << QByteArray("Fin")
        << QStringList{"Café Noir||René||||CD|2", "  01|Don’t|", "  02|Fin|"} << TagEncoding::Latin1;
}

void Test_music_folder::japaneseTags()
{
    QFETCH(bool, id3v1Only);
    QFETCH(QByteArray, album);
    QFETCH(QByteArray, artist);
    QFETCH(QByteArray, title1);
    QFETCH(QByteArray, title2);
    QFETCH(QStringList, albums);
    QFETCH(TagEncoding, encoding);
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/1.mp3"), {album, artist, title1, 1}, id3v1Only));
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/2.mp3"), {album, artist, title2, 2}, id3v1Only));
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    QCOMPARE(folder.albums[0].encoding, encoding);
}

// The preview shows a sample both ways and lets the owner take the other.
void Test_music_folder::encodingSwitchedByTheOwner()
{
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/1.mp3"),
                                           {"gar\xe7ons", "Les Filles", "Amie", 1}, false));
    MusicFolder folder = read();
    MusicAlbum& album = folder.albums.at(0);
    QCOMPARE(album.encoding, TagEncoding::Latin1);
    QVERIFY(album.encodingChosen);
    QCOMPARE(album.sample(TagEncoding::Latin1), QStringLiteral("garçons"));
    QCOMPARE(album.sample(TagEncoding::ShiftJis), QStringLiteral("gar輟ns"));

    redecode(album, TagEncoding::ShiftJis);
    QCOMPARE(album.encoding, TagEncoding::ShiftJis);
    QCOMPARE(album.title, QStringLiteral("gar輟ns"));
    QCOMPARE(album.tracks.at(0).title, QStringLiteral("Amie"));
    redecode(album, TagEncoding::Latin1);
    QCOMPARE(album.title, QStringLiteral("garçons"));
    QCOMPARE(album.sources, QStringList{m_root + QStringLiteral("/1.mp3")});
}

void Test_music_folder::encodingDecidedOnTheWholeText_data()
{
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::addColumn<bool>("ambiguous");
    QTest::newRow("ASCII only: nothing to choose") << QList<QByteArray>{"Blue", "Sky"} << TagEncoding::Unicode << false;
    QTest::newRow("invalid as Shift_JIS") << QList<QByteArray>{"Caf\xe9"} << TagEncoding::Latin1 << false;
    QTest::newRow("half-width kana in Shift_JIS")
        << QList<QByteArray>{sjis("ｱｵｲ ｿﾗ")} << TagEncoding::ShiftJis << true;
    QTest::newRow("one Japanese title decides for an album of Latin letters")
        << QList<QByteArray>{"gar\xe7ons", sjis("さくら")} << TagEncoding::ShiftJis << true;
    QTest::newRow("a text invalid as Shift_JIS decides for Latin-1")
        << QList<QByteArray>{sjis("さくら"), "Caf\xe9"} << TagEncoding::Latin1 << false;
}

void Test_music_folder::encodingDecidedOnTheWholeText()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(TagEncoding, encoding);
    QFETCH(bool, ambiguous);
    QStringList marked;
    for (const QByteArray& t : texts)
        marked << text::markRaw(t.constData(), t.size());
    bool both = !ambiguous;
    QCOMPARE(text::choose(marked, &both), encoding);
    QCOMPARE(both, ambiguous);
}

namespace {

QStringList refusals(const MusicFolder& folder, const QString& root)
{
    QStringList lines;
    for (const MusicRefusal& r : folder.refusals)
        lines << QDir(root).relativeFilePath(r.path) + u'|' + r.reason;
    return lines;
}

const char* const Cue = "REM GENRE ポップ\r\n"
                        "REM DATE 1998\r\n"
                        "PERFORMER \"山田 太郎\"\r\n"
                        "TITLE \"青い空\"\r\n"
                        "FILE \"%1\" WAVE\r\n"
                        "  TRACK 01 AUDIO\r\n"
                        "    TITLE \"はじまり\"\r\n"
                        "    INDEX 01 00:00:00\r\n"
                        "  TRACK 02 AUDIO\r\n"
                        "    TITLE \"つづき\"\r\n"
                        "    PERFORMER \"花子\"\r\n"
                        "    INDEX 01 00:00:10\r\n";

} // namespace

void Test_music_folder::cueSheetBesideItsImage_data()
{
    QTest::addColumn<QByteArray>("cue");
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<QStringList>("refused");
    const QString text = QString::fromUtf8(Cue);
    const QStringList album{"青い空||山田 太郎|ポップ||1998年|CD|2", "  01|はじまり|", "  02|つづき|花子"};
    QStringEncoder toSjis("windows-31j");
    QTest::newRow("Shift_JIS sheet naming the WAV the image was ripped to")
        << QByteArray(toSjis.encode(text.arg(QStringLiteral("image.wav")))) << album << QStringList{};
    QTest::newRow("UTF-8 sheet with a BOM")
        << QByteArray("\xEF\xBB\xBF" + text.arg(QStringLiteral("image.flac")).toUtf8()) << album << QStringList{};
    QTest::newRow("UTF-8 sheet without a BOM, a Windows path")
        << text.arg(QStringLiteral(".\\image.flac")).toUtf8() << album << QStringList{};
    QTest::newRow("sheet naming a missing file: refused, the image read on its own")
        << text.arg(QStringLiteral("other.flac")).toUtf8() << QStringList{"cue||||||CD|1", "  01|image|"}
        << QStringList{"album.cue|音声ファイル「other.flac」が見つかりません。"};
    QTest::newRow("sheet without tracks")
        << QByteArray("TITLE \"x\"\n") << QStringList{"cue||||||CD|1", "  01|image|"}
        << QStringList{"album.cue|CUE シートに音声のトラックがありません。"};
}

void Test_music_folder::cueSheetBesideItsImage()
{
    QFETCH(QByteArray, cue);
    QFETCH(QStringList, albums);
    QFETCH(QStringList, refused);
    m_root += QStringLiteral("/cue");
    QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + QStringLiteral("/image.flac"), Tags{}));
    QFile sheet(m_root + QStringLiteral("/album.cue"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write(cue);
    sheet.close();
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    QCOMPARE(refusals(folder, m_root), refused);
    if (refused.isEmpty()) {
        QVERIFY(folder.albums[0].fromCue);
        QCOMPARE(folder.albums[0].sources,
                 (QStringList{m_root + QStringLiteral("/album.cue"), m_root + QStringLiteral("/image.flac")}));
    }
}

namespace {

enum class Bad { Empty, CutAtTheEnd, CutInTheMiddle, WebPage, OtherSystemsMetadata, Pipe, LinkLoop, LinkToTop,
                 LinkToParent, SecondLinkToAFile, LinkToAFolderOutside, ThousandLevels };

void link(const QString& target, const QString& path)
{
    QVERIFY(QFile::link(target, path));
}

void cut(const QString& path, qint64 by)
{
    QFile f(path);
    QVERIFY(f.resize(f.size() - by));
}

} // namespace

void Test_music_folder::badFilesRefusedTheRestRead_data()
{
    QTest::addColumn<Bad>("bad");
    QTest::addColumn<QStringList>("refused"); // path below the folder | reason; <root> for the folder
    QTest::addColumn<QStringList>("more");    // albums read besides the good one

    const QString notRegular = QStringLiteral("（通常のファイルだけを読みます）。");
    QTest::newRow("0-byte file") << Bad::Empty << QStringList{"empty.mp3|空のファイルです（音声がありません）。"}
                                 << QStringList{};
    QTest::newRow("FLAC cut in its last frame")
        << Bad::CutAtTheEnd << QStringList{"cut.flac|FLAC ファイルが途中で切れています。"} << QStringList{};
    QTest::newRow("FLAC cut frames before its end")
        << Bad::CutInTheMiddle << QStringList{"cut.flac|FLAC ファイルが途中で切れています。"} << QStringList{};
    QTest::newRow("web page under an audio name")
        << Bad::WebPage << QStringList{"page.mp3|MP3 の音声ではありません（中身が違うか、壊れています）。"}
        << QStringList{};
    QTest::newRow("another system's metadata file")
        << Bad::OtherSystemsMetadata
        << QStringList{"._good.flac|別のシステムが残した管理情報のファイルです（音声ではありません）。"} << QStringList{};
    QTest::newRow("named pipe, never opened") << Bad::Pipe << QStringList{"pipe.mp3|名前付きパイプです" + notRegular}
                                              << QStringList{};
    QTest::newRow("links in a loop") << Bad::LinkLoop
                                     << QStringList{"loop1.flac|リンクが循環しています。",
                                                    "loop2.flac|リンクが循環しています。"}
                                     << QStringList{};
    QTest::newRow("link back to the top")
        << Bad::LinkToTop << QStringList{"sub/top|選んだフォルダーそのものへのリンクです（二度は読みません）。"}
        << QStringList{};
    QTest::newRow("link to a folder above it")
        << Bad::LinkToParent << QStringList{"d1/d2/up|「<root>/d1」と同じフォルダーです（二度は読みません）。"}
        << QStringList{};
    QTest::newRow("second link to a file read already")
        << Bad::SecondLinkToAFile << QStringList{"again.flac|「<root>/good.flac」と同じファイルです（二度は読みません）。"}
        << QStringList{};
    QTest::newRow("link to a folder elsewhere is read")
        << Bad::LinkToAFolderOutside << QStringList{} << QStringList{"Elsewhere||Zeta||||CD|1", "  01|Far|"};
    QTest::newRow("folder 1,000 levels deep")
        << Bad::ThousandLevels
        << QStringList{QStringList(65, QStringLiteral("d")).join(u'/')
                       + QStringLiteral("|フォルダーの階層が深すぎます（64階層まで読みます）。")}
        << QStringList{};
}

void Test_music_folder::badFilesRefusedTheRestRead()
{
    QFETCH(Bad, bad);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, more);
    const auto at = [&](const char* name) { return m_root + u'/' + QString::fromUtf8(name); };
    write({{QStringLiteral("good.flac"), QStringLiteral("flac"), tags("Good", "Eta", "Eta", "Fine", 1)}});
    switch (bad) {
    case Bad::Empty:
        QVERIFY(QFile(at("empty.mp3")).open(QIODevice::WriteOnly));
        break;
    case Bad::CutAtTheEnd:
    case Bad::CutInTheMiddle:
        write({{QStringLiteral("cut.flac"), QStringLiteral("flac"), tags("Cut", "Eta", "Eta", "Short", 1)}});
        cut(at("cut.flac"), bad == Bad::CutAtTheEnd ? 1 : 40);
        break;
    case Bad::WebPage: {
        QFile page(at("page.mp3"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(QByteArray("<!DOCTYPE html><html><head><title>404 Not Found</title></head><body>"
                              "<h1>Not Found</h1></body></html>\n")
                       .repeated(20));
        break;
    }
    case Bad::OtherSystemsMetadata:
        QVERIFY(QFile::copy(at("good.flac"), at("._good.flac")));
        break;
    case Bad::Pipe:
        QCOMPARE(::mkfifo(QFile::encodeName(at("pipe.mp3")).constData(), 0644), 0);
        break;
    case Bad::LinkLoop:
        link(at("loop2.flac"), at("loop1.flac"));
        link(at("loop1.flac"), at("loop2.flac"));
        break;
    case Bad::LinkToTop:
        QVERIFY(QDir().mkpath(at("sub")));
        link(m_root, at("sub/top"));
        break;
    case Bad::LinkToParent:
        QVERIFY(QDir().mkpath(at("d1/d2")));
        link(QStringLiteral(".."), at("d1/d2/up"));
        break;
    case Bad::SecondLinkToAFile:
        link(QStringLiteral("good.flac"), at("again.flac"));
        break;
    case Bad::LinkToAFolderOutside: {
        const QString outside = m_dir.path() + QStringLiteral("/外/") + QTest::currentDataTag();
        QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), outside + QStringLiteral("/far.flac"),
                                               tags("Elsewhere", "Zeta", "Zeta", "Far", 1)));
        link(outside, at("zz"));
        break;
    }
    case Bad::ThousandLevels: {
        const QString deep = m_root + u'/' + QStringList(1000, QStringLiteral("d")).join(u'/');
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), deep + QStringLiteral("/deep.flac"),
                                               tags("Deep", "Theta", "Theta", "Down", 1)));
        break;
    }
    }
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), QStringList({"Good||Eta||||CD|1", "  01|Fine|"}) + more);
    QStringList expected;
    for (const QString& r : refused)
        expected << QString(r).replace(QStringLiteral("<root>"), m_root);
    QCOMPARE(refusals(folder, m_root), expected);
}

void Test_music_folder::unreadableFileRefused()
{
    if (::geteuid() == 0)
        QSKIP("Run as root: every file can be read, so an unreadable one cannot be made.");
    write({{QStringLiteral("good.flac"), QStringLiteral("flac"), tags("Good", "Eta", "Eta", "Fine", 1)},
           {QStringLiteral("locked.flac"), QStringLiteral("flac"), tags("Locked", "Eta", "Eta", "No", 1)},
           {QStringLiteral("closed/inside.flac"), QStringLiteral("flac"), tags("Closed", "Eta", "Eta", "No", 1)}});
    QVERIFY(QFile::setPermissions(m_root + QStringLiteral("/locked.flac"), {}));
    QVERIFY(QFile::setPermissions(m_root + QStringLiteral("/closed"), {}));
    const MusicFolder folder = read();
    QFile::setPermissions(m_root + QStringLiteral("/closed"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(dump(folder), (QStringList{"Good||Eta||||CD|1", "  01|Fine|"}));
    QCOMPARE(refusals(folder, m_root), (QStringList{"closed|フォルダーを読む権限がありません。",
                                                    "locked.flac|ファイルを読む権限がありません。"}));
}

void Test_music_folder::cancelStopsTheRead()
{
    for (int i = 1; i <= 3; ++i)
        write({{QStringLiteral("%1.mp3").arg(i), QStringLiteral("mp3"), tags("Many", "Iota", "Iota", "T", i)}});
    QList<std::pair<qint64, qint64>> reported;
    Progress progress;
    progress.report = [&](qint64 done, qint64 total) { reported.append({done, total}); };
    const MusicFolder folder = readMusicFolder(m_root, progress);
    QCOMPARE(folder.albums.at(0).trackCount, 3);
    QCOMPARE(reported.last(), (std::pair<qint64, qint64>(3, 3)));

    std::atomic_bool cancel{true};
    progress.cancel = &cancel;
    QVERIFY_THROWS_EXCEPTION(Cancelled, readMusicFolder(m_root, progress));
}

QTEST_GUILESS_MAIN(Test_music_folder)
#include "tst_music_folder.moc"
