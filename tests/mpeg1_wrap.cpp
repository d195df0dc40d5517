#include "tests/mpeg1_wrap.h"

namespace ruvelo::testing {
namespace {

constexpr std::size_t kSizeHeaderBytes = 8;     // user data start code, width, height
constexpr std::size_t kPaletteBlockBytes = 68;  // user data start code, 16 words

bool StartCodeAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint8_t code) {
    return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
           bytes[at + 3] == code;
}

void PutSequenceHeader(PlainBitWriter& bits, int width, int height) {
    bits.Put(0x000001B3, 32);
    bits.Put(std::uint32_t(width), 12);
    bits.Put(std::uint32_t(height), 12);
    bits.Put(1, 4);        // square pixels
    bits.Put(3, 4);        // 25 pictures per second
    bits.Put(0x3FFFF, 18); // variable bit rate
    bits.Put(1, 1);        // marker
    bits.Put(1023, 10);    // largest VBV buffer: a picture of noise at q=2 is big
    bits.Put(0, 1);        // not constrained parameters
    bits.Put(0, 1);        // default intra matrix
    bits.Put(0, 1);        // default non-intra matrix
}

void PutGopHeader(PlainBitWriter& bits) {
    bits.Put(0x000001B8, 32);
    bits.Put(0, 1);   // drop frame
    bits.Put(0, 5);   // hours
    bits.Put(0, 6);   // minutes
    bits.Put(1, 1);   // marker
    bits.Put(0, 6);   // seconds
    bits.Put(0, 6);   // pictures
    bits.Put(1, 1);   // closed GOP
    bits.Put(0, 1);   // broken link
    bits.AlignToByte();
}

void PutPictureHeader(PlainBitWriter& bits) {
    bits.Put(0x00000100, 32);
    bits.Put(0, 10);      // temporal reference
    bits.Put(1, 3);       // I picture
    bits.Put(0xFFFF, 16); // vbv_delay unused with a variable bit rate
    bits.Put(0, 1);       // no extra picture information
    bits.AlignToByte();
}

}  // namespace

void PlainBitWriter::Put(std::uint32_t value, int count) {
    for (int b = count - 1; b >= 0; --b) {
        pending_ = std::uint8_t((pending_ << 1) | ((value >> b) & 1));
        if (++pendingBits_ == 8) {
            bytes_.push_back(pending_);
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void PlainBitWriter::AlignToByte() {
    if (pendingBits_ != 0) Put(0, 8 - pendingBits_);
}

std::optional<XqiHeader> ParseXqiHeader(const std::vector<std::uint8_t>& xqi) {
    if (!StartCodeAt(xqi, 0, 0xB2) || xqi.size() < kSizeHeaderBytes) return std::nullopt;
    XqiHeader header;
    header.width = (xqi[4] << 8) | xqi[5];
    header.height = (xqi[6] << 8) | xqi[7];
    header.hasPalette = StartCodeAt(xqi, kSizeHeaderBytes, 0xB2);
    header.firstSliceOffset = kSizeHeaderBytes + (header.hasPalette ? kPaletteBlockBytes : 0);
    if (!StartCodeAt(xqi, header.firstSliceOffset, 0x01)) return std::nullopt;
    return header;
}

std::vector<std::uint8_t> WrapXqiAsMpeg1(const std::vector<std::uint8_t>& xqi) {
    const std::optional<XqiHeader> header = ParseXqiHeader(xqi);
    if (!header || header->width > 4095 || header->height > 4095) return {};

    PlainBitWriter bits;
    PutSequenceHeader(bits, header->width, header->height);
    PutGopHeader(bits);
    PutPictureHeader(bits);
    std::vector<std::uint8_t> stream = bits.Bytes();
    stream.insert(stream.end(), xqi.begin() + std::ptrdiff_t(header->firstSliceOffset), xqi.end());
    return stream;
}

}  // namespace ruvelo::testing
