// Colour weights: full-range BT.601 Y from a pixel and Cb, Cr from a 2x2 block, in whole 1/256ths.
#pragma once

#include <cstdint>

namespace ruvelo {

// Y = (77 R + 150 G + 29 B + 128) >> 8. The weights add up to 256, so Y
// lies in 0..255, rounded half up.
inline constexpr int kLumaRed = 77;
inline constexpr int kLumaGreen = 150;
inline constexpr int kLumaBlue = 29;
inline constexpr int kLumaRounding = 128;
inline constexpr int kLumaShift = 8;

// Cb = ((128 B - 85 G - 43 R + 511) >> 10) + 128 and
// Cr = ((128 R - 107 G - 21 B + 511) >> 10) + 128 for the sums of each
// channel over a 2x2 block (0..1020 each): >> 10 divides by 256 and by the
// four samples. Each row of weights adds up to 0, so the weighted sums stay
// within +-130,560; >> of a negative int floors, so the bias of 511 rounds
// an exact half step down on both sides of zero, and Cb, Cr lie in 0..255.
inline constexpr int kCbBlue = 128;
inline constexpr int kCbGreen = -85;
inline constexpr int kCbRed = -43;
inline constexpr int kCrRed = 128;
inline constexpr int kCrGreen = -107;
inline constexpr int kCrBlue = -21;
inline constexpr int kChromaRounding = 511;
inline constexpr int kChromaShift = 10;
inline constexpr int kChromaOffset = 128;

static_assert(kLumaRed + kLumaGreen + kLumaBlue == 1 << kLumaShift, "Y would leave 0..255");
static_assert(kCbBlue + kCbGreen + kCbRed == 0 && kCrRed + kCrGreen + kCrBlue == 0, "grey would not give 128");

constexpr std::uint8_t Luma(int red, int green, int blue) {
    return static_cast<std::uint8_t>((kLumaRed * red + kLumaGreen * green + kLumaBlue * blue + kLumaRounding) >>
                                     kLumaShift);
}

constexpr std::uint8_t BlockCb(int sumBlue, int sumGreen, int sumRed) {
    return static_cast<std::uint8_t>(
        ((kCbBlue * sumBlue + kCbGreen * sumGreen + kCbRed * sumRed + kChromaRounding) >> kChromaShift) +
        kChromaOffset);
}

constexpr std::uint8_t BlockCr(int sumRed, int sumGreen, int sumBlue) {
    return static_cast<std::uint8_t>(
        ((kCrRed * sumRed + kCrGreen * sumGreen + kCrBlue * sumBlue + kChromaRounding) >> kChromaShift) +
        kChromaOffset);
}

}  // namespace ruvelo
