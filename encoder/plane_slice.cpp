/*
 * Codes one macroblock row into several bitstreams in step. For each macroblock it extracts and
 * transforms six blocks once, then quantises and codes the result separately for each target. A
 * Coding holds what must stay apart between targets: the bit writer, the DC predictors and the
 * count of bytes already drained. Rolling targets are drained after each macroblock, so their
 * buffer need not hold the whole slice.
 */
#include "encoder/plane_slice.h"

#include <array>
#include <cassert>
#include <cstring>

#include "encoder/xqi_format.h"

namespace ruvelo {
namespace {

// One target's state for the length of a slice. The predictors start at zero here, so no DC
// prediction crosses from one row to the next.
struct Coding {
    WordWriter writer{nullptr};
    std::array<std::int32_t, 3> predictors{};
    std::size_t rolled = 0;  // bytes of the macroblocks already overwritten
};

// The whole bytes written since the last roll, copied to `copyTo` (when
// not null) after those before; the pending bits stay with the writer.
void Roll(Coding& coding, std::uint8_t* copyTo) {
    WordWriter& writer = coding.writer;
    const std::size_t bytes = std::size_t(writer.next - writer.begin);
    if (copyTo != nullptr) std::memcpy(copyTo + coding.rolled, writer.begin, bytes);
    coding.rolled += bytes;
    // Moving next back to begin lets the next macroblock reuse the buffer; rolled must already
    // include these bytes, since it is the next copy's offset.
    writer.next = writer.begin;
}

}  // namespace

void CodeSlice(const SlicePlanes& planes, int row, std::span<SliceTarget> targets) {
    assert(!targets.empty() && targets.size() <= kMostSliceTargets);
    assert(row >= 0 && row < kMaxXqiHeight / 16);  // a slice start code
    const SliceSettings& first = *targets.front().settings;
    // Extraction and DCT run once for all targets, hence one set of kernels, the first target's.
    const EncoderKernels& kernels = first.kernels;
    const std::size_t lumaStride = planes.lumaStride;
    const std::size_t chromaStride = lumaStride / 2;

    std::array<Coding, kMostSliceTargets> codings;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const SliceTarget& target = targets[t];
        assert(target.settings->width == first.width);
        Coding& coding = codings[t];
        coding.writer = WordWriter(target.out);
        PutBits(coding.writer, kFirstSliceStartCode + static_cast<std::uint32_t>(row), 32);
        // Scale, extra slice bit 0.
        PutBits(coding.writer, static_cast<std::uint32_t>(target.settings->quantiser >> 1) << 1, 6);
    }
    CoefficientBlock coefficients;
    CoefficientBlock levels;
    const std::size_t last = targets.size() - 1;
    for (int x = 0; x < first.width; x += 16) {
        for (std::size_t t = 0; t <= last; ++t) PutBits(codings[t].writer, 0b11, 2);  // address increment 1, intra
        for (int k = 0; k < 6; ++k) {
            if (k < 4) {
                // Luma blocks go left to right, then down: k = 3 starts 8 rows down and 8 pixels
                // right of the macroblock's corner.
                const std::size_t offset = std::size_t(8 * (k / 2)) * lumaStride + std::size_t(x + 8 * (k % 2));
                kernels.extractBlockDifference(planes.y + offset, lumaStride, coefficients);
            } else {
                kernels.extractBlockDifference((k == 4 ? planes.cb : planes.cr) + std::size_t(x / 2), chromaStride,
                                               coefficients);
            }
            kernels.forwardDct(coefficients);
            // k = 4 gives 1 and k = 5 gives 2, while the four luma blocks share predictor 0.
            const int component = k < 4 ? 0 : k - 3;
            // Quantising overwrites its block, so the target that works in place has to come last;
            // a single target needs no copy.
            for (std::size_t t = 0; t <= last; ++t) {
                // The last target quantises the coefficients themselves, the others a copy.
                CoefficientBlock& block = t == last ? coefficients : (levels = coefficients);
                const std::uint64_t nonZero = kernels.quantizeIntraBlock(block, targets[t].settings->reciprocals);
                Coding& coding = codings[t];
                FastCodeIntraBlock(coding.writer, block, nonZero, coding.predictors[std::size_t(component)], component);
            }
        }
        for (std::size_t t = 0; t <= last; ++t) {
            if (targets[t].rolling) Roll(codings[t], targets[t].copyTo);
        }
    }
    for (std::size_t t = 0; t <= last; ++t) {
        FinishBytes(codings[t].writer);
        // FinishBytes comes first so that the closing byte is drained too. After this Roll the
        // writer's distance is 0 and the size is rolled; without rolling, rolled is 0 and the
        // distance is the size.
        if (targets[t].rolling) Roll(codings[t], targets[t].copyTo);
        targets[t].bytes = codings[t].rolled + std::size_t(codings[t].writer.next - codings[t].writer.begin);
    }
}

}  // namespace ruvelo
