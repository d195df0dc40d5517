// Scaler speed: camera-sized pictures scaled down to fit the format, from memory, on one thread and on all.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "picture/memory_picture_reader.h"
#include "picture/scaled_reader.h"

namespace {

using namespace ruvelo;

// Shading with noise, so no row is like another.
BgrPixels Photo(int width, int height) {
    BgrPixels pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    std::mt19937 random(3);
    for (std::size_t i = 0; i < pixels.pixels.size(); ++i) pixels.pixels[i] = std::uint8_t(i / 3 % 200 + random() % 50);
    return pixels;
}

// Arguments: source width, height, output width, height, threads (0: all).
// 3000 x 4000 reaches the filter as 2250 x 3000 after the JPEG's 6/8 DCT scaling.
void BM_ScaleDown(benchmark::State& state) {
    const BgrPixels source = Photo(int(state.range(0)), int(state.range(1)));
    const int width = int(state.range(2));
    const int height = int(state.range(3));
    std::vector<std::uint8_t> row(3 * std::size_t(width));
    for (auto _ : state) {
        ScaledReader scaled(std::make_unique<MemoryPictureReader>(source, 24), width, height, int(state.range(4)));
        for (int y = 0; y < height; ++y) benchmark::DoNotOptimize(scaled.ReadRow(row.data()));
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(source.width) * source.height);
}
BENCHMARK(BM_ScaleDown)
    ->Args({4000, 3000, 3733, 2800, 1})
    ->Args({4000, 3000, 3733, 2800, 0})
    ->Args({2250, 3000, 2100, 2800, 1})
    ->Args({3000, 4000, 2100, 2800, 1})
    ->Args({8000, 6000, 3733, 2800, 1})
    ->Args({8000, 6000, 3733, 2800, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
