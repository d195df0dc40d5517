// Band source: a picture handed to the encoder 16 rows at a time, from the top, as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/bgr_pixels.h"

namespace ruvelo {

// The encoder asks for band 0, 1, 2, ... in order, each once, all on one
// thread, while other threads code the bands it already has. So a picture
// can be decoded just ahead of the encoder, without ever being whole in memory.
class BandSource {
public:
    virtual ~BandSource() = default;

    // Rows 16 * band .. 16 * band + 15 of the picture: blue-green-red
    // pixels, each row 3 * width bytes, one right after the other. Either
    // written into `scratch` (room for those 16 rows) and `scratch`
    // returned, or a pointer to such rows the source keeps until the encode
    // ends. Null when the picture cannot be read: the encode stops there.
    virtual const std::uint8_t* Band(int band, std::uint8_t* scratch) = 0;
};

// Rows already in memory, in any order of storage.
class MemoryBands final : public BandSource {
public:
    explicit MemoryBands(const EncoderRows& rows) : rows_(rows) {}

    const std::uint8_t* Band(int band, std::uint8_t* scratch) override;

private:
    EncoderRows rows_;
};

}  // namespace ruvelo
