// Picture encoding: red-green-blue pixels as the bytes of a PNG or a BMP file, for decode.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvelo::cli {

// `rgb`: width x height pixels of red, green, blue, rows top to bottom,
// stride 3 * width. Nothing when libpng fails (no memory).
std::optional<std::vector<std::uint8_t>> EncodePng(const std::uint8_t* rgb, int width, int height);

// An uncompressed 24-bit BMP with a 40-byte header, rows bottom up.
std::vector<std::uint8_t> EncodeBmp(const std::uint8_t* rgb, int width, int height);

}  // namespace ruvelo::cli
