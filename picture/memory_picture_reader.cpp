/*
 * Serves the rows of a picture held in memory by copying them out in order, three bytes a pixel,
 * with no padding between rows.
 */
#include "picture/memory_picture_reader.h"

#include <cstring>

namespace ruvelo {

MemoryPictureReader::MemoryPictureReader(const BgrPixels& pixels, int bitsPerPixel) : pixels_(pixels) {
    header_.width = pixels.width;
    header_.height = pixels.height;
    header_.bitsPerPixel = bitsPerPixel;
    bytesPerPixel_ = 3;
}

bool MemoryPictureReader::ReadRow(std::uint8_t* pixels) {
    // Must match how the rows are packed in memory.
    const std::size_t rowBytes = 3 * std::size_t(pixels_.width);
    std::memcpy(pixels, pixels_.pixels.data() + rowBytes * std::size_t(nextRow_++), rowBytes);
    return true;
}

}  // namespace ruvelo
