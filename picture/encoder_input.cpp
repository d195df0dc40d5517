#include "picture/encoder_input.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "encoder/xqi_format.h"

namespace ruvelo {
namespace {

// Source index for each destination index, floor(d * source / destination):
// the whole source spread over the whole destination, identity when equal.
std::vector<int> NearestIndices(int source, int destination) {
    std::vector<int> indices(static_cast<std::size_t>(destination));
    for (int d = 0; d < destination; ++d) {
        indices[static_cast<std::size_t>(d)] =
            static_cast<int>(static_cast<std::int64_t>(d) * source / destination);
    }
    return indices;
}

// c' = (c * a + bg * (255 - a) + 127) / 255, in integers so every build gives
// the same bytes; a = 255 keeps c and a = 0 gives the background exactly.
std::uint8_t Over(int colour, int alpha, int background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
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

    const int backgroundRed = qRed(kTransparencyBackground);
    const int backgroundGreen = qGreen(kTransparencyBackground);
    const int backgroundBlue = qBlue(kTransparencyBackground);

    for (int y = 0; y < input.height; ++y) {
        std::uint8_t* out = input.pixels.data() + rowBytes * static_cast<std::size_t>(y);
        const int sourceRow = sourceRows[static_cast<std::size_t>(y)];
        if (y > 0 && sourceRow == sourceRows[static_cast<std::size_t>(y) - 1]) {
            std::memcpy(out, out - rowBytes, rowBytes);  // a stretched row repeats the one above
            continue;
        }
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(sourceRow));
        for (int sourceColumn : sourceColumns) {
            const QRgb pixel = line[sourceColumn];
            const int alpha = opaque ? 255 : qAlpha(pixel);
            if (alpha == 255) {
                out[0] = static_cast<std::uint8_t>(qBlue(pixel));
                out[1] = static_cast<std::uint8_t>(qGreen(pixel));
                out[2] = static_cast<std::uint8_t>(qRed(pixel));
            } else {
                out[0] = Over(qBlue(pixel), alpha, backgroundBlue);
                out[1] = Over(qGreen(pixel), alpha, backgroundGreen);
                out[2] = Over(qRed(pixel), alpha, backgroundRed);
            }
            out += 3;
        }
    }
    return input;
}

}  // namespace ruvelo
