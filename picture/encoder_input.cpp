#include "picture/encoder_input.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "encoder/xqi_format.h"
#include "picture/stretch_indices.h"

namespace ruvelo {
namespace {

// c' = (c * a + bg * (255 - a) + 127) / 255, in integers so every build gives
// the same bytes; a = 255 keeps c and a = 0 gives the background exactly.
std::uint8_t Over(unsigned colour, unsigned alpha, unsigned background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// One stretched row of an opaque picture: the blue, green and red bytes of
// each chosen pixel.
void CopyOpaqueRow(const QRgb* line, const std::vector<int>& columns, std::uint8_t* out) {
    for (int column : columns) {
        const QRgb pixel = line[column];
        out[0] = static_cast<std::uint8_t>(pixel);
        out[1] = static_cast<std::uint8_t>(pixel >> 8);
        out[2] = static_cast<std::uint8_t>(pixel >> 16);
        out += 3;
    }
}

// The same with every pixel flattened over `background` by its alpha.
void FlattenRow(const QRgb* line, const std::vector<int>& columns, QRgb background, std::uint8_t* out) {
    const unsigned backgroundBlue = background & 0xFF;
    const unsigned backgroundGreen = (background >> 8) & 0xFF;
    const unsigned backgroundRed = (background >> 16) & 0xFF;
    for (int column : columns) {
        const QRgb pixel = line[column];
        const unsigned alpha = pixel >> 24;
        if (alpha == 255) {
            out[0] = static_cast<std::uint8_t>(pixel);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel >> 16);
        } else {
            out[0] = Over(pixel & 0xFF, alpha, backgroundBlue);
            out[1] = Over((pixel >> 8) & 0xFF, alpha, backgroundGreen);
            out[2] = Over((pixel >> 16) & 0xFF, alpha, backgroundRed);
        }
        out += 3;
    }
}

}  // namespace

EncoderInput MakeEncoderInput(const QImage& picture) {
    EncoderInput input;
    if (picture.isNull()) return input;

    const int sourceWidth = picture.width();
    const int sourceHeight = picture.height();
    input.width = static_cast<int>(RoundUpTo16(sourceWidth));
    input.height = static_cast<int>(RoundUpTo16(sourceHeight));

    // Non-premultiplied, so the alpha is applied once, by us.
    const bool opaque = !picture.hasAlphaChannel();
    QImage source = picture;
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32) {
        source = picture.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    }

    const std::vector<int> sourceColumns = NearestIndices(sourceWidth, input.width);
    const std::vector<int> sourceRows = NearestIndices(sourceHeight, input.height);
    const std::size_t rowBytes = static_cast<std::size_t>(input.width) * 3;
    input.pixels.resize(rowBytes * static_cast<std::size_t>(input.height));

    for (int y = 0; y < input.height; ++y) {
        std::uint8_t* out = input.pixels.data() + rowBytes * static_cast<std::size_t>(y);
        const int sourceRow = sourceRows[static_cast<std::size_t>(y)];
        if (y > 0 && sourceRow == sourceRows[static_cast<std::size_t>(y) - 1]) {
            std::memcpy(out, out - rowBytes, rowBytes);  // a stretched row repeats the one above
            continue;
        }
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(sourceRow));
        if (opaque) {
            CopyOpaqueRow(line, sourceColumns, out);
        } else {
            FlattenRow(line, sourceColumns, kTransparencyBackground, out);
        }
    }
    return input;
}

}  // namespace ruvelo
