// GIF writer: one frame of palette indices under a 256-colour global table, in uncompressed LZW codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruvelo {

struct GifColour {
    std::uint8_t r, g, b;
};

// A written GIF and where its parts lie, for cutting it short.
struct GifFile {
    std::vector<std::uint8_t> bytes;
    std::size_t colourTable = 0;     // first byte of the global colour table
    std::size_t colourTableEnd = 0;  // just past it
    std::size_t imageData = 0;       // first byte of the frame's LZW sub-blocks
    std::size_t imageDataEnd = 0;    // just past their closing empty sub-block
};

// A GIF87a of one frame covering the screen, not interlaced. `palette` fills
// the global table from entry 0 and the rest is black; `indices` holds a
// palette index per pixel, rows top to bottom. Every pixel is its own 9-bit
// code, so the file is larger than the pixels but needs no compressor.
// Preconditions: 1 <= width, height <= 65535; 1 <= palette.size() <= 256;
// indices.size() == width * height; every index < palette.size().
GifFile WriteGif(int width, int height, std::span<const GifColour> palette, std::span<const std::uint8_t> indices);

}  // namespace ruvelo
