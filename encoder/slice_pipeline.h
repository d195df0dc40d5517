// Slice pipeline: codes a picture's slices on several threads and hands them over in row order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "slice_encoder.h"

namespace ruvelo {

// Threads for `threads` requested (0: as the machine and the picture size
// suggest) and a picture of `rows` macroblock rows of `width` pixels.
int SliceThreads(int threads, int width, int rows);

class SlicePipeline {
public:
    // Allocates every buffer the coding needs, so that running out of
    // memory shows here, before any byte is written; throws std::bad_alloc.
    SlicePipeline(const SliceSettings& settings, int rows, int threads);

    // Codes rows 0..rows-1 of the picture whose top row is at `top` (row i
    // at top + i * stride) and calls `deliver` with each
    // slice's bytes in row order, on the calling thread. Stops when
    // `deliver` returns false, without coding further slices; returns
    // whether every slice was delivered. The slices do not depend on one
    // another, so the bytes are those of coding them one after another.
    bool Run(const std::uint8_t* top, std::ptrdiff_t stride,
             const std::function<bool(const std::uint8_t*, std::size_t)>& deliver);

    // The DC predictors after the last block of the last slice.
    std::array<std::int32_t, 3> LastPredictors() const { return lastPredictors_; }

private:
    bool RunOnThisThread(const std::uint8_t* top, std::ptrdiff_t stride,
                         const std::function<bool(const std::uint8_t*, std::size_t)>& deliver);
    std::uint8_t* Slot(int row) { return slots_[std::size_t(row) % slots_.size()].get(); }

    const SliceSettings& settings_;
    int rows_;
    std::vector<SliceEncoder> encoders_;                  // one per thread
    std::vector<std::unique_ptr<std::uint8_t[]>> slots_;  // slices coded and not yet delivered
    std::array<std::int32_t, 3> lastPredictors_{};
};

}  // namespace ruvelo
