/*
 * Encodes a whole picture in separate passes over plain data. EncodePicture converts the pixels to
 * planes, lets TransformPicture turn their differences from a flat reference into coefficients,
 * and then quantises and codes the stored blocks slice by slice. The coefficient store links the
 * passes, so both must count macroblocks in raster order and blocks 0 to 5 in the same way.
 */
#include "encoder/reference_encode.h"

#include <algorithm>

#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/dct.h"
#include "encoder/quantiser.h"
#include "encoder/stream_writer.h"

namespace ruvelo {

void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(stride) + std::size_t(c);
            block[8 * r + c] = static_cast<std::int16_t>(int(current[at]) - int(reference[at]));
        }
    }
}

void TransformPicture(const PlaneSet& reference, const PlaneSet& current, CoefficientStore& store, int width,
                      int height) {
    std::size_t macroblock = 0;
    for (int y = 0; y < height; y += 16) {
        for (int x = 0; x < width; x += 16, ++macroblock) {
            for (int k = 0; k < kBlocksPerMacroblock; ++k) {
                const std::uint8_t* referencePlane;
                const std::uint8_t* currentPlane;
                std::size_t offset;
                int stride;
                if (k < 4) {
                    referencePlane = reference.Y();
                    currentPlane = current.Y();
                    // Blocks 0 to 3 are the quarters of the 16 x 16 luma area: k / 2 selects the
                    // lower pair, k % 2 the right one. With width 64, x = 16 and y = 0, block 3
                    // starts at 8 * 64 + 24 = 536.
                    offset = std::size_t(y + 8 * (k / 2)) * std::size_t(width) + std::size_t(x + 8 * (k % 2));
                    stride = width;
                } else {
                    referencePlane = k == 4 ? reference.Cb() : reference.Cr();
                    currentPlane = k == 4 ? current.Cb() : current.Cr();
                    // Chroma has half the luma resolution both ways, so one 8 x 8 block at half
                    // the coordinates covers the whole macroblock.
                    offset = std::size_t(y / 2) * std::size_t(width / 2) + std::size_t(x / 2);
                    stride = width / 2;
                }
                CoefficientBlock& block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
                ExtractBlockDifference(referencePlane + offset, currentPlane + offset, stride, block);
                ForwardDct(block);
            }
        }
    }
}

EncodeStatus EncodePicture(ByteSink& sink, int width, int height, const std::uint8_t* picture, float divisor,
                           const Palette* palette, int quantiser) {
    if (!IsEncodableSize(width, height)) return EncodeStatus::UnsupportedSize;
    PlaneSet current(width, height);
    ConvertToYCbCr420(current.Y(), current.Cb(), current.Cr(), picture, width, height, divisor);
    PlaneSet reference(width, height);
    // Against a flat 128, samples 0 to 255 become differences from -128 to 127, centred on zero
    // for the DCT.
    std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
    // The store is sized by rounded-down divisions while TransformPicture steps by 16 until it
    // reaches width and height, so both must be multiples of 16 or it would index past the end.
    CoefficientStore store(std::size_t(width / 16) * std::size_t(height / 16) * kBlocksPerMacroblock);
    TransformPicture(reference, current, store, width, height);

    BlockCoder coder(sink);
    WriteStreamHeader(coder.bits, width, height, palette);
    std::size_t macroblock = 0;
    for (int row = 0; row < height / 16; ++row) {
        if (coder.bits.writeFailed) return EncodeStatus::WriteFailed;
        // Every slice starts on a byte boundary, with DC predicted from 0.
        PadToByte(coder.bits);
        WriteBits(coder.bits, kFirstSliceStartCode + std::uint32_t(row), 32);
        // Half the quantiser goes into the header, so 16 is written as 8; five bits hold at most
        // 31.
        WriteBits(coder.bits, std::uint32_t(quantiser >> 1), 5);  // quantiser scale
        WriteBits(coder.bits, 0, 1);                              // no extra slice information
        coder.DcPredictors = {0, 0, 0};
        for (int column = 0; column < width / 16; ++column, ++macroblock) {
            WriteBits(coder.bits, 1, 1);  // address increment 1
            WriteBits(coder.bits, 1, 1);  // macroblock type intra
            for (int k = 0; k < kBlocksPerMacroblock; ++k) {
                CoefficientBlock& block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
                QuantizeIntraBlock(block, quantiser);
                // Blocks 0 to 3 share component 0, block 4 is component 1 and block 5 component 2,
                // matching the three DC predictors.
                CodeIntraBlock(coder, block, k < 4 ? 0 : k - 3);
            }
        }
    }
    WriteStreamEnd(coder.bits);
    FlushOutput(coder.bits);
    // Asked again because the loop looks only before each slice and would miss a failure in the
    // last slice, the end or the flush.
    return coder.bits.writeFailed ? EncodeStatus::WriteFailed : EncodeStatus::Ok;
}

}  // namespace ruvelo
