// Slice pipeline: pulls a picture's bands from its source, codes the slices on several threads and hands them over in row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "encoder/band_source.h"
#include "encoder/slice_encoder.h"

namespace ruvelo {

// Threads for `threads` requested (0: as the machine and the picture size
// suggest) and a picture of `rows` macroblock rows of `width` pixels.
int SliceThreads(int threads, int width, int rows);

class SlicePipeline {
public:
    // Allocates every buffer the coding needs, so that running out of
    // memory shows here, before any byte is written; throws std::bad_alloc.
    SlicePipeline(const SliceSettings& settings, int rows, int threads);

    enum class Result { Delivered, SourceFailed, DeliveryRefused };

    // Takes bands 0..rows-1 from `source` on the calling thread, codes
    // them (on the other threads while the next bands are read) and calls
    // `deliver` with each slice's bytes in row order, on the calling
    // thread. Stops at a band the source cannot give or when `deliver`
    // returns false, without coding further slices. The slices do not
    // depend on one another, so the bytes are those of coding them one
    // after another.
    Result Run(BandSource& source, const std::function<bool(const std::uint8_t*, std::size_t)>& deliver);


private:
    // A band being read, coded or waiting for its slice to be delivered.
    struct Slot {
        std::unique_ptr<std::uint8_t[]> scratch;  // the band, when the source does not hold it
        std::unique_ptr<std::uint8_t[]> slice;    // the coded slice
        const std::uint8_t* band = nullptr;
        std::size_t sliceBytes = 0;
    };

    using Deliver = std::function<bool(const std::uint8_t*, std::size_t)>;
    struct Shared;  // what the calling thread and the workers share during Run

    Result RunOnThisThread(BandSource& source, const Deliver& deliver);
    // The steps of a run on several threads.
    void CodeSlices(Shared& shared, SliceEncoder& encoder);
    bool StartWorker(Shared& shared);
    bool ReadBand(Shared& shared, BandSource& source, int row);
    bool DeliverUpTo(Shared& shared, const Deliver& deliver, int end, bool wait);
    void StopWorkers(Shared& shared);
    Slot& SlotOf(int row) { return slots_[std::size_t(row) % slots_.size()]; }

    const SliceSettings& settings_;
    int rows_;
    std::vector<SliceEncoder> encoders_;  // one per thread
    std::vector<Slot> slots_;
};

}  // namespace ruvelo
