// Memory picture reader: blue-green-red rows already in memory, handed out as a picture file's reader would.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture_reader.h"

namespace ruvelo {

// A decoded picture: width x height blue-green-red pixels, rows top to
// bottom, stride 3 * width; transparency already flattened.
struct DecodedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// Reads `pixels`, which must outlive the reader.
class MemoryPictureReader final : public PictureReader {
public:
    MemoryPictureReader(const DecodedPixels& pixels, int bitsPerPixel);

    bool ReadRow(std::uint8_t* pixels) override;

private:
    const DecodedPixels& pixels_;
    int nextRow_ = 0;
};

}  // namespace ruvelo
