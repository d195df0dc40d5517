// Slice encoder: one row of macroblocks, from BGR pixels to the bytes of its byte-aligned slice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "colour_band.h"
#include "dct_kernels.h"
#include "quantiser_reciprocals.h"

namespace ruvelo {

// What every slice of one encode shares; read-only while slices are coded.
struct SliceSettings {
    SliceSettings(int pictureWidth, float divisor, int quantiserValue);

    int width;
    int quantiser;
    ColourScale scale;
    QuantiserReciprocals reciprocals;
    DctKernel dct;
};

// The most bytes the slice of a row of `macroblocks` macroblocks can take.
std::size_t MaxSliceBytes(int macroblocks);

// One thread's working rows: the 16 Y and 8 Cb and 8 Cr rows of a slice.
class SliceEncoder {
public:
    explicit SliceEncoder(int width);

    // Codes macroblock row `row` from its 16 rows of pixels, `band` (row i
    // at band + i * 3 * width), into `out`, which has room for
    // MaxSliceBytes: start code, quantiser scale, the macroblocks, then
    // zero bits to a byte boundary; the DC predictors start at 0. Returns
    // the number of bytes; `predictors` receives the DC predictors as
    // they are after the last block. Preconditions: settings.width is the
    // width this encoder was made for; row within 0..174.
    std::size_t Encode(const SliceSettings& settings, const std::uint8_t* band, int row, std::uint8_t* out,
                       std::array<std::int32_t, 3>& predictors);

private:
    std::vector<std::uint8_t> band_;  // Y (16 x width), then Cb and Cr (8 x width / 2 each)
};

}  // namespace ruvelo
