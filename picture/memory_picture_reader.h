// Memory picture reader: blue-green-red rows already in memory, handed out as a picture file's reader would.
#pragma once

#include <cstdint>

#include "encoder/bgr_pixels.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// Reads `pixels`, which must outlive the reader.
class MemoryPictureReader final : public PictureReader {
public:
    MemoryPictureReader(const BgrPixels& pixels, int bitsPerPixel);

    bool ReadRow(std::uint8_t* pixels) override;

private:
    const BgrPixels& pixels_;
    int nextRow_ = 0;
};

}  // namespace ruvelo
