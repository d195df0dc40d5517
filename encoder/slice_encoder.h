// Slice encoder: one row of macroblocks, from BGR pixels to the bytes of its byte-aligned slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/colour_band.h"
#include "encoder/encoder_kernels.h"
#include "encoder/quantiser_reciprocals.h"

namespace ruvelo {

// What every slice of one encode shares; read-only while slices are coded.
struct SliceSettings {
    SliceSettings(int pictureWidth, float divisor, int quantiserValue,
                  const EncoderKernels& kernelsToUse = FastestKernels());

    int width;
    int quantiser;
    ColourScale scale;
    QuantiserReciprocals reciprocals;
    EncoderKernels kernels;
};

// The room Encode needs for the slice of a row of `macroblocks`
// macroblocks: the most bytes it can take, and the writer's slack.
std::size_t SliceBufferBytes(int macroblocks);

// One thread's working rows: the 16 Y and 8 Cb and 8 Cr rows of a slice.
class SliceEncoder {
public:
    explicit SliceEncoder(int width);

    // Codes macroblock row `row` from its 16 rows of pixels, `band` (row i
    // at band + i * 3 * width), into `out`, which has room for
    // SliceBufferBytes: start code, quantiser scale, the macroblocks, then
    // zero bits to a byte boundary. The DC predictors start at 0, so the
    // slice depends on its band alone. Returns the number of bytes.
    // Preconditions: settings.width is the width this encoder was made for;
    // row within 0..174.
    std::size_t Encode(const SliceSettings& settings, const std::uint8_t* band, int row, std::uint8_t* out);

private:
    std::vector<std::uint8_t> band_;  // Y (16 x width), then Cb and Cr (8 x width / 2 each)
};

}  // namespace ruvelo
