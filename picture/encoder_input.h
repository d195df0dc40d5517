// Encoder input: a picture stretched onto the next multiples of 16, as blue-green-red pixels.
#pragma once

#include <QColor>
#include <QImage>

#include "io/xqi_file.h"

namespace ruvelo {

// Transparent pixels are flattened over this colour.
inline constexpr QRgb kTransparencyBackground = qRgb(255, 255, 255);

// W x H pixels, W and H the picture's sides brought up to multiples of 16,
// the whole picture stretched over them by nearest neighbour (whole pixels,
// no blending). Precondition: the picture fits the XQI format.
EncoderInput MakeEncoderInput(const QImage& picture);

}  // namespace ruvelo
