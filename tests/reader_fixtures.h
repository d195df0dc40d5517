// Reader fixtures: the red F on blue at any size, and a picture reader's rows read out for comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_reader.h"
#include "tests/temporary_folder.h"

namespace ruvelo::testing {

// An "F" that no flip, mirror or rotation maps onto itself, scaled to the
// picture; odd sizes show rows or columns lost, doubled or swapped.
inline bool InRedF(int x, int y, int width, int height) {
    const int u = x * 16 / width;
    const int v = y * 16 / height;
    const bool stem = u >= 3 && u <= 5 && v >= 2 && v <= 13;
    const bool top = v >= 2 && v <= 4 && u >= 3 && u <= 12;
    const bool middle = v >= 7 && v <= 8 && u >= 3 && u <= 9;
    return stem || top || middle;
}

// Blue, green, red, alpha per pixel, rows top to bottom.
struct Bgra {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* At(int x, int y) { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    const std::uint8_t* At(int x, int y) const {
        return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    }
    bool operator==(const Bgra&) const = default;
};

inline Bgra RedFOnBlue(int width, int height) {
    Bgra picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.At(x, y);
            const bool red = InRedF(x, y, width, height);
            p[0] = red ? 0 : 255;
            p[1] = 0;
            p[2] = red ? 255 : 0;
            p[3] = 255;
        }
    }
    return picture;
}

// Every row the reader gives, widened to four bytes a pixel (alpha 255 for
// three-byte readers); nothing when a row fails, with `error` set.
inline std::optional<Bgra> ReadAllRows(PictureReader& reader, std::string* error = nullptr) {
    const PictureHeader& header = reader.Header();
    Bgra picture{int(header.width), int(header.height), {}};
    picture.pixels.resize(std::size_t(header.width) * std::size_t(header.height) * 4);
    const int bytes = reader.BytesPerPixel();
    // Filled with a pattern first, so a reader that leaves bytes unset is caught.
    std::vector<std::uint8_t> row(std::size_t(header.width) * std::size_t(bytes), 0xA5);
    for (int y = 0; y < picture.height; ++y) {
        if (!reader.ReadRow(row.data())) {
            if (error) *error = reader.Error();
            return std::nullopt;
        }
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* in = &row[std::size_t(x) * std::size_t(bytes)];
            std::uint8_t* out = picture.At(x, y);
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = bytes == 4 ? in[3] : 255;
        }
        std::fill(row.begin(), row.end(), std::uint8_t(0x5A));
    }
    return picture;
}

}  // namespace ruvelo::testing
