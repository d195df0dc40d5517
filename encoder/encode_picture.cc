#include "encode_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "colour_convert.h"
#include "dct.h"
#include "quantiser.h"

namespace ruvelo {
namespace {

CoefficientBlock& BlockAt(CoefficientStore& store, std::size_t macroblock, int k) {
    return store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
}

void StartSlice(BlockCoder& coder, int row, int quantiser) {
    PadToByte(coder.bits);
    WriteBits(coder.bits, kFirstSliceStartCode + static_cast<std::uint32_t>(row), 32);
    WriteBits(coder.bits, static_cast<std::uint32_t>(quantiser >> 1), 5);
    WriteBits(coder.bits, 0, 1);  // extra slice bit
    coder.DcPredictors = {0, 0, 0};
}

void WriteHeader(BitWriter& bits, int width, int height, const Palette* palette) {
    WriteBits(bits, kUserDataStartCode, 32);
    WriteBits(bits, static_cast<std::uint32_t>(width), 16);
    WriteBits(bits, static_cast<std::uint32_t>(height), 16);
    if (palette == nullptr) return;
    WriteBits(bits, kUserDataStartCode, 32);
    for (std::uint32_t word : *palette) WriteBits(bits, word, 32);
}

}  // namespace

void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(stride) + std::size_t(c);
            block[8 * r + c] = static_cast<std::int16_t>(int(current[at]) - int(reference[at]));
        }
    }
}

void TransformPicture(const PlaneSet& reference, const PlaneSet& current, CoefficientStore& store,
                      int width, int height) {
    std::size_t macroblock = 0;
    for (int y = 0; y < height; y += 16) {
        for (int x = 0; x < width; x += 16, ++macroblock) {
            for (int k = 0; k < 6; ++k) {
                const std::uint8_t* referencePlane;
                const std::uint8_t* currentPlane;
                std::size_t offset;
                int stride;
                if (k < 4) {
                    referencePlane = reference.Y();
                    currentPlane = current.Y();
                    offset = std::size_t(y + 8 * (k / 2)) * std::size_t(width) + std::size_t(x + 8 * (k % 2));
                    stride = width;
                } else {
                    referencePlane = k == 4 ? reference.Cb() : reference.Cr();
                    currentPlane = k == 4 ? current.Cb() : current.Cr();
                    offset = std::size_t(y / 2) * std::size_t(width / 2) + std::size_t(x / 2);
                    stride = width / 2;
                }
                CoefficientBlock& block = BlockAt(store, macroblock, k);
                ExtractBlockDifference(referencePlane + offset, currentPlane + offset, stride, block);
                ForwardDct(block);
            }
        }
    }
}

EncodeStatus EncodePicture(BlockCoder& coder, int width, int height, const std::uint8_t* picture,
                           float divisor, const Palette* palette, int quantiser) {
    if (!IsEncodableSize(width, height)) return EncodeStatus::UnsupportedSize;
    ResetOutput(coder.bits);
    DctMatrix();  // built once per process; the first encode pays for it

    const int macroblocksPerRow = width / 16;
    const int macroblockRows = height / 16;
    try {
        PlaneSet current(width, height);
        PlaneSet reference(width, height);
        CoefficientStore coefficientStore(std::size_t(macroblocksPerRow) * std::size_t(macroblockRows) *
                                          kBlocksPerMacroblock);

        ConvertToYCbCr420(current.Y(), current.Cb(), current.Cr(), picture, width, height, divisor);
        std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
        TransformPicture(reference, current, coefficientStore, width, height);

        WriteHeader(coder.bits, width, height, palette);
        std::size_t macroblock = 0;
        for (int row = 0; row < macroblockRows; ++row) {
            // A full disk is noticed at the next slice rather than after the whole picture.
            if (coder.bits.writeFailed) return EncodeStatus::WriteFailed;
            StartSlice(coder, row, quantiser);
            for (int column = 0; column < macroblocksPerRow; ++column, ++macroblock) {
                for (int k = 0; k < 6; ++k) QuantizeIntraBlock(BlockAt(coefficientStore, macroblock, k), quantiser);
                WriteBits(coder.bits, 1, 1);  // address increment 1
                WriteBits(coder.bits, 1, 1);  // macroblock type intra
                for (int k = 0; k < 6; ++k) {
                    CodeIntraBlock(coder, BlockAt(coefficientStore, macroblock, k), k < 4 ? 0 : k - 3);
                }
            }
        }
        PadToByte(coder.bits);
        WriteBits(coder.bits, kSequenceEndCode, 32);
    } catch (const std::bad_alloc&) {
        ResetOutput(coder.bits);
        return EncodeStatus::OutOfMemory;
    }
    return coder.bits.writeFailed ? EncodeStatus::WriteFailed : EncodeStatus::Ok;
}

}  // namespace ruvelo
