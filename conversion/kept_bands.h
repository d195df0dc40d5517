// Kept bands: a picture read once from its source and kept whole, for several encodes of it at once.
#pragma once

#include <atomic>
#include <mutex>

#include "encoder/band_source.h"
#include "encoder/bgr_pixels.h"

namespace ruvelo {

// The first encode to ask for a band reads it from the source into the
// kept picture; the others, and any later encode, get it from there. So a
// picture is decoded once however many quantisers are tried, and the
// statistics compare with exactly what was encoded. Band is safe to call
// from several encodes at once, each asking for its bands in order.
class KeptBands final : public BandSource {
public:
    // Allocates the whole picture (throws std::bad_alloc).
    KeptBands(BandSource& source, int width, int height);

    const std::uint8_t* Band(int band, std::uint8_t* scratch) override;

    // Whole once an encode has read every band.
    const BgrPixels& Kept() const { return kept_; }

private:
    std::uint8_t* Rows(int band) { return kept_.pixels.data() + 16 * 3 * std::size_t(kept_.width) * std::size_t(band); }

    BandSource& source_;
    BgrPixels kept_;
    std::mutex reading_;            // held while the source reads a band
    std::atomic<int> bandsRead_{0};  // bands below this are in kept_, for any thread
    bool failed_ = false;           // the source could not give band bandsRead_
};

}  // namespace ruvelo
