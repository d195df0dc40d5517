// XQI decoder: checks a whole XQI stream and reconstructs its Y, Cb and Cr planes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "xqi_reader.h"

namespace ruvelo {

// 4:2:0 planes, rows top to bottom, each stride its own width.
struct DecodedPlanes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;   // width x height
    std::vector<std::uint8_t> cb;  // width / 2 x height / 2
    std::vector<std::uint8_t> cr;
};

struct XqiDecodeResult {
    XqiInfo info;          // complete only when Ok()
    DecodedPlanes planes;  // empty for ReadXqiInfo and on failure
    std::string error;     // "invalid run/level code at byte 1234"; empty when Ok()
    std::size_t errorOffset = 0;

    bool Ok() const { return error.empty(); }
};

struct XqiSizeResult {
    XqiSize size;
    std::string error;  // "width 20 is not a multiple of 16 at byte 4"; empty when Ok()

    bool Ok() const { return error.empty(); }
};

// The picture size from the first kXqiSizeHeaderBytes of a stream, refused
// as DecodeXqi would refuse it, for readers that learn the size before the
// rest of the stream has arrived.
XqiSizeResult ReadXqiSize(std::span<const std::uint8_t> head);

// Reads every field of the stream without reconstructing the picture.
XqiDecodeResult ReadXqiInfo(std::span<const std::uint8_t> stream);

// Reads the stream and reconstructs the picture as an intra MPEG-1 decoder
// does. Work and memory are bounded by the stream's length: a header whose
// size needs more bytes than the stream has is refused before allocating.
XqiDecodeResult DecodeXqi(std::span<const std::uint8_t> stream);

}  // namespace ruvelo
