// Files and folders of a music folder that cannot be taken: each refused with
// its reason, the rest read; and 中止.
#include "MusicTree.h"
#include "support/Unprivileged.h"

#include "import/music/TagText.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace nupia::import;
using namespace nupia::import::music;
using namespace nupia::musicfiles;

class Test_music_refusals : public QObject, MusicTree {
    Q_OBJECT

private slots:
    void init() { makeRoot(); }

    void badFilesRefusedTheRestRead_data();
    void badFilesRefusedTheRestRead();
    void unreadableFileRefused();
    void completeFlacWithATagAfterItsAudio_data();
    void completeFlacWithATagAfterItsAudio();
    void cancelStopsTheRead();
};

namespace {

enum class Bad { Empty, CutAtTheEnd, CutInTheMiddle, HostileTail, WebPage, OtherSystemsMetadata, Pipe, LinkLoop, LinkToTop,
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

void Test_music_refusals::badFilesRefusedTheRestRead_data()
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
    QTest::newRow("FLAC announcing the largest frames, then 8 MiB of false frame headers")
        << Bad::HostileTail << QStringList{"hostile.flac|FLAC ファイルが途中で切れています。"} << QStringList{};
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

void Test_music_refusals::badFilesRefusedTheRestRead()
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
    case Bad::HostileTail:
        QVERIFY(writeHostileFlac(at("hostile.flac"), tags("Hostile", "Eta", "Eta", "Never", 1), 8 << 20));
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

void Test_music_refusals::unreadableFileRefused()
{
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

namespace {

QByteArray le32(quint32 n)
{
    return QByteArray(reinterpret_cast<const char*>(&n), 4); // the tests run little-endian
}

// An APEv2 tag of one title: with its header, as most writers put it, or
// only its footer.
QByteArray apeTag(bool withHeader)
{
    const QByteArray item = le32(5) + le32(0) + QByteArray("Title\0Extra", 11);
    const auto frame = [&](bool isHeader) {
        const quint32 flags = (withHeader ? 1u << 31 : 0) | (isHeader ? 1u << 29 : 0);
        return QByteArray("APETAGEX") + le32(2000) + le32(quint32(item.size() + 32)) + le32(1) + le32(flags)
               + QByteArray(8, '\0');
    };
    return (withHeader ? frame(true) : QByteArray()) + item + frame(false);
}

QByteArray id3v1Tag()
{
    QByteArray tag = "TAG" + QByteArray("Fine").leftJustified(30, '\0') + QByteArray("Eta").leftJustified(30, '\0')
                     + QByteArray("Good").leftJustified(30, '\0');
    return tag.leftJustified(128, '\0');
}

} // namespace

void Test_music_refusals::completeFlacWithATagAfterItsAudio_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("ID3v1") << id3v1Tag();
    QTest::newRow("APEv2 with its header") << apeTag(true);
    QTest::newRow("APEv2, a footer only") << apeTag(false);
    QTest::newRow("APEv2 then ID3v1") << apeTag(true) + id3v1Tag();
}

// Taggers of other systems add their tags after the audio: the last frame is
// before them.
void Test_music_refusals::completeFlacWithATagAfterItsAudio()
{
    QFETCH(QByteArray, after);
    write({{QStringLiteral("good.flac"), QStringLiteral("flac"), tags("Good", "Eta", "Eta", "Fine", 1)}});
    QVERIFY(append(m_root + QStringLiteral("/good.flac"), after));
    const MusicFolder folder = read();
    QCOMPARE(refusals(folder, m_root), QStringList{});
    QCOMPARE(dump(folder), (QStringList{"Good||Eta||||CD|1", "  01|Fine|"}));
}

void Test_music_refusals::cancelStopsTheRead()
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


int main(int argc, char** argv)
{
    // Root reads every file: the refusals of unreadable ones are seen only
    // in a run as another user.
    const int unprivileged = nupia::test::rerunUnprivileged(argv, nupia::musicfiles::copyTemplatesFor);
    if (unprivileged >= 0)
        return unprivileged;
    QCoreApplication app(argc, argv);
    Test_music_refusals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_music_refusals.moc"
