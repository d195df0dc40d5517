// Colour shuffles: the byte shuffles taking one channel out of 16 blue-green-red pixels, for the vector kernels.
#pragma once

#include <cstdint>

namespace ruvelo {

// bytes[channel][part]: the shuffle (pshufb) taking channel `channel` of 16
// BGR pixels out of the `part`-th 16 of their 48 bytes; 0x80 clears a byte.
struct ColourShuffles {
    alignas(16) std::uint8_t bytes[3][3][16];
};

constexpr ColourShuffles MakeColourShuffles() {
    ColourShuffles masks{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int part = 0; part < 3; ++part) {
            for (int i = 0; i < 16; ++i) {
                const int at = 3 * i + channel - 16 * part;
                masks.bytes[channel][part][i] = at >= 0 && at < 16 ? std::uint8_t(at) : 0x80;
            }
        }
    }
    return masks;
}

inline constexpr ColourShuffles kColourShuffles = MakeColourShuffles();

}  // namespace ruvelo
