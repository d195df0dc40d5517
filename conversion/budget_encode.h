// Budget encode: the finest even quantiser whose XQI stream fits a number of bytes, candidates encoded side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "encoder/xqi_format.h"
#include "io/xqi_file.h"
#include "conversion/kept_bands.h"

namespace ruvelo {

struct BudgetSettings {
    std::uint64_t maxBytes;
    float divisor;
    const Palette* palette;  // null: no palette block
    int threads;             // for the whole search, shared among the candidates encoded at once
    const std::atomic<bool>* cancel = nullptr;  // once set, the search is abandoned at the next output write
};

struct BudgetResult {
    // Ok; TooLarge when even quantiser 62 does not fit; else why the search
    // failed, as the failed encode said it.
    XqiWriteResult::Status status = XqiWriteResult::Status::Ok;
    int quantiser = 0;                 // Ok: the finest that fits
    std::vector<std::uint8_t> stream;  // Ok: its whole stream
    std::uint64_t coarsestBytes = 0;   // TooLarge: the stream's size at quantiser 62
    int encodes = 0;                   // candidates encoded, whole or until they passed the budget
};

// Encodes the picture at the quantisers QuantiserSearch asks for, a round at
// a time, several at once, all from `picture`, so it is read from its
// source once, while the first round encodes it. A candidate is abandoned
// as soon as its stream passes the budget, and only the finest stream that
// fits is kept.
BudgetResult EncodeWithinBudget(KeptBands& picture, const BudgetSettings& settings);

}  // namespace ruvelo
