// Encoder speed: the DCT per block, quantising and coding per macroblock,
// and a whole picture of the format's largest height.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/dct.h"
#include "encoder/encode_picture.h"
#include "encoder/quantiser.h"

namespace {

using namespace ruvelo;

class NullSink final : public ByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

// Smooth shading, a few hard edges and mild sensor-like noise: closer to a
// photograph than either a flat gradient or pure noise.
std::vector<std::uint8_t> RealisticPicture(int width, int height) {
    std::vector<std::uint8_t> bgr(std::size_t(width) * std::size_t(height) * 3);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inBox = (x / 300 + y / 200) % 3 == 0;
            const int base[3] = {40 + 150 * x / width, 60 + 120 * y / height, inBox ? 210 : 90};
            std::uint8_t* p = &bgr[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::clamp(base[c] + noise(random), 0, 255));
        }
    }
    return bgr;
}

// The DCT coefficients of the picture's macroblocks, six blocks each.
CoefficientStore TransformedPicture(int width, int height) {
    const std::vector<std::uint8_t> bgr = RealisticPicture(width, height);
    PlaneSet current(width, height);
    PlaneSet reference(width, height);
    ConvertToYCbCr420(current.Y(), current.Cb(), current.Cr(), bgr.data(), width, height, 1.0f);
    std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
    CoefficientStore store(std::size_t(width / 16) * std::size_t(height / 16) * kBlocksPerMacroblock);
    TransformPicture(reference, current, store, width, height);
    return store;
}

void BM_ForwardDct(benchmark::State& state) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> sample(-128, 127);
    std::vector<CoefficientBlock> samples(256);
    for (CoefficientBlock& block : samples) {
        for (std::int16_t& value : block) value = std::int16_t(sample(random));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        CoefficientBlock block = samples[next];
        next = (next + 1) % samples.size();
        ForwardDct(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardDct);

void BM_QuantizeAndCodeMacroblock(benchmark::State& state) {
    const CoefficientStore store = TransformedPicture(320, 240);
    // A macroblock straddling an edge of the shaded boxes.
    const std::size_t macroblock = 12 * (320 / 16) + 18;
    NullSink sink;
    BlockCoder coder(sink);
    ResetOutput(coder.bits);
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerMacroblock; ++k) {
            CoefficientBlock block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
            QuantizeIntraBlock(block, kDefaultQuantiser);
            CodeIntraBlock(coder, block, k < 4 ? 0 : k - 3);
        }
    }
    benchmark::DoNotOptimize(coder.bits.bytesStored);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuantizeAndCodeMacroblock);

void BM_EncodePicture(benchmark::State& state) {
    constexpr int kWidth = 4080;
    constexpr int kHeight = 2800;
    const std::vector<std::uint8_t> bgr = RealisticPicture(kWidth, kHeight);
    NullSink sink;
    BlockCoder coder(sink);
    for (auto _ : state) {
        const EncodeStatus status =
            EncodePicture(coder, kWidth, kHeight, bgr.data(), 1.5f, nullptr, kDefaultQuantiser);
        FlushOutput(coder.bits);
        if (status != EncodeStatus::Ok) state.SkipWithError("encode failed");
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncodePicture)->Unit(benchmark::kMillisecond);

}  // namespace
