#include "conversion/kept_bands.h"

#include <algorithm>
#include <cassert>

namespace ruvelo {

KeptBands::KeptBands(BandSource& source, int width, int height)
    : source_(source), kept_{width, height, std::vector<std::uint8_t>(3 * std::size_t(width) * std::size_t(height))} {}

const std::uint8_t* KeptBands::Band(int band, std::uint8_t*) {
    // Released after the rows are stored, so a thread that sees the count sees the rows.
    if (band < bandsRead_.load(std::memory_order_acquire)) return Rows(band);
    std::lock_guard lock(reading_);
    const int read = bandsRead_.load(std::memory_order_relaxed);
    if (band < read) return Rows(band);
    // Every encode asks in order, so none can be more than one band ahead of the source.
    assert(band == read);
    if (failed_) return nullptr;
    std::uint8_t* into = Rows(band);
    const std::uint8_t* rows = source_.Band(band, into);
    if (rows == nullptr) {
        failed_ = true;
        return nullptr;
    }
    if (rows != into) std::copy_n(rows, 16 * 3 * std::size_t(kept_.width), into);
    bandsRead_.store(read + 1, std::memory_order_release);
    return into;
}

}  // namespace ruvelo
