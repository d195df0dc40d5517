#include "tools/gif_writer.h"

#include <algorithm>
#include <cassert>

namespace ruvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kMinimumCodeSize = 8;  // the 256 colours of the table
constexpr std::uint32_t kClear = 1u << kMinimumCodeSize;
constexpr std::uint32_t kEnd = kClear + 1;
constexpr int kCodeBits = kMinimumCodeSize + 1;
// After a clear the decoder's table holds 258 codes and every code after the
// first adds one; at 512 it would widen the codes to 10 bits. A clear every
// 250 pixels stays a few codes short of that, also for decoders that widen early.
constexpr int kPixelsPerClear = 250;

void Put16Le(Bytes& bytes, int value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

// Codes packed least significant bit first, as GIF stores them.
class CodePacker {
public:
    // Precondition: code < 2^kCodeBits.
    void Put(std::uint32_t code) {
        pending_ |= code << pendingBits_;
        pendingBits_ += kCodeBits;
        while (pendingBits_ >= 8) {
            bytes_.push_back(std::uint8_t(pending_));
            pending_ >>= 8;
            pendingBits_ -= 8;
        }
    }
    // The last byte's unused high bits are zero.
    Bytes Finish() {
        if (pendingBits_ > 0) bytes_.push_back(std::uint8_t(pending_));
        pending_ = 0;
        pendingBits_ = 0;
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
    std::uint32_t pending_ = 0;  // fewer than 8 bits between calls
    int pendingBits_ = 0;
};

Bytes LzwCodes(std::span<const std::uint8_t> indices) {
    CodePacker codes;
    codes.Put(kClear);
    int sinceClear = 0;
    for (const std::uint8_t index : indices) {
        if (sinceClear == kPixelsPerClear) {
            codes.Put(kClear);
            sinceClear = 0;
        }
        codes.Put(index);
        ++sinceClear;
    }
    codes.Put(kEnd);
    return codes.Finish();
}

}  // namespace

GifFile WriteGif(int width, int height, std::span<const GifColour> palette, std::span<const std::uint8_t> indices) {
    assert(width >= 1 && width <= 65535 && height >= 1 && height <= 65535);
    assert(!palette.empty() && palette.size() <= 256);
    assert(indices.size() == std::size_t(width) * std::size_t(height));
    assert(std::all_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i < palette.size(); }));
    GifFile out;
    Bytes& b = out.bytes;
    b.insert(b.end(), {'G', 'I', 'F', '8', '7', 'a'});
    Put16Le(b, width);
    Put16Le(b, height);
    b.insert(b.end(), {0xF7, 0, 0});  // global table of 2^8 colours; background 0; no aspect
    out.colourTable = b.size();
    for (const GifColour& c : palette) b.insert(b.end(), {c.r, c.g, c.b});
    b.resize(out.colourTable + 3 * 256, 0);
    out.colourTableEnd = b.size();
    b.push_back(0x2C);  // image descriptor
    Put16Le(b, 0);
    Put16Le(b, 0);
    Put16Le(b, width);
    Put16Le(b, height);
    b.push_back(0);  // no local table, not interlaced
    b.push_back(kMinimumCodeSize);
    out.imageData = b.size();
    const Bytes data = LzwCodes(indices);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        b.push_back(std::uint8_t(length));
        b.insert(b.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
    }
    b.push_back(0);  // end of the frame's data
    out.imageDataEnd = b.size();
    b.push_back(0x3B);  // trailer
    return out;
}

}  // namespace ruvelo
