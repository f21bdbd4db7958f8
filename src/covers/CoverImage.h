#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace nupia::covers {

// A cover as it is stored: the picture at most CoverSide pixels on its longer
// side (JPEG, PNG when it has transparency) and a JPEG thumbnail at most
// ThumbSide pixels, for grids and printed lists.
struct CoverImages {
    QByteArray image, thumb;
    int width = 0, height = 0; // of image
    QString format;            // "JPEG" or "PNG"
};

inline constexpr int CoverSide = 1200;
inline constexpr int ThumbSide = 256;
// More data than any cover needs: a larger file is refused before it is read.
inline constexpr qint64 MaxCoverData = 64LL * 1024 * 1024;

// The one preparation of every picture that comes in (a file, a paste, a
// drop, a tag, a folder image). The decode is bounded by what the program
// affords, whatever the data says about itself: more than MaxCoverData is
// refused, the picture is decoded scaled where the format can, and no decode
// takes more than an allocation limit. Safe on any thread (QImage only).
// On failure: no value and a message for the owner in *error.
std::optional<CoverImages> prepareCover(const QByteArray& data, QString* error);
std::optional<CoverImages> prepareCoverFile(const QString& path, QString* error);
std::optional<CoverImages> prepareCoverImage(const QImage& image, QString* error);

} // namespace nupia::covers
