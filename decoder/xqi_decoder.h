// XQI decoder: checks a whole XQI stream and reconstructs its Y, Cb and Cr planes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "decoder/xqi_reader.h"

namespace ruvelo {

// 4:2:0 planes, rows top to bottom, each stride its own width.
struct DecodedPlanes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;   // width x height
    std::vector<std::uint8_t> cb;  // width / 2 x height / 2
    std::vector<std::uint8_t> cr;
};

struct DecodedXqi {
    XqiInfo info;
    DecodedPlanes planes;
};

// Reads every field of the stream without reconstructing the picture;
// refused as DecodeXqi refuses it.
Result<XqiInfo> ReadXqiInfo(std::span<const std::uint8_t> stream);

// Reads the stream and reconstructs the picture as an intra MPEG-1 decoder
// does; why not when refused: "invalid run/level code at byte 1234". Work
// and memory are bounded by the stream's length: a header whose size needs
// more bytes than the stream has is refused before allocating.
Result<DecodedXqi> DecodeXqi(std::span<const std::uint8_t> stream);

}  // namespace ruvelo
