#pragma once

#include <QByteArray>
#include <QString>

// Tagged audio files made from the tiny templates in tests/data/music, for
// the music folder tests and the benchmark's trees.
namespace nupia::musicfiles {

struct Tags {
    QString album, albumArtist, artist, title;
    QString albumArtistSort, artistSort, genre, date, label, media;
    int track = 0, disc = 0;
    bool compilation = false;
};

// The folder of the templates: t.flac, t.mp3, t.m4a, t.ogg, t.opus, t.wv,
// t.ape, t.wma, t.aiff, t.wav.
QString templateFolder();
// For a run as another user (whose home is `home`): copies the templates
// where that user can read them and points templateFolder() there.
void copyTemplatesFor(const QString& home);

// Copies the template of `kind` to `path` (folders made as needed) and writes
// `tags` in the format's usual way (ID3v2.4 for MP3). False on failure.
bool writeTagged(const QString& kind, const QString& path, const Tags& tags);

// Texts as their bytes, in fields that declare Latin-1, as Japanese rippers
// wrote them: an MP3 with an ID3v2.3 tag, or with an ID3v1 tag only.
struct RawTags {
    QByteArray album, artist, title;
    int track = 0;
};
bool writeRawId3(const QString& path, const RawTags& tags, bool id3v1Only);
// ... and a WAV whose RIFF INFO holds the bytes as they are (Windows writes
// its own code page there).
bool writeRawWavInfo(const QString& path, const RawTags& tags);

// Appends bytes to a file (a tag after the audio, garbage).
bool append(const QString& path, const QByteArray& bytes);
// A FLAC whose STREAMINFO announces the largest frame there is and whose
// audio is followed by `size` bytes of frame headers each with a right CRC-8
// and a wrong CRC-16 for the rest: what a checker bounded by the file's own
// header would search for ever.
bool writeHostileFlac(const QString& path, const Tags& tags, qint64 size);

// Adds a picture to a tagged file the format's usual way (ID3v2 APIC, FLAC
// PICTURE, Xiph METADATA_BLOCK_PICTURE, MP4 covr, ASF WM/Picture, APE "Cover
// Art (...)"). `type` is the ID3v2 picture type (3: front cover, 4: back
// cover, 0: other); MP4 keeps none. Pictures added one after another keep
// that order. False on failure.
bool addPicture(const QString& path, const QByteArray& data, int type, const QByteArray& mime = "image/png");

// A PNG whose header claims `w` × `h` pixels, with a few bytes of data in
// place of them: what a bounded decoder must refuse without allocating.
QByteArray claimedPng(quint32 w, quint32 h);

} // namespace nupia::musicfiles
