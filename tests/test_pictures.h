// Test pictures: solid, noisy and patterned BGR pictures, the mid-grey stream, and start-code scanning of streams.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "encoder/bgr_pixels.h"

namespace ruvelo::testing {

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;  // blue, green, red; rows top to bottom
};

// The stream of a mid-grey (128 in every channel) 16 x 16 picture at quantiser 6, full brightness:
// each block a DC difference of 0 and an end of block.
inline const std::vector<std::uint8_t> kMidGreyStream = {0x00, 0x00, 0x01, 0xB2, 0x00, 0x10, 0x00,
                                                         0x10, 0x00, 0x00, 0x01, 0x01, 0x1B, 0x94,
                                                         0xA5, 0x22, 0x20, 0x00, 0x00, 0x01, 0xB7};

inline Picture Solid(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (std::size_t i = 0; i < picture.pixels.size(); i += 3) {
        picture.pixels[i] = blue;
        picture.pixels[i + 1] = green;
        picture.pixels[i + 2] = red;
    }
    return picture;
}

// Uniform random bytes: the worst case for the coder (escapes, long codes).
inline Picture Noise(int width, int height, unsigned seed) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    std::mt19937 random(seed);
    for (std::uint8_t& byte : picture.pixels) byte = std::uint8_t(random());
    return picture;
}

// Smooth colour ramps with a sharp red "F" on blue in the top-left: no
// symmetry, so flipped rows, mirrored columns or swapped channels change
// the stream.
inline Picture Scene(int width, int height) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            p[0] = std::uint8_t(255 * x / width);
            p[1] = std::uint8_t(255 * y / height);
            p[2] = std::uint8_t((x * y) % 256);
            const bool inBox = x < 24 && y < 32;
            const bool inF = inBox && x >= 4 && (x < 9 || (y >= 4 && y < 8) || (y >= 14 && y < 18 && x < 16));
            if (inBox) {
                p[0] = inF ? 0 : 255;
                p[1] = 0;
                p[2] = inF ? 255 : 0;
            }
        }
    }
    return picture;
}

// The picture's rows as the encoder's band source reads them.
inline EncoderRows RowsOf(const Picture& picture) {
    return {picture.width, picture.height, picture.pixels.data(), 3 * std::ptrdiff_t(picture.width)};
}

// Offsets of every 00 00 01 xx start code.
inline std::vector<std::size_t> StartCodeOffsets(const std::vector<std::uint8_t>& stream) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) offsets.push_back(i);
    }
    return offsets;
}

}  // namespace ruvelo::testing
