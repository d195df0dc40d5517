#include "picture/bmp_rle_rows.h"

#include <algorithm>

#include "picture/reader_messages.h"

namespace ruvelo {
namespace {

constexpr const char* kPastRowEnd = "RLE pixels go past the end of a row";
constexpr const char* kPastLastRow = "RLE pixels go past the last row";
constexpr const char* kDeltaOutside = "an RLE delta points outside the picture";

// The codes from the file, read in order.
struct FileCodes {
    InputFile& file;
    bool Read(std::uint8_t* into, std::size_t count) { return file.Read(into, count) == count; }
    std::uint64_t Position() const { return file.Position(); }
};

// One row's codes, read from the file in one piece.
struct RowCodes {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
    bool Read(std::uint8_t* into, std::size_t count) {
        if (count > bytes.size() - at) return false;
        std::copy_n(bytes.data() + at, count, into);
        at += count;
        return true;
    }
    bool AtEnd() const { return at == bytes.size(); }
};

}  // namespace

BmpRleRows::Step BmpRleRows::Damage(const char* why) {
    damage_ = why;
    return Step::Damaged;
}

// The next code of `codes`, at column x of stored row `row`. Runs and
// absolute indices go to `out` (null: only checked); the codes that
// move to another row return Moved with x and row updated.
template <typename Codes>
BmpRleRows::Step BmpRleRows::NextCode(Codes& codes, std::uint64_t& x, std::uint64_t& row, std::uint16_t* out) {
    std::uint8_t code[2];
    if (!codes.Read(code, 2)) return Step::Short;
    if (code[0] > 0) {  // a run of one index, or for 4 bits two alternating
        if (row >= height_) return Damage(kPastLastRow);
        if (x + code[0] > width_) return Damage(kPastRowEnd);
        if (out) {
            for (unsigned i = 0; i < code[0]; ++i) {
                out[x + i] = fourBits_ ? (i & 1 ? code[1] & 15 : code[1] >> 4) : code[1];
            }
        }
        x += code[0];
        return Step::Pixels;
    }
    switch (code[1]) {
    case 0:  // end of line
        x = 0;
        ++row;
        return Step::Moved;
    case 1: return Step::End;
    case 2: {  // delta: right and on in file order, leaving the pixels between unset
        std::uint8_t step[2];
        if (!codes.Read(step, 2)) return Step::Short;
        if (x + step[0] > width_ || row + step[1] >= height_) return Damage(kDeltaOutside);
        x += step[0];
        row += step[1];
        return step[1] > 0 ? Step::Moved : Step::Pixels;
    }
    default: {  // absolute: that many indices as they are, padded to 16 bits
        const unsigned count = code[1];
        if (row >= height_) return Damage(kPastLastRow);
        if (x + count > width_) return Damage(kPastRowEnd);
        const std::size_t bytes = fourBits_ ? (count + 1) / 2 : count;
        std::uint8_t data[256];
        if (!codes.Read(data, (bytes + 1) & ~std::size_t{1})) return Step::Short;
        if (out) {
            for (unsigned i = 0; i < count; ++i) {
                out[x + i] = fourBits_ ? (i & 1 ? data[i / 2] & 15 : data[i / 2] >> 4) : data[i];
            }
        }
        x += count;
        return Step::Pixels;
    }
    }
}

std::optional<std::string> BmpRleRows::Index() {
    spans_.assign(std::size_t(height_), {});
    file_.Seek(pixelOffset_);
    FileCodes codes{file_};
    std::uint64_t x = 0;
    std::uint64_t row = 0;  // from the first stored; past the last after its end of line
    spans_[0] = {pixelOffset_, pixelOffset_, 0};
    for (;;) {
        switch (NextCode(codes, x, row, nullptr)) {
        case Step::Pixels: spans_[std::size_t(row)].end = codes.Position(); break;
        case Step::Moved:
            if (row < spans_.size()) spans_[std::size_t(row)] = {codes.Position(), codes.Position(), x};
            break;
        case Step::End: return std::nullopt;
        case Step::Damaged: return DamagedMessage("BMP", damage_);
        case Step::Short: return ShortReadMessage(file_);
        }
    }
}

std::optional<std::string> BmpRleRows::DecodeRow(std::int64_t fileRow, std::vector<std::uint16_t>& indices) {
    const Span& span = spans_[std::size_t(fileRow)];
    indices.assign(std::size_t(width_), kUnset);
    if (span.end == span.begin) return std::nullopt;
    // No larger than the file: Index read these bytes.
    rowCodes_.resize(std::size_t(span.end - span.begin));
    if (file_.ReadAt(span.begin, rowCodes_.data(), rowCodes_.size()) != rowCodes_.size()) {
        return ShortReadMessage(file_);
    }
    RowCodes codes{rowCodes_};
    std::uint64_t x = span.x;
    std::uint64_t row = std::uint64_t(fileRow);
    while (!codes.AtEnd()) {
        // Index saw these codes whole; a file changed since is caught here.
        if (NextCode(codes, x, row, indices.data()) != Step::Pixels) return kFileChangedMessage;
    }
    return std::nullopt;
}

}  // namespace ruvelo
