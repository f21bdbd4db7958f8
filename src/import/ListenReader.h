#pragma once

#include "import/ImportError.h"
#include "import/TextCsv.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>

namespace nupia::import {

// One played track of a listening history.
struct Listen {
    qint64 utc = 0; // seconds since 1970
    QString artist;
    QString album;
    QString track;
    qint64 msPlayed = -1;   // how long it played, when the history says
    bool notMusic = false;  // a podcast episode or an audiobook
    // A history that keeps days, not times: `utc` is the day's midnight as
    // written, taken as that day wherever the computer is.
    bool dayAsWritten = false;
    // A summary beside a history of single plays (a day's tracks, the last
    // play of a track): it counts only on a day no other part gives for
    // that track.
    bool onlyNewDays = false;
    bool musicHeader = false; // YouTube's row is one of YouTube Music
    // The album the played file was imported into, found by its path: it
    // decides before the names.
    qint64 albumId = 0;
};

// Where the listens and the refused lines of a history go. `where` names the
// part of a zip file a line is in (empty for a plain file). A listen may
// still be refused by the sink (a day out of range), so it gets its line.
struct ListenSink {
    std::function<void(Listen&, const QString& where, qint64 line)> listen;
    std::function<void(const QString& where, qint64 line, const QString& reason)> refuse;
};

// Bytes read a piece at a time: a file, an entry of a zip. A history is never
// held whole, so that its size does not decide the memory it takes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `max` bytes into `to`; 0 at the end. Throws ImportError.
    virtual qint64 read(char* to, qint64 max) = 0;
};

// A file opened for reading, as a ByteSource; a failed read names the file.
class FileSource : public ByteSource {
public:
    explicit FileSource(QFile& file) : m_file(file) {}
    qint64 read(char* to, qint64 max) override;

private:
    QFile& m_file;
};

// The layouts of a listen in JSON: ListenBrainz' listens, the rows of
// Spotify's Extended Streaming History and of its account-data history, and
// the items of Google Takeout's YouTube watch history.
enum class ListenFormat { ListenBrainz, SpotifyExtended, SpotifyAccount, YouTube };

// The longest listen (a line of JSON Lines, an element of an array) that is
// read; a longer one is refused by its line without being kept.
inline constexpr qsizetype LongestListen = 1 << 20;

// A listening history as JSON: an array of listens, or one listen a line
// (JSON Lines). Each listen carries listened_at and track_metadata with
// artist_name, release_name and track_name. `size` (0: unknown) is for the
// progress.
void readListensJson(ByteSource& in, qint64 size, const QString& where, const ListenSink& sink,
                     const Progress& progress, ListenFormat format = ListenFormat::ListenBrainz);

// The JSON and JSON Lines files inside a zip file, in the order of their
// names, each read as a stream. Throws ImportError when the zip cannot be
// read or unpacks to more than LargestUnpacked.
inline constexpr qint64 LargestUnpacked = qint64(4) << 30;
void readListensZip(const QString& path, const ListenSink& sink, const Progress& progress);
// The entries `take` keeps (by name), each read by `read`: the zip checked
// and counted as above. Throws `none` when no entry is kept.
void readZipEntries(const QString& path, const std::function<bool(const QString&)>& take, const QString& none,
                    const std::function<void(ByteSource&, const QString&, const Progress&)>& read,
                    const Progress& progress);

// A scrobble CSV: artist, album, track and time, under a header naming them
// or, without one, in that order.
struct ScrobbleColumns {
    int artist = -1, album = -1, track = -1, time = -1;
    bool header = false;
};
// Artist -1 when the first record is neither a header nor a scrobble.
ScrobbleColumns scrobbleColumns(const QStringList& firstRecord);
// The scrobbles of a CSV file whose first record, already read, is `first`;
// nothing but the listens' tally is kept, so the file may be any size.
void readScrobbles(CsvFile& csv, const CsvRecord& first, const ScrobbleColumns& columns, const ListenSink& sink);

// A time as the exports write it: seconds or milliseconds since 1970, ISO
// 8601, or "31 Jan 2020 12:34" in UTC. False when it is none of them. A
// whole number from 10^11 up is milliseconds: as seconds it would lie past
// the year 5000. Below that, milliseconds would be before 1974, so a number
// read as seconds is never moved into ListenDays; whichever reading is
// taken, its day is checked against ListenDays and refused outside them.
bool parseListenTime(QStringView text, qint64* utc);

// The local days a listen may fall on: 1990-01-01 to tomorrow, as days
// since 1970. Outside them a time is a fault of the file, not a listening.
struct ListenDays {
    qint32 first = 0, last = 0;
    static ListenDays now();
    QString refusal() const; // the reason given for a listen outside them
};

} // namespace nupia::import
