// Kept planes: a picture read once from its source and kept as the encoder's YCbCr 4:2:0 planes, for several encodes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "encoder/band_source.h"
#include "encoder/plane_slice.h"
#include "workers/sync.h"

namespace ruvelo {

// Each band is converted to YCbCr as it is read, exactly as the encoder
// converts it: half the memory of the pixels, and no candidate converts it
// again. Read runs on one thread while others wait for the rows they code
// with WaitForRow.
class KeptPlanes {
public:
    // Room for the planes of a picture of this size (sides multiples of 16),
    // left unwritten until Read: the memory is taken as the rows come.
    // Throws std::bad_alloc.
    KeptPlanes(int width, int height);

    // Reads bands 0, 1, ... from `source` into the planes, scaling the
    // channels by `divisor`; false, and no further band, once the source
    // cannot give one.
    bool Read(BandSource& source, float divisor);

    // Waits until macroblock row `row` is in the planes; false when the
    // source failed before it.
    bool WaitForRow(int row);

    SlicePlanes Row(int row) const;
    int Rows() const { return height_ / 16; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The whole planes, once Read has read every band: Y (width x height),
    // then Cb and Cr (a quarter of that each).
    std::span<const std::uint8_t> Y() const { return {bytes_.get(), LumaSize()}; }
    std::span<const std::uint8_t> Cb() const { return {bytes_.get() + LumaSize(), LumaSize() / 4}; }
    std::span<const std::uint8_t> Cr() const { return {bytes_.get() + LumaSize() * 5 / 4, LumaSize() / 4}; }

private:
    std::size_t LumaSize() const { return std::size_t(width_) * std::size_t(height_); }
    // Where macroblock row `row` starts in the Y plane; a quarter of it in Cb and Cr.
    std::size_t LumaOffset(int row) const { return 16 * std::size_t(width_) * std::size_t(row); }

    int width_;
    int height_;
    std::unique_ptr<std::uint8_t[]> bytes_;  // Y, Cb, Cr
    std::vector<std::uint8_t> band_;         // the source's scratch
    Mutex mutex_;
    ConditionVariable rowRead_;
    int rowsRead_ = 0;     // under mutex_
    bool failed_ = false;  // under mutex_: the source could not give row rowsRead_
};

}  // namespace ruvelo
