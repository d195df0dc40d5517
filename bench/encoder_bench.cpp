// Encoder speed: the DCT per block (the definition and each fast kernel),
// colour conversion, quantising and coding per macroblock, and a whole
// picture of the format's largest height on one thread and on all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <thread>

#include "encoder/block_coder.h"
#include "encoder/colour_band.h"
#include "encoder/colour_convert.h"
#include "encoder/cpu_features.h"
#include "encoder/dct.h"
#include "encoder/dct_kernels.h"
#include "encoder/encode_picture.h"
#include "encoder/encoder_kernels.h"
#include "encoder/quantiser.h"
#include "encoder/quantiser_reciprocals.h"
#include "encoder/reference_encode.h"
#include "encoder/table_block_coder.h"

namespace {

using namespace ruvelo;

// Accepts and drops every byte, so the timings hold no output cost and no write ever fails.
class NullSink final : public ByteSink {
public:
    bool Write(const std::uint8_t*, std::size_t) override { return true; }
};

// Smooth shading, a few hard edges and mild sensor-like noise: closer to a
// photograph than either a flat gradient or pure noise.
std::vector<std::uint8_t> RealisticPicture(int width, int height) {
    std::vector<std::uint8_t> bgr(std::size_t(width) * std::size_t(height) * 3);
    // The fixed seed gives the same noise on every run, so timings are taken on the same picture.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Boxes of 300 x 200 pixels, one in three along each row and column; their borders are
            // the hard edges.
            const bool inBox = (x / 300 + y / 200) % 3 == 0;
            // In blue, green, red order: blue rises from left to right, green from top to bottom,
            // and red jumps between 90 and 210 at the box borders.
            const int base[3] = {40 + 150 * x / width, 60 + 120 * y / height, inBox ? 210 : 90};
            std::uint8_t* p = &bgr[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            // Noise is drawn for each channel separately. With these bases the sums stay between
            // 34 and 216, so the clamp only matters if the bases change.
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
    // A flat reference at the middle of the byte range, so the coefficients depend on the picture
    // alone.
    std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
    // A 320 x 240 picture has 20 x 15 macroblocks. The division drops a partial macroblock, so
    // both sides should be multiples of 16.
    CoefficientStore store(std::size_t(width / 16) * std::size_t(height / 16) * kBlocksPerMacroblock);
    TransformPicture(reference, current, store, width, height);
    return store;
}

// Holds 256 blocks of samples centred on zero; the fixed seed gives each kernel the same input.
std::vector<CoefficientBlock> RandomSampleBlocks() {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> sample(-128, 127);
    std::vector<CoefficientBlock> samples(256);
    for (CoefficientBlock& block : samples) {
        for (std::int16_t& value : block) value = std::int16_t(sample(random));
    }
    return samples;
}

void RunDct(benchmark::State& state, DctKernel kernel) {
    const std::vector<CoefficientBlock> samples = RandomSampleBlocks();
    std::size_t next = 0;
    for (auto _ : state) {
        // The kernel works in place, so each iteration takes a fresh copy; otherwise it would
        // transform its own earlier output. The copy is part of the measured time, equally for
        // each kernel.
        CoefficientBlock block = samples[next];
        next = (next + 1) % samples.size();
        kernel(block);
        // Makes the result count as used, so the compiler cannot drop the work.
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ForwardDct(benchmark::State& state) { RunDct(state, &ForwardDct); }
BENCHMARK(BM_ForwardDct);

#if defined(__x86_64__)
// SSE2 belongs to the x86-64 baseline, so this one needs no processor check.
void BM_ForwardDctSse2(benchmark::State& state) { RunDct(state, &FastForwardDctSse2); }
BENCHMARK(BM_ForwardDctSse2);

void BM_ForwardDctAvx2(benchmark::State& state) {
    // Tested before the kernel is called, because running an instruction the processor lacks would
    // end the whole program; this way only this benchmark is reported as skipped.
    if (!CpuRuns(InstructionSet::Avx2)) return state.SkipWithError("no AVX2 on this processor");
    RunDct(state, &FastForwardDctAvx2);
}
BENCHMARK(BM_ForwardDctAvx2);

void BM_ForwardDctAvx512(benchmark::State& state) {
    if (!CpuRuns(InstructionSet::Avx512)) return state.SkipWithError("no AVX-512 on this processor");
    RunDct(state, &FastForwardDctAvx512);
}
BENCHMARK(BM_ForwardDctAvx512);
#endif

// Colour conversion of a 4080 x 16 band, by the definition and by the band kernel.
void BM_ConvertColour(benchmark::State& state) {
    constexpr int kWidth = 4080;
    const std::vector<std::uint8_t> bgr = RealisticPicture(kWidth, 16);
    PlaneSet planes(kWidth, 16);
    // Argument 0 times the definition, 1 the band kernel.
    const bool fast = state.range(0) != 0;
    // Made before the loop, so the kernel's timing leaves out the cost of preparing the scale.
    const ColourScale scale = MakeColourScale(1.5f);
    const ColourKernel convert = FastestKernels().convertToYCbCr420;
    for (auto _ : state) {
        if (fast) {
            convert(planes.Y(), planes.Cb(), planes.Cr(), bgr.data(), 3 * kWidth, kWidth, 16, scale);
        } else {
            ConvertToYCbCr420(planes.Y(), planes.Cb(), planes.Cr(), bgr.data(), kWidth, 16, 1.5f);
        }
        benchmark::DoNotOptimize(planes.Bytes().data());
    }
    // Each iteration counts as 4080 * 16 / 1e6 = 0.06528 megapixels; the flag multiplies that by
    // the iterations and divides by the time.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * 16 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertColour)->ArgName("band")->Arg(0)->Arg(1);

void BM_QuantizeAndCodeMacroblock(benchmark::State& state) {
    const CoefficientStore store = TransformedPicture(320, 240);
    // A macroblock straddling an edge of the shaded boxes.
    const std::size_t macroblock = 12 * (320 / 16) + 18;
    NullSink sink;
    BlockCoder coder(sink);
    // Runs once before the loop, so the output carries on from one iteration to the next.
    ResetOutput(coder.bits);
    for (auto _ : state) {
        for (int k = 0; k < kBlocksPerMacroblock; ++k) {
            // Quantising changes the block in place, so it works on a copy and the store keeps the
            // original coefficients.
            CoefficientBlock block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
            QuantizeIntraBlock(block, kDefaultQuantiser);
            // Blocks 0 to 3 are component 0; block 4 gives 1 and block 5 gives 2.
            CodeIntraBlock(coder, block, k < 4 ? 0 : k - 3);
        }
    }
    benchmark::DoNotOptimize(coder.bits.bytesStored);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuantizeAndCodeMacroblock);

void BM_QuantizeAndCodeMacroblockFast(benchmark::State& state) {
    const CoefficientStore store = TransformedPicture(320, 240);
    // In row order, 12 * 20 + 18 = 258 covers x 288 to 303 and y 192 to 207, so the box borders at
    // x = 300 and y = 200 both cross it. Keep it equal to the macroblock in
    // BM_QuantizeAndCodeMacroblock, or the two timings no longer compare.
    const std::size_t macroblock = 12 * (320 / 16) + 18;
    const QuantiserReciprocals reciprocals = MakeQuantiserReciprocals(kDefaultQuantiser);
    // Room for six blocks of the greatest length, turned from bits to bytes, with 16 bytes to
    // spare.
    std::vector<std::uint8_t> out(std::size_t(kMaxBlockBits) * 6 / 8 + 16);
    std::int32_t predictors[3] = {};
    const QuantiserKernel quantize = FastestKernels().quantizeIntraBlock;
    for (auto _ : state) {
        // Starting again at the front of the buffer each time lets space for one macroblock serve
        // any number of iterations.
        WordWriter writer(out.data());
        for (int k = 0; k < kBlocksPerMacroblock; ++k) {
            CoefficientBlock block = store[macroblock * kBlocksPerMacroblock + std::size_t(k)];
            // The quantiser's result goes straight to the coder with the block, so the two calls
            // must stay paired and in this order.
            const std::uint64_t nonZero = quantize(block, reciprocals);
            const int component = k < 4 ? 0 : k - 3;
            FastCodeIntraBlock(writer, block, nonZero, predictors[component], component);
        }
        benchmark::DoNotOptimize(FinishBytes(writer));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuantizeAndCodeMacroblockFast);

// Encodes a `width` x `height` picture on `threads` (0: as the encoder chooses) each iteration.
void EncodeEachIteration(benchmark::State& state, int width, int height, int threads) {
    // Built before the loop, so making the picture is not timed.
    const std::vector<std::uint8_t> bgr = RealisticPicture(width, height);
    NullSink sink;
    BitWriter bits(sink);
    for (auto _ : state) {
        // A new source for each iteration, so every encode starts from one that nothing has read
        // yet.
        MemoryBands bands(EncoderRows{width, height, bgr.data(), 3 * width});
        const EncodeStatus status =
            EncodePictureBands(bits, width, height, bands, 1.5f, nullptr, kDefaultQuantiser, threads);
        // Inside the loop, so the time covers the flush as well.
        FlushOutput(bits);
        if (status != EncodeStatus::Ok) state.SkipWithError("encode failed");
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: threads, 0 for as many as the encoder chooses.
void BM_EncodePicture(benchmark::State& state) { EncodeEachIteration(state, 4080, 2800, int(state.range(0))); }
// Wall time is needed here: by default the library counts the main thread's processor time, which
// would leave out work done on other threads and overstate the rate.
BENCHMARK(BM_EncodePicture)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: a square picture's side and the threads. Where two threads
// first beat one tells how many pixels a thread must have to pay for itself.
void BM_EncodeSmallPicture(benchmark::State& state) {
    EncodeEachIteration(state, int(state.range(0)), int(state.range(0)), int(state.range(1)));
}
// Seven sides by three thread counts make 21 runs; each side is a multiple of 16, so no macroblock
// is partial.
BENCHMARK(BM_EncodeSmallPicture)
    ->ArgNames({"side", "threads"})
    ->ArgsProduct({{128, 256, 384, 512, 640, 768, 1024}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
