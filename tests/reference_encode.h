// Reference encode: a whole XQI stream built from the defining functions alone, one block after another.
#pragma once

#include <algorithm>

#include "bit_strings.h"
#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/encode_picture.h"
#include "encoder/quantiser.h"

namespace ruvelo::testing {

// Colour conversion of the whole picture, the DCT of its difference from an
// all-128 picture, then per slice and macroblock the quantiser and the block
// coder, through one BitWriter into `sink`; it stops before a slice once a
// write has failed. Returns false then.
inline bool ReferenceEncode(RecordingSink& sink, int width, int height, const std::uint8_t* picture, float divisor,
                            const Palette* palette, int quantiser) {
    BlockCoder coder(sink);
    ResetOutput(coder.bits);
    PlaneSet current(width, height);
    PlaneSet reference(width, height);
    std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
    ConvertToYCbCr420(current.Y(), current.Cb(), current.Cr(), picture, width, height, divisor);
    CoefficientStore store(std::size_t(width / 16) * std::size_t(height / 16) * kBlocksPerMacroblock);
    TransformPicture(reference, current, store, width, height);

    WriteBits(coder.bits, kUserDataStartCode, 32);
    WriteBits(coder.bits, std::uint32_t(width), 16);
    WriteBits(coder.bits, std::uint32_t(height), 16);
    if (palette != nullptr) {
        WriteBits(coder.bits, kUserDataStartCode, 32);
        for (std::uint32_t word : *palette) WriteBits(coder.bits, word, 32);
    }
    std::size_t macroblock = 0;
    for (int row = 0; row < height / 16; ++row) {
        if (coder.bits.writeFailed) return false;
        PadToByte(coder.bits);
        WriteBits(coder.bits, kFirstSliceStartCode + std::uint32_t(row), 32);
        WriteBits(coder.bits, std::uint32_t(quantiser >> 1), 5);
        WriteBits(coder.bits, 0, 1);
        coder.DcPredictors = {0, 0, 0};
        for (int column = 0; column < width / 16; ++column, ++macroblock) {
            WriteBits(coder.bits, 1, 1);
            WriteBits(coder.bits, 1, 1);
            for (int k = 0; k < kBlocksPerMacroblock; ++k) {
                CoefficientBlock& block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
                QuantizeIntraBlock(block, quantiser);
                CodeIntraBlock(coder, block, k < 4 ? 0 : k - 3);
            }
        }
    }
    PadToByte(coder.bits);
    WriteBits(coder.bits, kSequenceEndCode, 32);
    FlushOutput(coder.bits);
    return !coder.bits.writeFailed;
}

}  // namespace ruvelo::testing
