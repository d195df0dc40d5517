/*
 * Encodes a BGR picture into the coder's bit writer. The entry taking a buffer wraps it as a band
 * source and hands over to the banded one, which writes the header, appends each slice the
 * pipeline delivers and closes with the end code. TransformPicture is a separate path: it fills a
 * coefficient store with the DCT of the difference between two plane sets.
 */
#include "encode_picture.h"

#include <memory>
#include <new>

#include "dct.h"
#include "slice_pipeline.h"

namespace ruvelo {
namespace {

// The blocks of a macroblock lie side by side, with no bounds check: the store must already hold
// every macroblock.
CoefficientBlock& BlockAt(CoefficientStore& store, std::size_t macroblock, int k) {
    return store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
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

// Subtracts in int, current minus reference, so negative results survive. Against a reference of
// 128 throughout, a sample of 200 gives 72, the level shift ForwardDct expects.
void ExtractBlockDifference(const std::uint8_t* reference, const std::uint8_t* current, int stride,
                            CoefficientBlock& block) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(stride) + std::size_t(c);
            block[8 * r + c] = static_cast<std::int16_t>(int(current[at]) - int(reference[at]));
        }
    }
}

// Both sides must be multiples of 16, as whole macroblocks are read, in raster order.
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
                    // Luma blocks run left to right, then down: for the macroblock at x = 16, y =
                    // 0, block 3 starts at row 8, column 24.
                    offset = std::size_t(y + 8 * (k / 2)) * std::size_t(width) + std::size_t(x + 8 * (k % 2));
                    stride = width;
                } else {
                    referencePlane = k == 4 ? reference.Cb() : reference.Cr();
                    currentPlane = k == 4 ? current.Cb() : current.Cr();
                    // Chroma planes have half the width and height, so one 8x8 block covers the
                    // whole macroblock.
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
                           float divisor, const Palette* palette, int quantiser, int threads) {
    MemoryBands bands(EncoderRows{width, height, picture, 3 * std::ptrdiff_t(width)});
    return EncodePictureBands(coder, width, height, bands, divisor, palette, quantiser, threads);
}

EncodeStatus EncodePictureBands(BlockCoder& coder, int width, int height, BandSource& source, float divisor,
                                const Palette* palette, int quantiser, int threads) {
    if (!IsEncodableSize(width, height)) return EncodeStatus::UnsupportedSize;
    ResetOutput(coder.bits);

    // The pipeline is built on *settings, so settings is declared first and destroyed last.
    std::unique_ptr<SliceSettings> settings;
    std::unique_ptr<SlicePipeline> pipeline;
    try {
        // Allocating before the header is written means OutOfMemory leaves no partial stream.
        settings = std::make_unique<SliceSettings>(width, divisor, quantiser);
        pipeline = std::make_unique<SlicePipeline>(*settings, height / 16, threads);
    } catch (const std::bad_alloc&) {
        return EncodeStatus::OutOfMemory;
    }

    WriteHeader(coder.bits, width, height, palette);
    // Slices end on a byte boundary, so their bytes follow one another as
    // coding them into this writer would have placed them.
    const SlicePipeline::Result run = pipeline->Run(source, [&](const std::uint8_t* bytes, std::size_t count) {
        // A full disk is noticed at the next slice rather than after the whole picture.
        if (coder.bits.writeFailed) return false;
        WriteBytes(coder.bits, bytes, count);
        return true;
    });
    // On both failures the header and any slices already delivered stay in the writer, and the
    // coder's predictors are left unchanged.
    if (run == SlicePipeline::Result::SourceFailed) return EncodeStatus::SourceFailed;
    if (run == SlicePipeline::Result::DeliveryRefused) return EncodeStatus::WriteFailed;
    coder.DcPredictors = pipeline->LastPredictors();
    PadToByte(coder.bits);
    WriteBits(coder.bits, kSequenceEndCode, 32);
    // Checked once more because the last slice or the end code may have failed after the
    // callback's final look at the flag.
    return coder.bits.writeFailed ? EncodeStatus::WriteFailed : EncodeStatus::Ok;
}

}  // namespace ruvelo
