#include "cli/picture_encoding.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <new>

namespace ruvelo::cli {
namespace {

// No exception may cross libpng's frames: running out of memory becomes libpng's own error.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool full = false;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    if (full) png_error(png, "Not enough memory");
}

void Flush(png_structp) {}

// libpng's own handlers print to the standard error stream; a failure here is
// reported by the caller, against the output's name.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// libpng reports failures by longjmp; nothing with a destructor lives in
// this frame, so the jump skips no clean-up.
bool WritePng(png_structp png, png_infop info, const std::uint8_t* rgb, int width, int height,
              std::vector<std::uint8_t>* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, Append, Flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb + 3 * std::size_t(width) * std::size_t(y));
    }
    png_write_end(png, info);
    return true;
}

void Le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodePng(const std::uint8_t* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> out;
    const bool written = info != nullptr && WritePng(png, info, rgb, width, height, &out);
    png_destroy_write_struct(&png, &info);
    if (!written) return std::nullopt;
    return out;
}

std::vector<std::uint8_t> EncodeBmp(const std::uint8_t* rgb, int width, int height) {
    const std::size_t rowBytes = (3 * std::size_t(width) + 3) & ~std::size_t{3};
    const std::uint32_t dataBytes = std::uint32_t(rowBytes * std::size_t(height));
    constexpr std::uint32_t kHeaders = 14 + 40;
    std::vector<std::uint8_t> out{'B', 'M'};
    out.reserve(kHeaders + dataBytes);
    Le(out, kHeaders + dataBytes, 4);
    Le(out, 0, 4);
    Le(out, kHeaders, 4);
    Le(out, 40, 4);
    Le(out, std::uint32_t(width), 4);
    Le(out, std::uint32_t(height), 4);  // positive: bottom row first
    Le(out, 1, 2);                      // planes
    Le(out, 24, 2);
    Le(out, 0, 4);  // uncompressed
    Le(out, dataBytes, 4);
    Le(out, 2835, 4);  // 72 dots per inch
    Le(out, 2835, 4);
    Le(out, 0, 4);
    Le(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = rgb + 3 * std::size_t(width) * std::size_t(y);
        for (int x = 0; x < width; ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        out.resize(out.size() + rowBytes - 3 * std::size_t(width), 0);
    }
    return out;
}

}  // namespace ruvelo::cli
