#pragma once

#include "covers/CoverStore.h"

#include <QColor>
#include <QImage>

namespace nupia::test {

// A prepared cover of one colour, told apart from others by its size.
inline covers::CoverImages solidCover(int width = 300, int height = 300, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QString error;
    auto c = covers::prepareCoverImage(image, &error);
    return c ? *c : covers::CoverImages{};
}

} // namespace nupia::test
