// BMP writer: every header kind, depth, bit-field layout and colour table, the pixels as given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvelo {

using BmpBgr = std::array<std::uint8_t, 3>;  // blue, green, red

// What a BMP holds; WriteBmp lays it out as a writer would: the 14-byte file
// header, the info header of `infoSize` bytes (12 is OS/2 1.x's core header
// with 16-bit sides and 3-byte colours), bit-field masks after a 40-byte
// header when the compression needs them (3: three, 6: four), the colour
// table, then the pixels from the offset the file header gives.
struct BmpFile {
    std::uint32_t infoSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    int bits = 24;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha: in the header or after a 40-byte one
    std::vector<BmpBgr> palette{};
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint8_t> pixels{};  // as stored
};

std::vector<std::uint8_t> WriteBmp(const BmpFile& bmp);

// Where WriteBmp puts the colour table (the end of the headers and masks) and the pixels.
std::size_t BmpTableOffset(const BmpFile& bmp);
std::size_t BmpPixelOffset(const BmpFile& bmp);

// Rows packed as stored, bottom row first unless top-down, each padded to 32
// bits; `value(x, y)` (y from the top) is an index below 8 bits, else the
// pixel's bytes as a little-endian number (0xRRGGBB for 24 bits).
template <typename Value>
std::vector<std::uint8_t> PackBmpRows(int width, int height, int bits, bool topDown, Value value) {
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    std::vector<std::uint8_t> out(rowBytes * std::size_t(height), 0);
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        std::uint8_t* row = &out[rowBytes * std::size_t(r)];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = value(x, y);
            if (bits < 8) {
                const int shift = 8 - bits - (x * bits) % 8;
                row[x * bits / 8] |= std::uint8_t(v << shift);
            } else {
                for (int i = 0; i < bits / 8; ++i) row[x * bits / 8 + i] = std::uint8_t(v >> (8 * i));
            }
        }
    }
    return out;
}

}  // namespace ruvelo
