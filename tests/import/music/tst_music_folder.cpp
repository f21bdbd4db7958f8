// The owner's music folder read into albums, without any window: every format's
// fields, grouping and order, Japanese tags and CUE sheets.
#include "MusicTree.h"

#include "import/music/TagText.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace nupia::import;
using namespace nupia::import::music;
using namespace nupia::musicfiles;

class Test_music_folder : public QObject, MusicTree {
    Q_OBJECT

private slots:
    // Gives each row its own empty folder, so files from earlier rows never join an album.
    void init() { makeRoot(); }

    void everyFieldInEachFormat_data();
    void everyFieldInEachFormat();
    void albumsAsTheOwnerSeesThem_data();
    void albumsAsTheOwnerSeesThem();
    void japaneseTags_data();
    void japaneseTags();
    void audioUnderAnotherName_data();
    void audioUnderAnotherName();
    void textOfWavInfo_data();
    void textOfWavInfo();
    void encodingSwitchedByTheOwner();
    void encodingDecidedOnTheWholeText_data();
    void encodingDecidedOnTheWholeText();
    void cueSheetBesideItsImage_data();
    void cueSheetBesideItsImage();
    void cueSheetSwitchedByTheOwner();
    void cueSheetsOfSeveralFiles_data();
    void cueSheetsOfSeveralFiles();
    void partlyShiftJisPartlyUnicodeIsOneAlbum();
    void namesInShiftJis();
    void readingInHalfWidth_data();
    void readingInHalfWidth();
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
    // The album artist and track artist differ, so the track's artist appears as its comment. The
    // reading comes from albumArtistSort, not artistSort.
    Tags t = tags("夜明けのうた", "山田 太郎", "山田 太郎 feat. 花子", "はじまり", 3, 2);
    t.albumArtistSort = QStringLiteral("やまだ たろう");
    t.artistSort = QStringLiteral("ヤマダ");
    t.genre = QStringLiteral("ポップ");
    t.date = QStringLiteral("1999-11-27");
    t.label = QStringLiteral("サンプル・レコード");
    t.media = QStringLiteral("Vinyl");
    write({{QStringLiteral("a.") + kind, kind, t}});
    const MusicFolder folder = read();
    // The reading shows the hiragana sort name in half-width katakana, and the date appears as
    // year, month and day. Track 3 of disc 2 shows as "03", with no disc part.
    QCOMPARE(dump(folder), (QStringList{
                               "夜明けのうた|ﾔﾏﾀﾞ ﾀﾛｳ|山田 太郎|ポップ|サンプル・レコード|1999年11月27日|Vinyl|1",
                               "  03|はじまり|山田 太郎 feat. 花子",
                           }));
    QCOMPARE(folder.refusals.size(), size_t(0));
    // writeTagged stores Unicode fields, so no guess between encodings is made.
    QCOMPARE(folder.albums[0].encoding, TagEncoding::Unicode);
    // The sources list holds just the one file read.
    QCOMPARE(folder.albums[0].sources, QStringList{m_root + QStringLiteral("/a.") + kind});
}

void Test_music_folder::albumsAsTheOwnerSeesThem_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QStringList>("albums");

    // Both tracks have the compilation flag and one album artist. The artist column takes オムニバス,
    // and each track artist becomes that track's comment.
    Tags compilationTrack = tags("夏の歌", "オムニバス", "Alpha", "Sun", 1);
    compilationTrack.compilation = true;
    Tags compilationTrack2 = tags("夏の歌", "オムニバス", "Beta", "Sea", 2);
    compilationTrack2.compilation = true;
    // There is no album artist here, so the artist all tracks share is used, with its artistSort
    // as the reading.
    Tags sortOfSharedArtist = tags("Blue", "", "Beta", "One", 1);
    sortOfSharedArtist.artistSort = QStringLiteral("ベータ");
    Tags dated = tags("Years", "Gamma", "Gamma", "One", 1);
    dated.date = QStringLiteral("2001");
    Tags monthDated = tags("Months", "Gamma", "Gamma", "One", 1);
    monthDated.date = QStringLiteral("2001-04");

    // Four formats make one album, ordered by track number, not by file name or format. Numbers
    // are padded to two digits, and media defaults to "CD" with no MEDIA tag.
    QTest::newRow("several formats, one album, in track order")
        << QList<FileSpec>{{"c.opus", "opus", tags("Mixed", "Delta", "Delta", "Three", 3)},
                           {"a.mp3", "mp3", tags("Mixed", "Delta", "Delta", "Ten", 10)},
                           {"b.m4a", "m4a", tags("Mixed", "Delta", "Delta", "One", 1)},
                           {"d.wma", "wma", tags("Mixed", "Delta", "Delta", "Two", 2)}}
        << QStringList{"Mixed||Delta||||CD|4", "  01|One|", "  02|Two|", "  03|Three|", "  10|Ten|"};
    // Disc tags give "disc-track" order labels such as 1-01.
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
    // The same title with different track artists in different folders stays apart.
    QTest::newRow("same title, no album artist, two artists in two folders: two albums")
        << QList<FileSpec>{{"A/1.mp3", "mp3", tags("Greatest Hits", "", "Alpha", "A1", 1)},
                           {"B/1.mp3", "mp3", tags("Greatest Hits", "", "Beta", "B1", 1)}}
        << QStringList{"Greatest Hits||Alpha||||CD|1", "  01|A1|", "Greatest Hits||Beta||||CD|1", "  01|B1|"};
    Tags various1 = tags("Hits", "", "Alpha", "A1", 1, 1), various2 = tags("Hits", "", "Beta", "B1", 1, 2);
    various1.compilation = various2.compilation = true;
    // Compilation tracks with no album artist are grouped under "Various Artists", with the track
    // artists as comments.
    QTest::newRow("compilation without album artist over two disc folders: one album")
        << QList<FileSpec>{{"CD1/1.mp3", "mp3", various1}, {"CD2/1.mp3", "mp3", various2}}
        << QStringList{"Hits||Various Artists||||CD|2", "  1-01|A1|Alpha", "  2-01|B1|Beta"};
    // With no disc tags, the folder names Disc 1 and Disc 2 give the disc numbers.
    QTest::newRow("two disc folders without disc tags: a disc a folder")
        << QList<FileSpec>{{"Disc 2/01.flac", "flac", tags("Twice", "Iota", "Iota", "Second One", 1)},
                           {"Disc 1/02.flac", "flac", tags("Twice", "Iota", "Iota", "First Two", 2)},
                           {"Disc 1/01.flac", "flac", tags("Twice", "Iota", "Iota", "First One", 1)}}
        << QStringList{"Twice||Iota||||CD|3", "  1-01|First One|", "  1-02|First Two|", "  2-01|Second One|"};
    // A track lacking the album artist still joins its folder's album. Its own artist becomes the
    // comment, and track 3 sorts last.
    QTest::newRow("a track without the album artist the others in its folder have: one album")
        << QList<FileSpec>{{"L/1.flac", "flac", tags("Mixed Up", "", "Lambda feat. Mu", "Bonus", 3)},
                           {"L/2.flac", "flac", tags("Mixed Up", "Lambda", "Lambda", "Two", 2)},
                           {"L/3.flac", "flac", tags("Mixed Up", "Lambda", "Lambda", "One", 1)}}
        << QStringList{"Mixed Up||Lambda||||CD|3", "  01|One|", "  02|Two|", "  03|Bonus|Lambda feat. Mu"};
    // The same title and artist in the folders 1977 and 1978 make two albums. The 1977 folder
    // comes first.
    QTest::newRow("self-titled albums of one artist in two folders: two albums")
        << QList<FileSpec>{{"Kappa/1977/01.flac", "flac", tags("Kappa", "Kappa", "Kappa", "Moribund", 1)},
                           {"Kappa/1978/01.flac", "flac", tags("Kappa", "Kappa", "Kappa", "On the Air", 1)},
                           {"Kappa/1977/02.flac", "flac", tags("Kappa", "Kappa", "Kappa", "Solsbury", 2)}}
        << QStringList{"Kappa||Kappa||||CD|2", "  01|Moribund|", "  02|Solsbury|", "Kappa||Kappa||||CD|1",
                       "  01|On the Air|"};
    // A FLAC copy and an MP3 copy of one album stay as two complete albums rather than one album
    // with doubled tracks.
    QTest::newRow("the same album kept as FLAC and as MP3: two albums, not interleaved")
        << QList<FileSpec>{{"flac/Blue/01.flac", "flac", tags("Blue", "Omega", "Omega", "One", 1)},
                           {"flac/Blue/02.flac", "flac", tags("Blue", "Omega", "Omega", "Two", 2)},
                           {"mp3/Blue/01.mp3", "mp3", tags("Blue", "Omega", "Omega", "One", 1)},
                           {"mp3/Blue/02.mp3", "mp3", tags("Blue", "Omega", "Omega", "Two", 2)}}
        << QStringList{"Blue||Omega||||CD|2", "  01|One|", "  02|Two|", "Blue||Omega||||CD|2", "  01|One|",
                       "  02|Two|"};
    // The folder names "BEST 1990" and "BEST 2000" are not taken as discs of one album.
    QTest::newRow("two BEST albums of one artist without disc tags: two albums, neither a second disc")
        << QList<FileSpec>{{"Rho/BEST 1990/01.mp3", "mp3", tags("BEST", "Rho", "Rho", "Early", 1)},
                           {"Rho/BEST 2000/01.mp3", "mp3", tags("BEST", "Rho", "Rho", "Late", 1)},
                           {"Rho/BEST 2000/02.mp3", "mp3", tags("BEST", "Rho", "Rho", "Later", 2)}}
        << QStringList{"BEST||Rho||||CD|1", "  01|Early|", "BEST||Rho||||CD|2", "  01|Late|", "  02|Later|"};
    QTest::newRow("DISC1 and DISC2 under one parent, no disc tags: one album")
        << QList<FileSpec>{{"Sigma/DISC1/01.flac", "flac", tags("Both", "Sigma", "Sigma", "First", 1)},
                           {"Sigma/DISC2/01.flac", "flac", tags("Both", "Sigma", "Sigma", "Second", 1)}}
        << QStringList{"Both||Sigma||||CD|2", "  1-01|First|", "  2-01|Second|"};
    // Disc folders under different parents make different albums.
    QTest::newRow("disc folders of two parents: two albums")
        << QList<FileSpec>{{"Tau/Live/CD1/01.flac", "flac", tags("Live", "Tau", "Tau", "A", 1, 1)},
                           {"Tau/Live (2)/CD1/01.flac", "flac", tags("Live", "Tau", "Tau", "B", 1, 1)}}
        << QStringList{"Live||Tau||||CD|1", "  01|B|", "Live||Tau||||CD|1", "  01|A|"}; // "Live (2)" sorts first
    // Disc tags join folders even when the folders are not named as discs.
    QTest::newRow("disc tags of two folders not named as discs: one album")
        << QList<FileSpec>{{"Upsilon/Part A/01.flac", "flac", tags("Halves", "Upsilon", "Upsilon", "A", 1, 1)},
                           {"Upsilon/Part B/01.flac", "flac", tags("Halves", "Upsilon", "Upsilon", "B", 1, 2)}}
        << QStringList{"Halves||Upsilon||||CD|2", "  1-01|A|", "  2-01|B|"};
    // With no tags at all, the folder names the album, and each title is the file's base name with
    // its leading number kept. Order follows that number, so the aiff listed second comes first.
    QTest::newRow("folder without tags: one album named after it, titles from the file names")
        << QList<FileSpec>{{"無題のアルバム/02 二曲目.flac", "flac", Tags{}},
                           {"無題のアルバム/01 一曲目.aiff", "aiff", Tags{}}}
        << QStringList{"無題のアルバム||||||CD|2", "  01|01 一曲目|", "  02|02 二曲目|"};
    // A year alone gives 2001年, and year plus month gives 2001年4月. Months sorts before Years.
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

    // The bytes are Shift_JIS in frames that declare Latin-1, and the read must detect this and
    // decode them as Shift_JIS.
    QTest::newRow("Shift_JIS declared Latin-1 in ID3v2.3")
        << false << sjis("青い空") << sjis("やまだ") << sjis("はじまり") << sjis("東京")
        << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"} << TagEncoding::ShiftJis;
    QTest::newRow("Shift_JIS in ID3v1")
        << true << sjis("青い空") << sjis("やまだ") << sjis("はじまり") << sjis("東京")
        << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"} << TagEncoding::ShiftJis;
    // 15 two-byte characters after one letter: ID3v1 keeps 30 bytes, the
    // last of them the first half of "そ".
    QTest::newRow("Shift_JIS in ID3v1 cut in the middle of a character")
        << true << sjis("Aあいうえおかきくけこさしすせそ") << sjis("やまだ") << sjis("はじまり") << sjis("東京")
        << QStringList{"Aあいうえおかきくけこさしすせ||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"}
        << TagEncoding::ShiftJis;
    QTest::newRow("Shift_JIS kanji only, no kana")
        << false << sjis("東京物語") << sjis("山田") << sjis("序曲") << sjis("終曲")
        << QStringList{"東京物語||山田||||CD|2", "  01|序曲|", "  02|終曲|"} << TagEncoding::ShiftJis;
    // The bytes also pass as Shift_JIS, yet the expected result is Latin-1, with the album's
    // encoding reported as such.
    QTest::newRow("Latin-1 whose bytes also read as Shift_JIS stays Latin-1")
        << false << QByteArray("gar\xe7ons") << QByteArray("H\xe9l\xe8ne") << QByteArray("Am\xe9lie")
        << QByteArray("Sans titre") << QStringList{"garçons||Hélène||||CD|2", "  01|Amélie|", "  02|Sans titre|"}
        << TagEncoding::Latin1;
    // The 0x92 byte shows as ’, so Windows-1252's extra characters apply in what is called Latin-1
    // here.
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
    // The two files share album and artist bytes and differ only in title and track number, so
    // they form one album of two tracks.
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/1.mp3"), {album, artist, title1, 1}, id3v1Only));
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/2.mp3"), {album, artist, title2, 2}, id3v1Only));
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    QCOMPARE(folder.albums[0].encoding, encoding);
}

void Test_music_folder::audioUnderAnotherName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("FLAC named .mp3") << "flac" << "a.mp3";
    QTest::newRow("M4A named .mp3") << "m4a" << "a.mp3";
    QTest::newRow("WAV named .flac") << "wav" << "a.flac";
    QTest::newRow("Ogg Vorbis named .opus") << "ogg" << "a.opus";
    QTest::newRow("WavPack named .m4a") << "wv" << "a.m4a";
    QTest::newRow("MP3 named .wma") << "mp3" << "a.wma";
}

// Tagged under its own name, then renamed: read as what it is.
void Test_music_folder::audioUnderAnotherName()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    const QString tagged = m_root + QStringLiteral("/tagged/a.") + kind;
    QVERIFY(nupia::musicfiles::writeTagged(kind, tagged, tags("Renamed", "Nu", "Nu", "Still Music", 1)));
    QVERIFY(QFile::rename(tagged, m_root + u'/' + name));
    const MusicFolder folder = read();
    QCOMPARE(refusals(folder, m_root), QStringList{});
    QCOMPARE(dump(folder), (QStringList{"Renamed||Nu||||CD|1", "  01|Still Music|"}));
}

// RIFF INFO has no declared encoding: UTF-8 where the bytes are, else the
// album's bytes read as Shift_JIS or Latin-1 like an ID3 tag's.
void Test_music_folder::textOfWavInfo_data()
{
    QTest::addColumn<QList<QByteArray>>("texts"); // album, artist, the two titles
    QTest::addColumn<QStringList>("albums");
    // The literals in this file are UTF-8, so the lambda yields their UTF-8 bytes unchanged.
    const auto utf8 = [](const char* s) { return QByteArray(s); };
    QTest::newRow("Shift_JIS, as Japanese Windows writes it")
        << QList<QByteArray>{sjis("青い空"), sjis("やまだ"), sjis("はじまり"), sjis("東京")}
        << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"};
    QTest::newRow("UTF-8") << QList<QByteArray>{utf8("青い空"), utf8("やまだ"), utf8("はじまり"), utf8("東京")}
                           << QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"};
    QTest::newRow("Latin-1") << QList<QByteArray>{"Caf\xe9", "Ren\xe9", "Am\xe9lie", "Fin"}
                             << QStringList{"Café||René||||CD|2", "  01|Amélie|", "  02|Fin|"};
}

void Test_music_folder::textOfWavInfo()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QStringList, albums);
    // The album and artist bytes are shared, with titles 2 and 3 going to tracks 1 and 2.
    QVERIFY(nupia::musicfiles::writeRawWavInfo(m_root + QStringLiteral("/1.wav"), {texts[0], texts[1], texts[2], 1}));
    QVERIFY(nupia::musicfiles::writeRawWavInfo(m_root + QStringLiteral("/2.wav"), {texts[0], texts[1], texts[3], 2}));
    QCOMPARE(dump(read()), albums);
}

// The preview shows a sample both ways and lets the owner take the other.
void Test_music_folder::encodingSwitchedByTheOwner()
{
    // The single byte 0xe7 makes this text valid both as Latin-1 and as Shift_JIS.
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/1.mp3"),
                                           {"gar\xe7ons", "Les Filles", "Amie", 1}, false));
    MusicFolder folder = read();
    MusicAlbum& album = folder.albums.at(0);
    QCOMPARE(album.encoding, TagEncoding::Latin1);
    // encodingChosen is true here, where the text reads both ways. The album still offers a sample
    // of itself in each encoding.
    QVERIFY(album.encodingChosen);
    QCOMPARE(album.sample(TagEncoding::Latin1), QStringLiteral("garçons"));
    QCOMPARE(album.sample(TagEncoding::ShiftJis), QStringLiteral("gar輟ns"));

    // Re-decoding changes the album title, but the ASCII track title Amie stays the same under
    // both encodings.
    redecode(album, TagEncoding::ShiftJis);
    QCOMPARE(album.encoding, TagEncoding::ShiftJis);
    QCOMPARE(album.title, QStringLiteral("gar輟ns"));
    QCOMPARE(album.tracks.at(0).title, QStringLiteral("Amie"));
    // Switching back gives the Latin-1 text again and leaves the list of sources as it was.
    redecode(album, TagEncoding::Latin1);
    QCOMPARE(album.title, QStringLiteral("garçons"));
    QCOMPARE(album.sources, QStringList{m_root + QStringLiteral("/1.mp3")});
}

void Test_music_folder::encodingDecidedOnTheWholeText_data()
{
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::addColumn<bool>("ambiguous");
    // ASCII reads the same in every encoding, so Unicode is reported and the choice is not
    // ambiguous.
    QTest::newRow("ASCII only: nothing to choose") << QList<QByteArray>{"Blue", "Sky"} << TagEncoding::Unicode << false;
    QTest::newRow("invalid as Shift_JIS") << QList<QByteArray>{"Caf\xe9"} << TagEncoding::Latin1 << false;
    QTest::newRow("half-width kana in Shift_JIS")
        << QList<QByteArray>{sjis("ｱｵｲ ｿﾗ")} << TagEncoding::ShiftJis << true;
    // The ambiguous Latin-1-like text does not outweigh the clearly Japanese one, because the
    // whole album's text decides.
    QTest::newRow("one Japanese title decides for an album of Latin letters")
        << QList<QByteArray>{"gar\xe7ons", sjis("さくら")} << TagEncoding::ShiftJis << true;
    // One text that is invalid as Shift_JIS rules Shift_JIS out for the whole album.
    QTest::newRow("a text invalid as Shift_JIS decides for Latin-1")
        << QList<QByteArray>{sjis("さくら"), "Caf\xe9"} << TagEncoding::Latin1 << false;
}

void Test_music_folder::encodingDecidedOnTheWholeText()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(TagEncoding, encoding);
    QFETCH(bool, ambiguous);
    QStringList marked;
    // markRaw turns each raw byte string into the marked QString that choose examines.
    for (const QByteArray& t : texts)
        marked << text::markRaw(t.constData(), t.size());
    // Starting from the opposite of the expected value shows that choose really wrote to `both`.
    bool both = !ambiguous;
    QCOMPARE(text::choose(marked, &both), encoding);
    QCOMPARE(both, ambiguous);
}

namespace {

// %1 is the FILE name each row fills in. REM GENRE and REM DATE give the album's genre and year,
// and the second track's PERFORMER becomes its comment.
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
    // The same sheet, encoded as Shift_JIS. It names image.wav although the image on disk is
    // image.flac.
    QTest::newRow("Shift_JIS sheet naming the WAV the image was ripped to")
        << QByteArray(toSjis.encode(text.arg(QStringLiteral("image.wav")))) << album << QStringList{};
    QTest::newRow("UTF-8 sheet with a BOM")
        << QByteArray("\xEF\xBB\xBF" + text.arg(QStringLiteral("image.flac")).toUtf8()) << album << QStringList{};
    QTest::newRow("UTF-8 sheet without a BOM, a Windows path")
        << text.arg(QStringLiteral(".\\image.flac")).toUtf8() << album << QStringList{};
    // A two-byte mark, then the QString's UTF-16 code units, at two bytes per character.
    QTest::newRow("UTF-16 sheet with its byte order mark")
        << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.arg(QStringLiteral("image.flac")).utf16()),
                                                text.arg(QStringLiteral("image.flac")).size() * 2)
        << album << QStringList{};
    const QString western = QStringLiteral("PERFORMER \"Guðrún\"\r\nTITLE \"Café Noir\"\r\nFILE \"image.flac\" WAVE\r\n"
                                           "  TRACK 01 AUDIO\r\n    TITLE \"Déjà vu\"\r\n    INDEX 01 00:00:00\r\n"
                                           "  TRACK 02 AUDIO\r\n    TITLE \"Don’t\"\r\n    INDEX 01 00:00:10\r\n");
    QStringEncoder to1252("windows-1252");
    QTest::newRow("Windows-1252 sheet: its letters, not Shift_JIS nor refused")
        << QByteArray(to1252.encode(western)) << QStringList{"Café Noir||Guðrún||||CD|2", "  01|Déjà vu|", "  02|Don’t|"}
        << QStringList{};
    const QString icelandic = QStringLiteral("PERFORMER \"Guðrún\"\r\nTITLE \"Sól\"\r\nFILE \"image.flac\" WAVE\r\n"
                                             "  TRACK 01 AUDIO\r\n    TITLE \"Vatn\"\r\n    INDEX 01 00:00:00\r\n"
                                             "  TRACK 02 AUDIO\r\n    TITLE \"Ís\"\r\n    INDEX 01 00:00:10\r\n");
    QTest::newRow("Windows-1252 sheet whose bytes Shift_JIS reads as private-use characters")
        << QByteArray(to1252.encode(icelandic)) << QStringList{"Sól||Guðrún||||CD|2", "  01|Vatn|", "  02|Ís|"}
        << QStringList{};
    // The sheet is refused, so the untagged image.flac forms an album on its own. It is named
    // after the folder cue, which m_root gains in the test, and titled after the file.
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
    // The extra folder is what gives the untagged image's album its name "cue" in the refusal
    // rows.
    m_root += QStringLiteral("/cue");
    QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + QStringLiteral("/image.flac"), Tags{}));
    QFile sheet(m_root + QStringLiteral("/album.cue"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write(cue);
    sheet.close();
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    QCOMPARE(refusals(folder, m_root), refused);
    // fromCue and the sources are checked only for accepted sheets. The sources list the sheet
    // first, then the image.
    if (refused.isEmpty()) {
        QVERIFY(folder.albums[0].fromCue);
        QCOMPARE(folder.albums[0].sources,
                 (QStringList{m_root + QStringLiteral("/album.cue"), m_root + QStringLiteral("/image.flac")}));
    }
}

// A sheet valid both ways gets the same choice in the preview as tags do.
void Test_music_folder::cueSheetSwitchedByTheOwner()
{
    QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + QStringLiteral("/image.flac"), Tags{}));
    QFile sheet(m_root + QStringLiteral("/album.cue"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("PERFORMER \"Les Filles\"\r\nTITLE \"gar\xe7ons\"\r\nFILE \"image.flac\" WAVE\r\n"
                "  TRACK 01 AUDIO\r\n    TITLE \"Amie\"\r\n    INDEX 01 00:00:00\r\n");
    sheet.close();
    MusicFolder folder = read();
    MusicAlbum& album = folder.albums.at(0);
    QCOMPARE(album.title, QStringLiteral("garçons"));
    QVERIFY(album.encodingChosen);
    QCOMPARE(album.sample(TagEncoding::ShiftJis), QStringLiteral("gar輟ns"));
    redecode(album, TagEncoding::ShiftJis);
    QCOMPARE(album.title, QStringLiteral("gar輟ns"));
    QCOMPARE(album.tracks.at(0).title, QStringLiteral("Amie"));
}

namespace {

// A title that starts with '#' carries its track number in characters 1 and 2, and its title
// starts at character 4. Any other title takes the previous number plus one, counting on across
// FILEs. For example, "#01 Encore" gives TRACK 01 titled Encore, and the "Bye" after it gives
// TRACK 02.
QString sheet(const QString& head, const QList<std::pair<QString, QStringList>>& files)
{
    QString text = head;
    int number = 0;
    for (const auto& [file, titles] : files) {
        text += QStringLiteral("FILE \"%1\" WAVE\r\n").arg(file);
        for (const QString& title : titles) {
            number = title.startsWith(u'#') ? title.mid(1, 2).toInt() : number + 1;
            text += QStringLiteral("  TRACK %1 AUDIO\r\n    TITLE \"%2\"\r\n    INDEX 01 00:00:00\r\n")
                        .arg(number, 2, 10, QLatin1Char('0'))
                        .arg(title.startsWith(u'#') ? title.mid(4) : title);
        }
    }
    return text;
}

using Sheets = QList<std::pair<QString, QString>>; // path below the folder, text

} // namespace

void Test_music_folder::cueSheetsOfSeveralFiles_data()
{
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<Sheets>("sheets");
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<QStringList>("refused");
    const QString head = QStringLiteral("PERFORMER \"Kappa\"\r\nTITLE \"Live\"\r\n");

    // Numbering starts again at 01 for the second FILE, which makes it a second disc.
    QTest::newRow("one sheet, two FILEs each numbered from 1: two discs")
        << QStringList{"d1.flac", "d2.flac"}
        << Sheets{{"live.cue", sheet(head, {{"d1.flac", {"Intro", "Song"}}, {"d2.flac", {"#01 Encore", "Bye"}}})}}
        << QStringList{"Live||Kappa||||CD|4", "  1-01|Intro|", "  1-02|Song|", "  2-01|Encore|", "  2-02|Bye|"}
        << QStringList{};
    // Numbering runs on through three FILEs, so the result is one disc in the sheet's order, with
    // b.flac first, not in file-name order.
    QTest::newRow("one sheet, a FILE per track numbered on: one disc in track order")
        << QStringList{"b.flac", "a.flac", "c.flac"}
        << Sheets{{"live.cue", sheet(head, {{"b.flac", {"One"}}, {"a.flac", {"Two"}}, {"c.flac", {"Three"}}})}}
        << QStringList{"Live||Kappa||||CD|3", "  01|One|", "  02|Two|", "  03|Three|"} << QStringList{};
    // Both sheets name one image. b.cue is refused, and its message names a.cue by full path, with
    // <root> filled in when compared.
    QTest::newRow("a second sheet for the same image is refused, not read twice")
        << QStringList{"image.flac"}
        << Sheets{{"a.cue", sheet(head, {{"image.flac", {"One", "Two"}}})},
                  {"b.cue", sheet(head, {{"image.flac", {"One", "Two"}}})}}
        << QStringList{"Live||Kappa||||CD|2", "  01|One|", "  02|Two|"}
        << QStringList{"b.cue|「<root>/a.cue」と同じ音声ファイルの CUE シートです（二度は読みません）。"};
    // REM DISCNUMBER sets each sheet's disc, and the form "1/2" counts as disc 1. So B's single
    // track comes first.
    QTest::newRow("a sheet per disc, the disc each says: one album")
        << QStringList{"A/image.flac", "B/image.flac"}
        << Sheets{{"A/a.cue", QStringLiteral("REM DISCNUMBER 2\r\n") + sheet(head, {{"image.flac", {"Late", "Later"}}})},
                  {"B/b.cue", QStringLiteral("REM DISCNUMBER 1/2\r\n") + sheet(head, {{"image.flac", {"Early"}}})}}
        << QStringList{"Live||Kappa||||CD|3", "  1-01|Early|", "  2-01|Late|", "  2-02|Later|"} << QStringList{};
    // The images list is empty, which makes the test write A/image.flac tagged disc 2 and
    // B/image.flac tagged disc 1.
    QTest::newRow("a sheet per disc, the disc its image's tags say")
        << QStringList{}
        << Sheets{{"A/a.cue", sheet(head, {{"image.flac", {"Late"}}})}, {"B/b.cue", sheet(head, {{"image.flac", {"Early"}}})}}
        << QStringList{"Live||Kappa||||CD|2", "  1-01|Early|", "  2-01|Late|"} << QStringList{};
    QTest::newRow("sheets of one title in two folders, saying no disc: two albums")
        << QStringList{"FLAC/image.flac", "WAV/image.flac"}
        << Sheets{{"FLAC/x.cue", sheet(head, {{"image.flac", {"Early"}}})},
                  {"WAV/x.cue", sheet(head, {{"image.flac", {"Early"}}})}}
        << QStringList{"Live||Kappa||||CD|1", "  01|Early|", "Live||Kappa||||CD|1", "  01|Early|"} << QStringList{};
    // Neither sheet states a disc. The expected result puts CD1's sheet first as disc 1, although
    // it was listed second.
    QTest::newRow("a sheet per disc, saying nothing: in the sheets' order")
        << QStringList{"CD1/image.flac", "CD2/image.flac"}
        << Sheets{{"CD2/x.cue", sheet(head, {{"image.flac", {"Late"}}})},
                  {"CD1/x.cue", sheet(head, {{"image.flac", {"Early"}}})}}
        << QStringList{"Live||Kappa||||CD|2", "  1-01|Early|", "  2-01|Late|"} << QStringList{};
}

void Test_music_folder::cueSheetsOfSeveralFiles()
{
    QFETCH(QStringList, images);
    QFETCH(Sheets, sheets);
    QFETCH(QStringList, albums);
    QFETCH(QStringList, refused);
    for (const QString& image : images)
        QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + u'/' + image, Tags{}));
    // The empty images column is the signal for the row that takes each disc from its image's
    // tags.
    if (images.isEmpty()) { // images tagged with their disc only
        Tags second, first;
        second.disc = 2;
        first.disc = 1;
        QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + QStringLiteral("/A/image.flac"), second));
        QVERIFY(nupia::musicfiles::writeTagged(QStringLiteral("flac"), m_root + QStringLiteral("/B/image.flac"), first));
    }
    for (const auto& [path, text] : sheets) {
        QFile f(m_root + u'/' + path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    const MusicFolder folder = read();
    QCOMPARE(dump(folder), albums);
    // replaceInStrings changes the fetched copy in place, putting the real root into each expected
    // message.
    QCOMPARE(refusals(folder, m_root), refused.replaceInStrings(QStringLiteral("<root>"), m_root));
}

// Tags rewritten in Unicode by one program, left in Shift_JIS by another.
void Test_music_folder::partlyShiftJisPartlyUnicodeIsOneAlbum()
{
    // One file has Shift_JIS bytes in a frame declared Latin-1, and the other is a FLAC with
    // Unicode fields. Both must decode to the same album and artist to group together.
    QVERIFY(nupia::musicfiles::writeRawId3(m_root + QStringLiteral("/1.mp3"),
                                           {sjis("青い空"), sjis("やまだ"), sjis("はじまり"), 1}, false));
    write({{QStringLiteral("2.flac"), QStringLiteral("flac"), tags("青い空", "", "やまだ", "東京", 2)}});
    QCOMPARE(dump(read()), (QStringList{"青い空||やまだ||||CD|2", "  01|はじまり|", "  02|東京|"}));
}

// Discs and zips from Japanese Windows name files in Shift_JIS: read by
// their bytes, the names shown in Japanese.
void Test_music_folder::namesInShiftJis()
{
    const QByteArray root = QFile::encodeName(m_root);
    // These paths are raw bytes, so the folder names on disk are Shift_JIS and not the UTF-8 that
    // QFile::encodeName would give.
    const QByteArray folder = root + '/' + sjis("青い空"), untagged = root + '/' + sjis("無題");
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    QCOMPARE(::mkdir(untagged.constData(), 0755), 0);
    write({{QStringLiteral("a.flac"), QStringLiteral("flac"), tags("Blue Sky", "Yamada", "Yamada", "Start", 1)},
           {QStringLiteral("b.flac"), QStringLiteral("flac"), Tags{}}});
    // Renaming through rename() with byte paths keeps the Shift_JIS file names unchanged.
    QCOMPARE(::rename(QFile::encodeName(m_root + QStringLiteral("/a.flac")).constData(),
                      (folder + '/' + sjis("はじまり.flac")).constData()), 0);
    QCOMPARE(::rename(QFile::encodeName(m_root + QStringLiteral("/b.flac")).constData(),
                      (untagged + '/' + sjis("01 東京.flac")).constData()), 0);
    // The local variable named read hides the member function, hence this->read().
    const MusicFolder read = this->read();
    QCOMPARE(refusals(read, m_root), QStringList{});
    // The tagged file takes its names from its tags. The untagged one takes its album from the
    // Shift_JIS folder name and its title from the Shift_JIS file name, both shown decoded.
    QCOMPARE(dump(read), (QStringList{"Blue Sky||Yamada||||CD|1", "  01|Start|", "無題||||||CD|1", "  01|01 東京|"}));
}

void Test_music_folder::readingInHalfWidth_data()
{
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("reading");
    QTest::newRow("hiragana, an ASCII space") << "やまだ たろう" << "ﾔﾏﾀﾞ ﾀﾛｳ";
    QTest::newRow("katakana, a full-width space") << "ヤマダ　タロウ" << "ﾔﾏﾀﾞ ﾀﾛｳ";
    // Full-width letters and digits and the full-width space become ASCII, while the kana become
    // half-width.
    QTest::newRow("full-width letters and digits beside kana") << "ビーズ　ＢＺ２" << "ﾋﾞｰｽﾞ BZ2";
    QTest::newRow("middle dot, long vowel") << "ザ・ビートルズ" << "ｻﾞ･ﾋﾞｰﾄﾙｽﾞ";
    // Text with no kana is returned unchanged, full-width letters included.
    QTest::newRow("no kana: as it is") << "Ｂｅｔａ　Band" << "Ｂｅｔａ　Band";
}

void Test_music_folder::readingInHalfWidth()
{
    QFETCH(QString, sort);
    QFETCH(QString, reading);
    QCOMPARE(text::halfWidthKana(sort), reading);
}

QTEST_GUILESS_MAIN(Test_music_folder)
#include "tst_music_folder.moc"
