// Stored depth: bits per pixel as a GIF, BMP, JPEG or PNG file's own header declares them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ruvelo {

// The decoded image's depth says what Qt made of the file, not what the file
// holds (Qt widens a 24-bit BMP to 32 bits, for one), so the header is read.
// `format` is the name Qt's reader detected: "gif", "bmp", "jpeg" or "png".
// Nothing in `file` is trusted; no value when the header is cut short,
// inconsistent or of another format.
std::optional<int> StoredBitsPerPixel(std::span<const std::uint8_t> file, std::string_view format);

}  // namespace ruvelo
