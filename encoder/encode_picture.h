// EncodePicture: one BGR picture to a complete XQI stream (header, optional palette, slices, end code).
#pragma once

#include <cstdint>
#include <vector>

#include "block_coder.h"
#include "coefficient_block.h"
#include "xqi_format.h"

namespace ruvelo {

enum class EncodeStatus {
    Ok,
    UnsupportedSize,  // a side not a positive multiple of 16, or beyond the format
    OutOfMemory,      // a working buffer could not be allocated; nothing was written
    WriteFailed,      // the sink refused bytes; the stream was abandoned
};

// Writes the stream for `picture` (width x height blue-green-red pixels, rows
// top to bottom, stride 3 * width) through `coder`. On Ok the whole stream up
// to the end code has gone to WriteBits; the caller's FlushOutput writes what
// is still buffered. `palette` may be null (no palette block).
EncodeStatus EncodePicture(BlockCoder& coder, int width, int height, const std::uint8_t* picture,
                           float divisor, const Palette* palette, int quantiser);

// Six blocks per macroblock (Y0 Y1 Y2 Y3 Cb Cr), macroblocks in raster order.
using CoefficientStore = std::vector<CoefficientBlock>;
inline constexpr int kBlocksPerMacroblock = 6;

// Fills the whole store with the DCT of current - reference, block by block.
void TransformPicture(const PlaneSet& reference, const PlaneSet& current, CoefficientStore& store,
                      int width, int height);

// block[8r + c] = current[r * stride + c] - reference[r * stride + c].
void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block);

}  // namespace ruvelo
