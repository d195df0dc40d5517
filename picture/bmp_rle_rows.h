// BMP RLE4 and RLE8 data: every code checked in one pass, then each row decoded from its own codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/input_file.h"

namespace ruvelo {

// RLE data is stored row by row in file order, and a delta may skip rows:
// Index checks every code and notes where each row's codes lie; DecodeRow
// then decodes a row from its own codes when it is asked for. So an RLE
// picture costs a few bytes a row, not a buffer of the whole picture.
class BmpRleRows {
public:
    static constexpr std::uint16_t kUnset = 0x100;  // a pixel no code sets: beyond every palette index

    // The codes start at `pixelOffset` of `file`, which must outlive this.
    BmpRleRows(InputFile& file, std::uint64_t pixelOffset, std::int64_t width, std::int64_t height, bool fourBits)
        : file_(file), pixelOffset_(pixelOffset), width_(std::uint64_t(width)), height_(std::uint64_t(height)),
          fourBits_(fourBits) {}

    // Checks the codes up to the end of the bitmap; why they cannot be read, or nothing.
    std::optional<std::string> Index();

    // The palette indices of row `fileRow` (in file order) into `indices`, width of them, kUnset where
    // no code sets a pixel; why not, or nothing. Only after Index succeeded.
    std::optional<std::string> DecodeRow(std::int64_t fileRow, std::vector<std::uint16_t>& indices);

private:
    struct Span {
        std::uint64_t begin = 0;  // the codes [begin, end) of the stream set the row's pixels,
        std::uint64_t end = 0;    // starting at column x; begin == end for a row none reach
        std::uint64_t x = 0;
    };
    enum class Step { Pixels, Moved, End, Damaged, Short };

    template <typename Codes>
    Step NextCode(Codes& codes, std::uint64_t& x, std::uint64_t& row, std::uint16_t* out);
    Step Damage(const char* why);

    InputFile& file_;
    const std::uint64_t pixelOffset_;
    const std::uint64_t width_;
    const std::uint64_t height_;
    const bool fourBits_;
    std::vector<Span> spans_;             // each stored row's codes
    std::vector<std::uint8_t> rowCodes_;  // those of the row being decoded
    const char* damage_ = "";
};

}  // namespace ruvelo
