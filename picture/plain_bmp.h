// Plain BMP: the rows of an uncompressed 24-bit BMP file, read straight from the file without decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "io/xqi_file.h"

namespace ruvelo {

// Such a file already holds the encoder's blue-green-red rows, so it needs
// no decoding: Qt's decoder gives the very same pixels. The rows are read
// into memory rather than mapped, so a file truncated by someone else while
// it is converted gives an error, not a bus error.
class PlainBmp {
public:
    // Null unless `path` is a complete BMP with a 40-, 108- or 124-byte
    // header, 24 bits per pixel, no compression and no colour table
    // entries, whose size fits the XQI format. Anything else, including
    // every file Qt would refuse, is left to the Qt decoders.
    static std::unique_ptr<PlainBmp> Open(const std::filesystem::path& path);

    PlainBmp(const PlainBmp&) = delete;
    PlainBmp& operator=(const PlainBmp&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The picture as stored, row 0 at the top.
    EncoderRows Rows() const { return {width_, height_, top_, stride_}; }

    // The picture stretched onto the next multiples of 16, as
    // MakeEncoderInput stretches the decoded picture.
    EncoderInput Stretched() const;

private:
    // Anonymous memory for the rows, unmapped on destruction.
    struct RowMemory {
        void operator()(std::uint8_t* rows) const;
        std::size_t bytes;
    };
    using RowBuffer = std::unique_ptr<std::uint8_t[], RowMemory>;

    PlainBmp(RowBuffer rows, int width, int height, const std::uint8_t* top, std::ptrdiff_t stride);

    RowBuffer rows_;
    int width_;
    int height_;
    const std::uint8_t* top_;
    std::ptrdiff_t stride_;
};

}  // namespace ruvelo
