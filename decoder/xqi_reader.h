// XQI reader: walks a whole stream (size header, palette, slices, macroblocks, blocks, end code), checking every field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/result.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

// Every stream starts with its size header: 00 00 01 B2, then the width and
// the height in 16 bits each.
inline constexpr std::size_t kXqiSizeHeaderBytes = 8;

struct XqiSize {
    int width = 0;
    int height = 0;
};

struct XqiInfo {
    int width = 0;
    int height = 0;
    std::optional<Palette> palette;
    int sliceCount = 0;
    // Over every slice header and every macroblock that sets its own scale.
    int minQuantiserScale = 0;
    int maxQuantiserScale = 0;
    std::size_t byteCount = 0;
};

// Receives the picture as the reader goes.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // Once the header has been read and the stream found long enough for its
    // size, before any block.
    virtual void Start(int width, int height) = 0;
    // Block 0..5 (Y0 Y1 Y2 Y3 Cb Cr) of the macroblock at raster index
    // `macroblock`: inverse quantised coefficients in raster order.
    virtual void Block(int macroblock, int block, const std::array<int, 64>& coefficients) = 0;
    // True for a sink that takes each block's DC level alone (a picture at
    // 1/8 of its size): Dc is called instead of Block, and the other
    // coefficients' codes are read and checked but not kept.
    virtual bool DcOnly() const { return false; }
    // Block 0..5 of the macroblock as its DC level, 0..255: the mean of the
    // samples its inverse transform gives before they are rounded.
    virtual void Dc(int /*macroblock*/, int /*block*/, int /*level*/) {}
};

// The picture size from the first kXqiSizeHeaderBytes of a stream, refused
// as ReadXqiStream refuses the same bytes, for readers that learn the size
// before the rest of the stream has arrived.
Result<XqiSize> ReadXqiSize(std::span<const std::uint8_t> head);

// Reads `stream` from start to end; `sink` may be null to check the stream
// only. The first fault refuses it: "Invalid run/level code at byte 1234",
// "File is cut short: the stream ends at byte 70". Running out of memory,
// also in the sink, refuses it too. Every macroblock must be coded
// once, in raster order: an intra picture has no skipped macroblocks and
// no reference to copy them from, so address increments that skip any are
// refused rather than guessed at. Slices may be of any length, as long as
// each starts in the macroblock row its start code names.
Result<XqiInfo> ReadXqiStream(std::span<const std::uint8_t> stream, BlockSink* sink);

}  // namespace ruvelo
