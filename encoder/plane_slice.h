// Plane slice: one row of macroblocks coded from YCbCr 4:2:0 planes, at one quantiser or at several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/slice_encoder.h"
#include "encoder/table_block_coder.h"
#include "encoder/word_writer.h"

namespace ruvelo {

// The 16 Y rows (stride lumaStride) and 8 Cb and 8 Cr rows (stride
// lumaStride / 2) of one macroblock row, as the colour conversion leaves them.
struct SlicePlanes {
    const std::uint8_t* y;
    const std::uint8_t* cb;
    const std::uint8_t* cr;
    std::size_t lumaStride;
};

// The room a rolling slice needs: the slice header's 38 bits, the bits
// still pending, one macroblock's (2 header bits and six blocks), and the
// writer's slack.
inline constexpr std::size_t kMostMacroblockBytes =
    (38 + 7 + 2 + 6 * std::size_t(kMaxBlockBits) + 7) / 8 + kWordWriterSlack;

// One quantiser's slice of a CodeSlice call.
struct SliceTarget {
    const SliceSettings* settings;
    // Room for SliceBufferBytes(width / 16) bytes, or for kMostMacroblockBytes
    // when `rolling`: then each macroblock's bytes overwrite the last one's,
    // after being copied to `copyTo` when that is not null.
    std::uint8_t* out;
    bool rolling = false;
    // With `rolling`: where the slice's bytes go, exactly that many and
    // nothing past them, so that slices coded at once can lie side by side.
    std::uint8_t* copyTo = nullptr;
    std::size_t bytes = 0;  // the slice's size, once coded
};

// The most targets one CodeSlice call takes.
inline constexpr std::size_t kMostSliceTargets = 8;

// Codes macroblock row `row` from `planes` for every target, as
// SliceEncoder::Encode codes it from the pixels these planes were made
// from: start code, quantiser scale, the macroblocks, zero bits to a byte
// boundary. Each block's DCT is worked out once for all the targets.
// Preconditions: 1 to kMostSliceTargets targets; every target's settings have the
// width and kernels of the first; row within 0..174.
void CodeSlice(const SlicePlanes& planes, int row, std::span<SliceTarget> targets);

}  // namespace ruvelo
