// Budget encode: the finest even quantiser whose XQI stream fits a number of bytes, candidates coded side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "encoder/band_source.h"
#include "encoder/xqi_format.h"
#include "io/xqi_file.h"
#include "conversion/kept_planes.h"

namespace ruvelo {

struct BudgetSettings {
    std::uint64_t maxBytes;
    float divisor;
    const Palette* palette;  // null: no palette block
    int threads;             // for the whole search
    const std::atomic<bool>* cancel = nullptr;  // once set, the search is abandoned at the next macroblock row
};

struct BudgetResult {
    // Ok; TooLarge when even quantiser 62 does not fit; else why the search
    // failed: SourceFailed, Cancelled or UnsupportedSize.
    XqiWriteResult::Status status = XqiWriteResult::Status::Ok;
    int quantiser = 0;                 // Ok: the finest that fits
    std::vector<std::uint8_t> stream;  // Ok: its whole stream
    std::uint64_t coarsestBytes = 0;   // TooLarge: the stream's size at quantiser 62
    int encodes = 0;                   // candidates tried, whole or until they passed the budget
};

// Reads the picture from `source` once, into `planes` (the picture's size;
// the caller keeps them, the encoder's input, for statistics), and tries
// the quantisers QuantiserSearch asks for, a round at a time: the
// candidates of a round are coded together, the first while the picture is
// read, each block's DCT shared among them, and only their sizes kept. A
// candidate is dropped once its stream passes the budget. The stream of the
// quantiser chosen is coded last, the bytes a plain encode at it writes.
BudgetResult EncodeWithinBudget(BandSource& source, KeptPlanes& planes, const BudgetSettings& settings);

// Threads to read a picture for the search with, of `threads` (0: the
// machine's). The planes of a 12-megapixel photo take 15 MiB; a scaler on
// more threads would take 3 MiB more for its bands in flight and read it
// no faster while the first round codes beside it.
int BudgetReadingThreads(int threads);

}  // namespace ruvelo
