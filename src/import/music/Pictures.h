#pragma once

#include <QByteArray>
#include <QSize>

namespace TagLib {
class File;
}

namespace nupia::import::music {

// The bytes of one picture the program takes in at most, whatever a tag or a
// folder offers: a scan beyond this is no cover but an archive.
inline constexpr qsizetype MaxPictureBytes = 64 * 1024 * 1024;

enum class PictureKind {
    None,
    Other, // a picture not marked as the front cover (the back, a booklet page, "other")
    Front, // the front cover; MP4 marks none, so its first picture counts as one
};

struct TagPicture {
    PictureKind kind = PictureKind::None;
    QByteArray data; // only when asked for
};

// The picture of a file's tags an album takes: the front cover, else the
// first picture, among those whose header reads as an image of a size and
// that are within MaxPictureBytes. ID3v2 APIC (MP3, WAV, AIFF), FLAC PICTURE
// and Xiph METADATA_BLOCK_PICTURE (FLAC, Ogg Vorbis, Opus, Ogg FLAC), MP4
// covr, ASF WM/Picture, APE "Cover Art (...)" (APE, WavPack).
// The bytes are copied only `withData`: the folder read wants to know only
// which file has one.
TagPicture pictureOf(TagLib::File& file, bool withData);

// The size an image's header declares (JPEG, PNG, GIF, BMP, WebP); invalid
// when the data starts as none of them. No pixel is decoded, and what the
// header claims is only a claim: decoding is bounded elsewhere.
QSize imageSize(QByteArrayView data);
inline bool looksLikeImage(const QByteArray& data) { return imageSize(data).isValid(); }

} // namespace nupia::import::music
