// Stored header: bits per pixel and sides as a GIF, BMP, JPEG or PNG file's own header declares them.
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

struct StoredSides {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The sides as stored, before any EXIF orientation: a BMP's (the sign of its
// height only says which row comes first), a GIF's logical screen (Qt
// decodes the first image onto the whole screen), a JPEG's first frame, a
// PNG's IHDR. Qt tells no size for headers it refuses, however large, so the
// loader reads them here. Same terms as StoredBitsPerPixel.
std::optional<StoredSides> StoredPictureSides(std::span<const std::uint8_t> file, std::string_view format);

}  // namespace ruvelo
