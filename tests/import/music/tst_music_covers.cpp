// Each album's cover as the music folder read chooses it: the pictures in
// each format's tags, the images of its folder, the order between them, and
// pictures that are not what they claim.
#include "MusicTree.h"

#include "import/music/Covers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <sys/stat.h>

using namespace nupia::import::music;
using namespace nupia::musicfiles;

namespace {

// A picture of w × h pixels, as PNG or JPEG bytes.
QByteArray image(int w, int h, const char* format = "PNG")
{
    // If Qt has no writer for `format`, save fails and the bytes stay empty.
    // headerSizeOfEachFormat_data skips those formats on that basis.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 90, 160));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return data;
}

// One picture put into a file's tags, or one file of the folder.
struct Picture {
    QString where; // the audio file, or the image file, below the folder read
    QByteArray data;
    // Any type of zero or more goes through addPicture into the audio file's tags. Minus one
    // writes `data` as a file of its own at `where`.
    int type = 3;  // ID3v2 picture type when in tags; -1: an image file of its own
};

} // namespace

// The metatype is needed for QTest::addColumn<QList<Picture>> and QFETCH to carry this list
// between the data and test functions.
Q_DECLARE_METATYPE(QList<Picture>)

class Test_music_covers : public QObject, MusicTree {
    Q_OBJECT

private slots:
    // Runs before every row, so each row reads a fresh folder named after its test function and
    // data tag.
    void init() { makeRoot(); }

    void coverOfEachKind_data();
    void coverOfEachKind();
    void hostilePicturesTakeNoCover_data(); // and make no thumbnail
    void hostilePicturesTakeNoCover();
    void headerSizeOfEachFormat_data();
    void headerSizeOfEachFormat();
    void imageThatIsAPipe();
    void coverKeptWhenTheOwnerRereadsAnAlbum();

private:
    // One line per album: its title, the cover's origin and the size its bytes decode to.
    QStringList covers()
    {
        // Each line reads "title|origin|WxH". Size is blank when the cover's bytes do not decode,
        // and origin is blank when no cover was chosen, which gives "空||".
        QStringList lines;
        for (const MusicAlbum& a : read().albums) {
            const QImage img = QImage::fromData(coverBytes(a.cover));
            lines << a.title + u'|' + a.cover.origin + u'|'
                         + (img.isNull() ? QString() : QStringLiteral("%1x%2").arg(img.width()).arg(img.height()));
        }
        return lines;
    }

    // The audio files are written first, because addPicture opens an existing tagged file.
    // Pictures are then added in list order, which fixes their order within each file's tags.
    void place(const QList<FileSpec>& files, const QList<Picture>& pictures)
    {
        write(files);
        for (const Picture& p : pictures) {
            const QString path = m_root + u'/' + p.where;
            if (p.type >= 0) {
                QVERIFY2(addPicture(path, p.data, p.type), qPrintable(p.where));
                continue;
            }
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(p.data);
        }
    }
};

void Test_music_covers::coverOfEachKind_data()
{
    QTest::addColumn<QList<FileSpec>>("files");
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<QStringList>("albums");

    // Every file shares album 空 by 山田, so all files of a row group into one album unless their
    // folders split them.
    const auto one = [](const QString& path, const QString& kind, int track = 1) {
        return FileSpec{path, kind, tags("空", "山田", "山田", "曲", track)};
    };
    // One row for each of the ten template kinds, all with a 30x20 front cover. The origin is
    // 埋め込み: and the file, for a picture in tags.
    for (const char* kind : {"flac", "mp3", "m4a", "ogg", "opus", "wv", "ape", "wma", "aiff", "wav"}) {
        const QString file = QStringLiteral("01.") + QLatin1String(kind);
        QTest::addRow("front cover in the tags of %s", kind)
            << QList<FileSpec>{one(file, QLatin1String(kind))} << QList<Picture>{{file, image(30, 20), 3}}
            << QStringList{"空|埋め込み: " + file + "|30x20"};
    }
    // MP4 marks no front cover: its first picture counts as one. ASF's
    // pictures come back from TagLib in another order than written.
    for (const char* kind : {"flac", "mp3", "ogg", "wma", "ape"}) {
        const QString file = QStringLiteral("01.") + QLatin1String(kind);
        QTest::addRow("front cover after another picture, %s", kind)
            << QList<FileSpec>{one(file, QLatin1String(kind))}
            << QList<Picture>{{file, image(10, 10), 4}, {file, image(40, 30), 3}}
            << QStringList{"空|埋め込み: " + file + "|40x30"};
        // The row that picks "the first picture" would depend on ASF's return order, so wma gets
        // only the row with a front cover.
        if (qstrcmp(kind, "wma") == 0)
            continue;
        // Neither picture is type 3, so the first added, 12x10, wins over the larger 40x30.
        QTest::addRow("no front cover: the first picture, %s", kind)
            << QList<FileSpec>{one(file, QLatin1String(kind))}
            << QList<Picture>{{file, image(12, 10), 4}, {file, image(40, 30), 0}}
            << QStringList{"空|埋め込み: " + file + "|12x10"};
    }
    // The files are written as 02, 01, 03, and track 01 has no picture. Track 02 wins because it
    // is the earliest track with a front cover, not because it was added last.
    QTest::newRow("the first track with a front cover, in track order")
        << QList<FileSpec>{one("02.mp3", "mp3", 2), one("01.mp3", "mp3", 1), one("03.mp3", "mp3", 3)}
        << QList<Picture>{{"03.mp3", image(33, 33), 3}, {"02.mp3", image(22, 22), 3}}
        << QStringList{"空|埋め込み: 02.mp3|22x22"};
    // Type outranks track order: a front cover in track 2 wins over the back cover in track 1.
    QTest::newRow("a front cover in a later track before another picture in the first")
        << QList<FileSpec>{one("01.mp3", "mp3", 1), one("02.mp3", "mp3", 2)}
        << QList<Picture>{{"01.mp3", image(11, 11), 4}, {"02.mp3", image(22, 22), 3}}
        << QStringList{"空|埋め込み: 02.mp3|22x22"};

    // Images found beside the music get the origin フォルダー: followed by the file name.
    QTest::newRow("folder: cover.jpg")
        << QList<FileSpec>{one("01.flac", "flac")} << QList<Picture>{{"cover.jpg", image(50, 40, "JPEG"), -1}}
        << QStringList{"空|フォルダー: cover.jpg|50x40"};
    // Folder.JPG is recognized whatever the case of its letters.
    QTest::newRow("folder: names in any case")
        << QList<FileSpec>{one("01.flac", "flac")} << QList<Picture>{{"Folder.JPG", image(50, 40, "JPEG"), -1}}
        << QStringList{"空|フォルダー: Folder.JPG|50x40"};
    // The 900x900 back.png is ignored because of its name. Among the named covers, front.png has
    // the most pixels at 30,000, against 14,400 for folder.png and 10,000 for cover.jpg.
    QTest::newRow("folder: of cover, folder and front, the most pixels")
        << QList<FileSpec>{one("01.flac", "flac")}
        << QList<Picture>{{"cover.jpg", image(100, 100, "JPEG"), -1}, {"front.png", image(200, 150), -1},
                          {"folder.png", image(120, 120), -1}, {"back.png", image(900, 900), -1}}
        << QStringList{"空|フォルダー: front.png|200x150"};
    // A lone image is taken whatever it is named.
    QTest::newRow("folder: the one image there")
        << QList<FileSpec>{one("01.flac", "flac")} << QList<Picture>{{"scan 1.png", image(64, 48), -1}}
        << QStringList{"空|フォルダー: scan 1.png|64x48"};
    // Two images, neither named as a cover, give no cover at all, so the line is "空||".
    QTest::newRow("folder: two images, neither named as a cover")
        << QList<FileSpec>{one("01.flac", "flac")}
        << QList<Picture>{{"scan 1.png", image(64, 48), -1}, {"scan 2.png", image(64, 48), -1}}
        << QStringList{"空||"};
    // The album spans CD1 and CD2, and the image in their shared parent folder becomes its cover.
    QTest::newRow("folder: disc folders take the cover beside them")
        << QList<FileSpec>{{"CD1/01.flac", "flac", tags("空", "山田", "山田", "曲", 1, 1)},
                           {"CD2/01.flac", "flac", tags("空", "山田", "山田", "曲", 1, 2)}}
        << QList<Picture>{{"cover.png", image(70, 70), -1}} << QStringList{"空|フォルダー: cover.png|70x70"};
    // When two albums share a folder, its cover.jpg goes to neither.
    QTest::newRow("folder: two albums in one folder, whose is it")
        << QList<FileSpec>{{"01.flac", "flac", tags("空", "山田", "山田", "曲", 1)},
                           {"02.flac", "flac", tags("海", "川村", "川村", "曲", 1)}}
        << QList<Picture>{{"cover.jpg", image(50, 40, "JPEG"), -1}} << QStringList{"空||", "海||"};
    // A cover in the sibling folder B does not count for the album in A.
    QTest::newRow("folder: images elsewhere are not this album's")
        << QList<FileSpec>{one("A/01.flac", "flac")} << QList<Picture>{{"B/cover.png", image(50, 40), -1}}
        << QStringList{"空||"};

    // A front cover in tags wins over a larger folder cover.
    QTest::newRow("order: a front cover in the tags before the folder's cover")
        << QList<FileSpec>{one("01.mp3", "mp3")}
        << QList<Picture>{{"01.mp3", image(30, 30), 3}, {"cover.png", image(500, 500), -1}}
        << QStringList{"空|埋め込み: 01.mp3|30x30"};
    // A folder cover.png wins over a tag picture of type 0, which is "other".
    QTest::newRow("order: the folder's cover before another picture in the tags")
        << QList<FileSpec>{one("01.mp3", "mp3")}
        << QList<Picture>{{"01.mp3", image(30, 30), 0}, {"cover.png", image(50, 50), -1}}
        << QStringList{"空|フォルダー: cover.png|50x50"};
    // An unnamed folder image ranks below any tag picture, even one of type 0.
    QTest::newRow("order: another picture in the tags before the one image of the folder")
        << QList<FileSpec>{one("01.mp3", "mp3")}
        << QList<Picture>{{"01.mp3", image(30, 30), 0}, {"scan.png", image(50, 50), -1}}
        << QStringList{"空|埋め込み: 01.mp3|30x30"};
}

void Test_music_covers::coverOfEachKind()
{
    QFETCH(QList<FileSpec>, files);
    QFETCH(QList<Picture>, pictures);
    QFETCH(QStringList, albums);
    place(files, pictures);
    QCOMPARE(covers(), albums);
}

// "cover" is the origin expected, and "thumbnail" is the WxH that coverThumbnail gives, or empty
// if none.
void Test_music_covers::hostilePicturesTakeNoCover_data()
{
    QTest::addColumn<QList<Picture>>("pictures");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("thumbnail"); // the preview's, 40 px at most

    // These files hold no picture that decodes, so no origin is set at all rather than one with an
    // empty size.
    QTest::newRow("0-byte APIC") << QList<Picture>{{"01.mp3", {}, 3}} << QString() << QString();
    QTest::newRow("garbage APIC") << QList<Picture>{{"01.mp3", QByteArray(5000, 'x'), 3}} << QString() << QString();
    QTest::newRow("a cut PNG in APIC") << QList<Picture>{{"01.mp3", image(30, 30).left(20), 3}} << QString() << QString();
    // The undecodable front cover is skipped, and the type 4 picture behind it is taken.
    QTest::newRow("garbage front cover, then a good picture")
        << QList<Picture>{{"01.mp3", QByteArray(100, '\xff'), 3}, {"01.mp3", image(30, 30), 4}}
        << QStringLiteral("埋め込み: 01.mp3") << QStringLiteral("30x30");
    QTest::newRow("0-byte cover.jpg") << QList<Picture>{{"cover.jpg", {}, -1}} << QString() << QString();
    QTest::newRow("garbage cover.jpg") << QList<Picture>{{"cover.jpg", QByteArray(5000, 'x'), -1}} << QString() << QString();
    // The garbage cover.jpg is passed over, and folder.png, which decodes, is taken.
    QTest::newRow("garbage named image beside a good one")
        << QList<Picture>{{"cover.jpg", QByteArray(5000, 'x'), -1}, {"folder.png", image(20, 20), -1}}
        << QStringLiteral("フォルダー: folder.png") << QStringLiteral("20x20");
    // Its header is all that is read here; what claims 20,000 × 20,000 is
    // bounded where pictures are decoded.
    QTest::newRow("PNG claiming 20000x20000 in the tags")
        << QList<Picture>{{"01.mp3", claimedPng(20000, 20000), 3}} << QStringLiteral("埋め込み: 01.mp3") << QString();
    QTest::newRow("PNG claiming 20000x20000 as cover.png")
        << QList<Picture>{{"cover.png", claimedPng(20000, 20000), -1}} << QStringLiteral("フォルダー: cover.png")
        << QString();
    // 1600x800 is scaled to fit 40 pixels with the 2:1 shape kept, which gives 40x20.
    QTest::newRow("a large picture is read scaled")
        << QList<Picture>{{"01.mp3", image(1600, 800, "JPEG"), 3}} << QStringLiteral("埋め込み: 01.mp3") << QStringLiteral("40x20");
}

void Test_music_covers::hostilePicturesTakeNoCover()
{
    QFETCH(QList<Picture>, pictures);
    QFETCH(QString, cover);
    QFETCH(QString, thumbnail);
    // Every row uses one MP3, so exactly one album is expected.
    place({{"01.mp3", "mp3", tags("空", "山田", "山田", "曲", 1)}}, pictures);
    const MusicFolder folder = read();
    QCOMPARE(folder.albums.size(), size_t(1));
    QCOMPARE(folder.albums[0].cover.origin, cover);
    // The thumbnail is made from the chosen cover, so a cover whose header claims a huge size has
    // an origin but no thumbnail.
    const QImage thumb = coverThumbnail(folder.albums[0].cover, 40);
    QCOMPARE(thumb.isNull() ? QString() : QStringLiteral("%1x%2").arg(thumb.width()).arg(thumb.height()), thumbnail);
    QCOMPARE(folder.refusals.size(), size_t(0)); // a bad picture refuses no music
}

void Test_music_covers::headerSizeOfEachFormat_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("size");
    // Each format that has a writer gives one row with the true 321x123 and one row whose data
    // ends inside the header.
    for (const char* format : {"PNG", "JPEG", "GIF", "BMP", "WEBP"}) {
        const QByteArray data = image(321, 123, format);
        if (data.isEmpty())
            continue; // no writer for it here
        QTest::addRow("%s", format) << data << QSize(321, 123);
        // A JPEG, recognized by its first two bytes, is cut after 100 bytes, and any other format
        // after 12. Both rows expect an invalid size.
        QTest::addRow("%s cut in its header", format) << data.left(data.startsWith("\xFF\xD8") ? 100 : 12) << QSize();
    }
    // imageSize reports what the header claims without decoding, so the claimed PNG gives
    // 20000x20000.
    QTest::newRow("claimed 20000x20000") << claimedPng(20000, 20000) << QSize(20000, 20000);
    QTest::newRow("text") << QByteArray("cover art") << QSize();
    QTest::newRow("nothing") << QByteArray() << QSize();
    QTest::newRow("JPEG markers and nothing else") << QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF", 6) << QSize();
}

void Test_music_covers::headerSizeOfEachFormat()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, size);
    QCOMPARE(imageSize(data), size);
    // Every prefix up to 400 bytes, or up to the whole data if shorter, is measured and the result
    // thrown away. Only reading past the end would show up.
    for (qsizetype cut = 0; cut < qMin<qsizetype>(data.size(), 400); ++cut)
        imageSize(QByteArrayView(data).first(cut)); // no read past the end (run under a sanitizer to see one)
}

// A pipe named like a cover must not hang the read.
void Test_music_covers::imageThatIsAPipe()
{
    place({{"01.flac", "flac", tags("空", "山田", "山田", "曲", 1)}}, {});
    // Opening a FIFO for reading blocks until a writer opens it, so a reader that opened this
    // cover.jpg would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/cover.jpg")).constData(), 0644), 0);
    QCOMPARE(covers(), QStringList{"空||"});
    // Fetching bytes straight from a cover that names the pipe must also return empty rather than
    // block.
    QCOMPARE(coverBytes({m_root + QStringLiteral("/cover.jpg"), false, {}}), QByteArray());
}

void Test_music_covers::coverKeptWhenTheOwnerRereadsAnAlbum()
{
    // The FLAC carries a front cover in its tags before the read.
    place({{"01.flac", "flac", tags("空", "山田", "山田", "曲", 1)}}, {{"01.flac", image(30, 30), 3}});
    MusicFolder folder = read();
    // Re-decoding the album's texts as Shift_JIS rebuilds its titles but must leave the chosen
    // cover as it was.
    redecode(folder.albums[0], TagEncoding::ShiftJis);
    QCOMPARE(folder.albums[0].cover.origin, QStringLiteral("埋め込み: 01.flac"));
}

QTEST_GUILESS_MAIN(Test_music_covers)
#include "tst_music_covers.moc"
