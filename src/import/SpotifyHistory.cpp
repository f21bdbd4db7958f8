/*
 * Recognizes Spotify's history exports and feeds their plays to the import's sink.
 * readSpotifyHistory looks at the file's first bytes. A zip is checked by isSpotifyZip and then
 * read entry by entry, each entry's layout taken from its file name. Any other file has its layout
 * taken from the field names in its head. Both paths pass listens through playsOnly, which counts
 * rows that are not music and short plays in the tally. in.records is then set from the tally's
 * listen count.
 */
#include "import/SpotifyHistory.h"

#include <QFileInfo>
#include <zip.h>

namespace nupia::import {

namespace {

// The rows Spotify writes that are not listens: kept out before the sink
// sees them, and counted for the preview.
ListenSink playsOnly(const ListenSink& sink, ListenTally& tally)
{
    ListenSink out = sink;
    // The lambda holds sink and tally by reference, so the returned ListenSink must not outlive
    // them; readSpotifyHistory uses it only within its own call.
    out.listen = [&sink, &tally](Listen& l, const QString& where, qint64 line) {
        if (l.notMusic || l.track.trimmed().isEmpty()) {
            ++tally.notMusic;
            return;
        }
        // A negative msPlayed means no duration is known and the row passes as a listen; with a
        // known one, 29 999 counts as a short play and 30 000 goes on to the sink.
        if (l.msPlayed >= 0 && l.msPlayed < ShortestListenMs) {
            ++tally.shortPlays;
            return;
        }
        sink.listen(l, where, line);
    };
    return out;
}

bool isSpotifyZip(const QString& path)
{
    int error = 0;
    // A file the zip reader cannot open is not claimed, so the caller may still try other readers
    // on it.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return false; // the zip reader says why
    bool found = false;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // The walk stops at the first matching entry; one is enough to take the archive as Spotify's.
    for (zip_int64_t i = 0; i < entries && !found; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        found = raw && isSpotifyEntry(QString::fromUtf8(raw));
    }
    zip_discard(archive);
    return found;
}

} // namespace

bool isSpotifyEntry(const QString& name)
{
    // Only the name after the last slash is compared, so history files in any folder of the
    // archive match.
    const QString file = name.section(QLatin1Char('/'), -1);
    if (!file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return false;
    return file.startsWith(QLatin1String("Streaming_History_Audio_"), Qt::CaseInsensitive)
        || file.startsWith(QLatin1String("endsong_"), Qt::CaseInsensitive)
        || file.startsWith(QLatin1String("StreamingHistory_music_"), Qt::CaseInsensitive);
}

ListenFormat spotifyFormatOf(QByteArrayView head)
{
    // The first row's names: every row of these files carries them.
    if (head.contains("\"ms_played\"") || head.contains("\"master_metadata_track_name\""))
        return ListenFormat::SpotifyExtended;
    if (head.contains("\"endTime\"") && head.contains("\"msPlayed\""))
        return ListenFormat::SpotifyAccount;
    return ListenFormat::ListenBrainz;
}

bool readSpotifyHistory(QFile& file, const QByteArray& head, ImportInput& in, const ListenSink& sink,
                        const Progress& progress)
{
    const ListenSink plays = playsOnly(sink, in.tally);
    // These four bytes are a zip's local file header signature.
    if (head.startsWith("PK\x03\x04")) {
        if (!isSpotifyZip(file.fileName()))
            return false;
        // readZipEntries opens the archive again by its name, so this handle is no longer needed.
        file.close();
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（Spotify の zip）");
        in.encoding = QStringLiteral("UTF-8");
        // Each entry is told by its own first bytes: a download holds the
        // extended history, and an account-data one the short kind.
        readZipEntries(
            file.fileName(), isSpotifyEntry, QStringLiteral("zip ファイルの中に Spotify の再生履歴がありません。"),
            [&](ByteSource& entry, const QString& name, const Progress& inner) {
                const ListenFormat format = name.section(QLatin1Char('/'), -1).startsWith(QLatin1String("StreamingHistory"))
                    ? ListenFormat::SpotifyAccount
                    : ListenFormat::SpotifyExtended;
                readListensJson(entry, 0, name, plays, inner, format);
            },
            progress);
        in.records = in.tally.listens;
        return true;
    }
    const ListenFormat format = spotifyFormatOf(head);
    // The file is not Spotify's, so nothing in `in` is set and false lets other readers try it.
    if (format == ListenFormat::ListenBrainz)
        return false;
    in.kind = Kind::Listens;
    in.kindText = format == ListenFormat::SpotifyExtended ? QStringLiteral("視聴履歴（Spotify の拡張ストリーミング履歴）")
                                                          : QStringLiteral("視聴履歴（Spotify のストリーミング履歴）");
    in.encoding = QStringLiteral("UTF-8");
    FileSource source(file);
    readListensJson(source, file.size(), {}, plays, progress, format);
    in.records = in.tally.listens;
    return true;
}

} // namespace nupia::import
