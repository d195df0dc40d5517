// EncodePicture: one BGR picture to a complete XQI stream (header, optional palette, slices, end code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "band_source.h"
#include "block_coder.h"
#include "coefficient_block.h"
#include "xqi_format.h"

namespace ruvelo {

enum class EncodeStatus {
    Ok,
    UnsupportedSize,  // a side not a positive multiple of 16, or beyond the format
    OutOfMemory,      // a working buffer could not be allocated; nothing was written
    WriteFailed,      // the sink refused bytes; the stream was abandoned
    SourceFailed,     // the band source could not give a band; the stream was abandoned
};

// Writes the stream for `picture` (width x height blue-green-red pixels, rows
// top to bottom, stride 3 * width) through `coder`. On Ok the whole stream up
// to the end code has gone to the bit writer; the caller's FlushOutput writes
// what is still buffered. `palette` may be null (no palette block).
// `threads` code slices at once (0: as many as suit the machine and the
// picture); the bytes and the sink's writes are the same for any number.
EncodeStatus EncodePicture(BlockCoder& coder, int width, int height, const std::uint8_t* picture,
                           float divisor, const Palette* palette, int quantiser, int threads = 0);

// The same for a picture handed over band by band as it is read (see
// BandSource): the source is asked for each band on the calling thread.
EncodeStatus EncodePictureBands(BlockCoder& coder, int width, int height, BandSource& source, float divisor,
                                const Palette* palette, int quantiser, int threads = 0);

// Six blocks per macroblock (Y0 Y1 Y2 Y3 Cb Cr), macroblocks in raster order.
using CoefficientStore = std::vector<CoefficientBlock>;
inline constexpr int kBlocksPerMacroblock = 6;

// Fills the whole store with the DCT of current - reference, block by block.
// EncodePicture gives the same coefficients for a reference of all 128
// without the reference or the store, a slice at a time.
void TransformPicture(const PlaneSet& reference, const PlaneSet& current, CoefficientStore& store,
                      int width, int height);

// block[8r + c] = current[r * stride + c] - reference[r * stride + c].
void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block);

}  // namespace ruvelo
