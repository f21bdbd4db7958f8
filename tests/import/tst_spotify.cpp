// Spotify's exports read as listening histories: the Extended Streaming
// History (the zip as downloaded, or one of its files) and the account
// data's short history, plays under 30 seconds and podcasts left out, days
// taken in Tokyo.
#include "import/ImportFixture.h"
#include "support/Collection.h"
#include "support/Listening.h"

#include "import/ImportInput.h"
#include "import/ImportPlan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <zip.h>

using namespace nupia;
using namespace nupia::test;

namespace {

const bool inTokyo = useTokyoTime();

QByteArray zipOf(const QList<QPair<const char*, QByteArray>>& files)
{
    const QString path = QDir::temp().filePath(QStringLiteral("nupia-spotify-%1.zip").arg(QCoreApplication::applicationPid()));
    QFile::remove(path);
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<QByteArray> keep;
    keep.reserve(size_t(files.size()));
    for (const auto& [name, data] : files) {
        keep.push_back(data);
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(path);
    return bytes;
}

QByteArray extendedRow(const char* ts, int ms, const char* track, const char* artist, const char* album)
{
    auto text = [](const char* v) { return v ? "\"" + QByteArray(v) + "\"" : QByteArray("null"); };
    return "{\"ts\": \"" + QByteArray(ts) + "\", \"platform\": \"android\", \"ms_played\": " + QByteArray::number(ms)
        + ", \"conn_country\": \"JP\", \"master_metadata_track_name\": " + text(track)
        + ", \"master_metadata_album_artist_name\": " + text(artist)
        + ", \"master_metadata_album_album_name\": " + text(album)
        + ", \"spotify_track_uri\": \"spotify:track:x\", \"episode_name\": null, \"episode_show_name\": null, "
          "\"audiobook_title\": null, \"reason_start\": \"trackdone\", \"shuffle\": false, \"skipped\": null}";
}

// In Tokyo: "First Light" on 1 March and, after midnight, on 2 March; a
// play of 29.999 s, a podcast episode and an audiobook chapter that are
// no listens.
QByteArray extended()
{
    const QList<QByteArray> rows = {
        extendedRow("2024-03-01T01:00:00Z", 30000, "One", "Alpha", "First Light"),
        extendedRow("2024-03-01T15:30:00Z", 215000, "Two", "Alpha", "First Light (Remastered)"),
        extendedRow("2024-03-01T16:00:00Z", 29999, "Three", "Alpha", "First Light"),
        R"({"ts": "2024-03-03T01:00:00Z", "ms_played": 1800000, "master_metadata_track_name": null, )"
        R"("master_metadata_album_artist_name": null, "master_metadata_album_album_name": null, )"
        R"("episode_name": "Episode 12", "episode_show_name": "A Show", "spotify_episode_uri": "spotify:episode:y"})",
        R"({"ts": "2024-03-04T01:00:00Z", "ms_played": 600000, "master_metadata_track_name": null, )"
        R"("master_metadata_album_artist_name": null, "master_metadata_album_album_name": null, )"
        R"("audiobook_title": "A Book", "audiobook_chapter_title": "Chapter 1"})",
    };
    return "[\n" + rows.join(",\n") + "\n]";
}

// The account data's history names no album: "Two" is on one album only.
QByteArray account()
{
    return R"([
  {"endTime": "2024-03-01 01:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 30000},
  {"endTime": "2024-03-01 15:30", "artistName": "Alpha", "trackName": "Two", "msPlayed": 215000},
  {"endTime": "2024-03-01 16:00", "artistName": "Alpha", "trackName": "Two", "msPlayed": 1000},
  {"endTime": "2024-03-05 16:00", "artistName": "Alpha", "trackName": "Nowhere", "msPlayed": 100000}
])";
}

} // namespace

class Test_spotify : public QObject {
    Q_OBJECT

private slots:
    void histories_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("listens");
        QTest::addColumn<qint64>("matched");
        QTest::addColumn<qint64>("shortPlays");
        QTest::addColumn<qint64>("notMusic");
        QTest::newRow("extended history zip as downloaded")
            << zipOf({{"Spotify Extended Streaming History/ReadMeFirst_ExtendedStreamingHistory.pdf", "%PDF"},
                      {"Spotify Extended Streaming History/Streaming_History_Audio_2024.json", extended()},
                      {"Spotify Extended Streaming History/Streaming_History_Video_2024.json",
                       "[" + extendedRow("2024-03-09T01:00:00Z", 90000, "Clip", "Alpha", "First Light") + "]"}})
            << "視聴履歴（Spotify の zip）" << qint64(2) << qint64(2) << qint64(1) << qint64(2);
        QTest::newRow("older extended history zip") << zipOf({{"MyData/endsong_0.json", extended()}})
                                                    << "視聴履歴（Spotify の zip）" << qint64(2) << qint64(2)
                                                    << qint64(1) << qint64(2);
        QTest::newRow("one file of the extended history")
            << extended() << "視聴履歴（Spotify の拡張ストリーミング履歴）" << qint64(2) << qint64(2) << qint64(1)
            << qint64(2);
        QTest::newRow("account data history, albums by track")
            << account() << "視聴履歴（Spotify のストリーミング履歴）" << qint64(3) << qint64(2) << qint64(1)
            << qint64(0);
    }
    void histories()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(qint64, listens);
        QFETCH(qint64, matched);
        QFETCH(qint64, shortPlays);
        QFETCH(qint64, notMusic);
        TempProgramFolder f;
        const qint64 alpha = addAlbum(f, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const qint64 other = addAlbum(f, QStringLiteral("Other"), QStringLiteral("Alpha"));
        f.exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 収録曲) VALUES (?, 'Two'), (?, 'Elsewhere')"), {alpha, other});
        const QString file = writeFixture(f.path(), QStringLiteral("history"), bytes);

        const import::Plan plan = runImport(f, file);
        const import::Preview& p = plan.preview;
        QCOMPARE(p.kindText, kind);
        QCOMPARE(p.refused, 0);
        QCOMPARE(p.listens, listens);
        QCOMPARE(p.matched, matched);
        QCOMPARE(p.shortPlays, shortPlays);
        QCOMPARE(p.notMusic, notMusic);
        QCOMPARE(datesOf(f, alpha), (QList<QStringList>{{"2024-03-01", "2024", ""}, {"2024-03-02", "2024", ""}}));
        QCOMPARE(datesOf(f, other), QList<QStringList>());
        QCOMPARE(totalsNotMatchingDates(f), QList<QVariantList>());
    }

    // A ListenBrainz zip beside these is still read as one.
    void otherZipsStayListenBrainz()
    {
        TempProgramFolder f;
        const QString file = writeFixture(
            f.path(), QStringLiteral("lb.zip"),
            zipOf({{"listens/2024/3.jsonl", R"({"listened_at": 1709254800, "track_metadata": {"artist_name": "Alpha", )"
                                            R"("release_name": "First Light", "track_name": "One"}})"
                                            "\n"}}));
        const import::ImportInput in = import::readImportFile(file, {});
        QCOMPARE(in.kindText, QStringLiteral("視聴履歴（ListenBrainz の zip）"));
        QCOMPARE(in.tally.listens, 1);
    }
};

NUPIA_TEST_MAIN(Test_spotify)
#include "tst_spotify.moc"
