// Reference encode: the definition of an XQI stream, one stage after another and one block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/bit_writer.h"
#include "encoder/coefficient_block.h"
#include "encoder/encode_picture.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

// What the encoder writes is defined here, by the plain functions the stages
// are named after: ConvertToYCbCr420, TransformPicture (ExtractBlockDifference
// and ForwardDct), QuantizeIntraBlock and CodeIntraBlock. EncodePictureBands
// gives the same bytes band by band, on several threads, through fast paths
// that carry the name of what they equal with Fast in front
// (FastConvertToYCbCr420Scalar, FastQuantizeIntraBlockSse2, FastCodeIntraBlock
// ...); the tests hold each of them, and the whole encode, to these.

// Six blocks per macroblock (Y0 Y1 Y2 Y3 Cb Cr), macroblocks in raster order.
using CoefficientStore = std::vector<CoefficientBlock>;
inline constexpr int kBlocksPerMacroblock = 6;

// block[8r + c] = current[r * stride + c] - reference[r * stride + c].
void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block);

// Fills the whole store with the DCT of current - reference, block by block.
void TransformPicture(const PlaneSet& reference, const PlaneSet& current, CoefficientStore& store, int width,
                      int height);

// The stream of `picture` (width x height blue-green-red pixels, rows top to
// bottom, stride 3 * width) written to `sink` and flushed: the whole picture
// converted, its difference from an all-128 picture transformed, then per
// slice and macroblock each block quantised and coded. A failed write is
// noticed before the next slice, as EncodePictureBands notices it. Returns
// Ok, UnsupportedSize (nothing written) or WriteFailed; throws
// std::bad_alloc when the picture's planes cannot be held.
EncodeStatus EncodePicture(ByteSink& sink, int width, int height, const std::uint8_t* picture, float divisor,
                           const Palette* palette, int quantiser);

}  // namespace ruvelo
