// XQI format constants: start codes, the palette type and the picture sizes the format can hold.
#pragma once

#include <array>
#include <cstdint>

namespace ruvelo {

inline constexpr std::uint32_t kUserDataStartCode = 0x000001B2;  // size and palette markers
inline constexpr std::uint32_t kFirstSliceStartCode = 0x00000101;
inline constexpr std::uint32_t kSequenceEndCode = 0x000001B7;

// Sides are stored in 16 bits; slice start codes stop at 0x1AF, so at most
// 175 macroblock rows.
inline constexpr int kMaxXqiWidth = 65520;
inline constexpr int kMaxXqiHeight = 2800;

// No XQI stream is larger: 716,625 macroblocks of at most 1,339 bytes each
// (every coefficient a 28-bit escape) come to 960 MB. Only stuffing could
// make one longer.
inline constexpr std::uintmax_t kLargestXqiFile = std::uintmax_t{1} << 30;

// 16 words, written most significant byte first after the palette marker.
using Palette = std::array<std::uint32_t, 16>;

// A side brought up to the next multiple of 16 (unchanged when it is one).
constexpr std::int64_t RoundUpTo16(std::int64_t side) { return (side + 15) & ~std::int64_t{15}; }

// True for sides the encoder takes as they are: positive multiples of 16 within the format.
constexpr bool IsEncodableSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width % 16 == 0 && height % 16 == 0 && width <= kMaxXqiWidth &&
           height <= kMaxXqiHeight;
}

// True when a picture of this size, once rounded up, fits the format.
constexpr bool FitsXqiFormat(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && RoundUpTo16(width) <= kMaxXqiWidth &&
           RoundUpTo16(height) <= kMaxXqiHeight;
}

}  // namespace ruvelo
