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

// How much of the picture a decode reconstructs: every sample, or one for
// each 8 x 8 block, its DC level (the block's mean), which makes the picture
// at 1/8 of its width and height without any inverse transform, as scaled
// JPEG decoding does. Every code of the stream is still read and checked.
enum class XqiScale { Whole, Eighth };

// Eighth when the picture at 1/8 is still at least `width` x `height`
// (a thumbnail, say), Whole otherwise.
XqiScale ScaleForAtLeast(XqiSize picture, int width, int height);

// Reads every field of the stream without reconstructing the picture;
// refused as DecodeXqi refuses it.
Result<XqiInfo> ReadXqiInfo(std::span<const std::uint8_t> stream);

// Reads the stream and reconstructs the picture as an intra MPEG-1 decoder
// does; why not when refused: "Invalid run/level code at byte 1234". Work
// and memory are bounded by the stream's length: a header whose size needs
// more bytes than the stream has is refused before allocating. At Eighth
// the planes are 1/8 of the stream's size on each side (info keeps the
// stream's own size) and take 1/64 of the memory.
Result<DecodedXqi> DecodeXqi(std::span<const std::uint8_t> stream, XqiScale scale = XqiScale::Whole);

}  // namespace ruvelo
