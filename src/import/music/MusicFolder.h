#pragma once

#include "import/ImportError.h"
#include "import/music/Pictures.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace nupia::import::music {

// How the texts an album's tags declare as Latin-1 are read. Files ripped in
// Japan often hold Shift_JIS there; the bytes are kept so that the owner can
// switch an album either way.
enum class TagEncoding {
    Unicode,  // no such text beyond ASCII: nothing to choose
    Latin1,   // Latin-1, with Windows-1252's letters in 0x80-0x9F
    ShiftJis, // Windows' Shift_JIS
};

// What one audio file's tags say. Texts from fields declared Latin-1 keep
// their bytes (see TagText.h) until an encoding is applied.
struct FileTags {
    QString path;
    QString album, albumArtist, artist, title;
    QString albumArtistSort, artistSort, genre, date, label, media;
    int track = 0, disc = 0;
    bool compilation = false;
    PictureKind picture = PictureKind::None; // the tags hold a picture an album may take
};

struct MusicTrack {
    QString order;   // 曲順: "01", or "1-01" with several discs, so that text order is play order
    QString title;   // 収録曲
    QString comment; // コメント: the track's artist where it differs from the album's
    QString path;    // the file it comes from (a CUE sheet's track: its audio file)
};

// Where an album's cover comes from, chosen by the folder read; its bytes are
// read again when needed (the preview's thumbnail, the write), so that a
// folder of 50,000 files holds no picture.
struct CoverChoice {
    QString path;          // empty: none
    bool embedded = false; // in the tags of the audio file `path`; else the image file `path`
    QString origin;        // for the owner: "埋め込み: 01 曲.flac", "フォルダー: cover.jpg"
};

struct MusicAlbum {
    // The album window's fields.
    QString title;         // タイトル
    QString artistReading; // ｱｰﾃｨｽﾄﾒｲ
    QString artist;        // アーティスト名
    QString genre;         // ジャンル
    QString label;         // レーベル
    QString released;      // リリース日
    QString media;         // 収録メディア
    qint64 trackCount = 0; // 収録曲数
    std::vector<MusicTrack> tracks;

    QStringList sources; // the files read for it: audio files, a CUE sheet first
    TagEncoding encoding = TagEncoding::Unicode;
    bool encodingChosen = false; // both readings are possible: the preview should let the owner switch

    // A few of its texts as the given encoding reads them, for the preview.
    QString sample(TagEncoding as) const;

    // What the album was made from, to read it again another way.
    std::vector<FileTags> files;
    bool fromCue = false;

    CoverChoice cover;
};

struct MusicRefusal {
    QString path;
    QString reason; // the owner's words
};

struct MusicFolder {
    std::vector<MusicAlbum> albums;
    std::vector<MusicRefusal> refusals;
    qint64 filesRead = 0;
};

// Reads every audio file and CUE sheet below `root` into albums, in the order
// of their folders. A file or folder that cannot be taken is refused with its
// reason and the rest goes on. Throws Cancelled; a root that is no readable
// folder throws ImportError.
MusicFolder readMusicFolder(const QString& root, const Progress& progress);

// Reads the album's tags again in `encoding` (the owner's choice in the preview).
void redecode(MusicAlbum& album, TagEncoding encoding);

// The names the preview gives the encodings.
QString encodingName(TagEncoding encoding);

} // namespace nupia::import::music
