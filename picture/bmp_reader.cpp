#include "picture/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "picture/bmp_rle_rows.h"
#include "picture/icc_profile_check.h"

namespace ruvelo {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kLongestInfoHeader = 124;
constexpr std::size_t kLongestMasks = 16;  // after a 40-byte header: red, green, blue, alpha

// Compression codes as the Windows headers give them; OS/2 2.x headers give 3 and 4 other meanings.
enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

// A V5 header's colour space type for an ICC profile inside the file.
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // "MBED"
constexpr std::size_t kV5HeaderBytes = 124;

std::uint32_t Little16(const std::uint8_t* at) { return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8; }

std::uint32_t Little32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

// Core (OS/2 1.x), OS/2 2.x short and full, Windows 3, its bit-field extensions, V4 and V5.
bool IsKnownInfoSize(std::uint32_t size) {
    switch (size) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
    }
}

// One channel of a bit-field pixel, scaled from the mask's own range to 0..255, rounded. The mask is
// one run of bits (ReadLayout refuses others).
class Channel {
public:
    Channel() = default;
    explicit Channel(std::uint32_t mask) : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)) {
        max_ = mask_ >> shift_;
        if (max_ == 0 || max_ > kLargestTable) return;
        table_.resize(std::size_t(max_) + 1);
        for (std::uint32_t v = 0; v <= max_; ++v) table_[v] = Scaled(v);
    }

    bool Present() const { return mask_ != 0; }
    bool Zero(std::uint32_t pixel) const { return (pixel & mask_) == 0; }

    // 0 for a channel the file has no mask for.
    std::uint8_t Value(std::uint32_t pixel) const {
        if (max_ == 0) return 0;
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? Scaled(v) : table_[v];
    }

private:
    static constexpr std::uint32_t kLargestTable = 0xFFFF;

    // v <= max_ < 2^32, so v * 255 + max_ / 2 < 2^40.
    std::uint8_t Scaled(std::uint64_t v) const { return std::uint8_t((v * 255 + max_ / 2) / max_); }

    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint32_t max_ = 0;
    std::vector<std::uint8_t> table_;  // for masks up to 16 bits wide
};

// What the headers say, checked against the file.
struct Layout {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool bottomUp = true;
    int bits = 0;
    std::uint32_t compression = kRgb;
    std::uint64_t pixelOffset = 0;
    std::uint64_t rowBytes = 0;                    // padded to whole 32-bit words
    std::array<std::uint8_t, 256 * 3> palette{};   // blue, green, red; entries the file lacks are black (kBeyondThePalette)
    std::array<std::uint32_t, 4> masks{};          // red, green, blue, alpha
    std::uint64_t profileAt = 0;                   // of an embedded ICC profile, in the file
    std::uint32_t profileBytes = 0;                // 0: none
};

// Why this coding cannot be read, or nothing.
std::optional<std::string> CodingRefusal(int bits, std::uint32_t compression, bool os2) {
    if (os2 && compression == 3) return "Huffman-coded BMPs are not supported";
    if (os2 && compression == 4) return "RLE24-coded BMPs are not supported";
    if (os2 && compression > kRle4) return "BMP compression " + std::to_string(compression) + " is not supported";
    if (compression == kJpeg) return "BMPs holding a JPEG picture are not supported";
    if (compression == kPng) return "BMPs holding a PNG picture are not supported";
    if (compression == kBitFields && bits == 1) return "Huffman-coded BMPs are not supported";
    if (bits == 2) return "2-bit BMPs are not supported";
    if (bits == 64) return "64-bit BMPs are not supported";
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return "BMP bit count " + std::to_string(bits) + " is not valid";
    }
    const std::string notBits = ", not " + std::to_string(bits);
    switch (compression) {
    case kRgb: return std::nullopt;
    case kRle8:
        if (bits == 8) return std::nullopt;
        return "BMP RLE8 compression needs 8 bits per pixel" + notBits;
    case kRle4:
        if (bits == 4) return std::nullopt;
        return "BMP RLE4 compression needs 4 bits per pixel" + notBits;
    case kBitFields:
    case kAlphaBitFields:
        if (bits == 16 || bits == 32) return std::nullopt;
        return "BMP bit fields need 16 or 32 bits per pixel" + notBits;
    default: return "BMP compression " + std::to_string(compression) + " is not supported";
    }
}

// Why a mask with holes (0x00F000F0) is refused, or nothing: its bits form no number a channel could mean.
std::optional<std::string> MaskRefusal(const std::array<std::uint32_t, 4>& masks) {
    static constexpr const char* kChannels[] = {"red", "green", "blue", "alpha"};
    for (std::size_t i = 0; i < masks.size(); ++i) {
        if (masks[i] == 0) continue;
        const std::uint64_t run = std::uint64_t(masks[i]) >> std::countr_zero(masks[i]);
        if ((run & (run + 1)) == 0) continue;
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08X", unsigned(masks[i]));
        return "BMP " + std::string(kChannels[i]) + " mask " + hex + " is not one run of bits";
    }
    return std::nullopt;
}

// The layout, or why the file cannot be read.
Result<Layout> ReadLayout(InputFile& file) {
    Layout out;
    std::uint8_t head[kFileHeaderBytes + kLongestInfoHeader + kLongestMasks] = {};
    const std::size_t got = file.ReadAt(0, head, sizeof head);
    if (got < kFileHeaderBytes + 4) return Failure{kCutShortMessage};
    const std::uint32_t infoSize = Little32(head + kFileHeaderBytes);
    if (!IsKnownInfoSize(infoSize)) return Failure{"BMP header size " + std::to_string(infoSize) + " is not valid"};
    const std::size_t infoEnd = kFileHeaderBytes + infoSize;
    if (got < infoEnd) return Failure{kCutShortMessage};
    const std::uint8_t* info = head + kFileHeaderBytes;
    const bool core = infoSize == 12;

    // The core header has 16-bit sides and no compression; the others start like the Windows one.
    std::int64_t storedHeight = 0;
    std::uint32_t coloursUsed = 0;
    if (core) {
        out.width = Little16(info + 4);
        storedHeight = Little16(info + 6);
        out.bits = int(Little16(info + 10));
    } else {
        out.width = std::int32_t(Little32(info + 4));
        storedHeight = std::int32_t(Little32(info + 8));
        out.bits = int(Little16(info + 14));
        if (infoSize >= 40) {
            out.compression = Little32(info + 16);
            coloursUsed = Little32(info + 32);
        }
    }
    if (out.width <= 0 || storedHeight == 0) return Failure{"BMP width or height is not valid"};
    // A positive height stores the bottom row first; INT32_MIN gives 2^31 rows.
    out.bottomUp = storedHeight > 0;
    out.height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (std::optional<std::string> why = CodingRefusal(out.bits, out.compression, infoSize == 16 || infoSize == 64)) {
        return Failure{std::move(*why)};
    }
    out.rowBytes = (std::uint64_t(out.width) * std::uint64_t(out.bits) + 31) / 32 * 4;

    // Bit-field masks follow a 40-byte header; the longer ones hold them.
    std::size_t headersEnd = infoEnd;
    const bool bitFields = out.compression == kBitFields || out.compression == kAlphaBitFields;
    if (bitFields && infoSize == 40) {
        headersEnd += out.compression == kAlphaBitFields ? 16 : 12;
        if (got < headersEnd) return Failure{kCutShortMessage};
        for (std::size_t i = 0; i < 4; ++i) {
            if (infoEnd + 4 * i < headersEnd) out.masks[i] = Little32(head + infoEnd + 4 * i);
        }
    } else if (bitFields) {
        for (std::size_t i = 0; i < 3; ++i) out.masks[i] = Little32(info + 40 + 4 * i);
        if (infoSize >= 56) out.masks[3] = Little32(info + 52);
    } else if (out.bits == 16) {
        out.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (out.bits == 32) {
        // The fourth byte is padding, unless a V4 or V5 header gives it an alpha mask.
        out.masks = {0xFF0000, 0xFF00, 0xFF, infoSize >= 108 ? Little32(info + 52) : 0};
    }

    if (std::optional<std::string> why = MaskRefusal(out.masks)) return Failure{std::move(*why)};

    if (infoSize == kV5HeaderBytes && Little32(info + 56) == kProfileEmbedded) {
        out.profileAt = kFileHeaderBytes + std::uint64_t(Little32(info + 112));  // from the V5 header's start
        out.profileBytes = Little32(info + 116);
    }

    out.pixelOffset = Little32(head + 10);
    if (out.pixelOffset < headersEnd) {
        return Failure{"BMP pixel data offset " + std::to_string(out.pixelOffset) + " lies inside its headers"};
    }
    // The colour table fills at most the gap before the pixels, which come from the pixel offset:
    // an OS/2 file's short table must not shift them. A table the header gives no size for
    // (2^bits colours implied) is as long as the gap; one whose stated size runs into the pixels
    // is refused, as Qt, Chromium and ImageMagick refuse it.
    if (out.bits <= 8) {
        const std::uint64_t entryBytes = core ? 3 : 4;
        const std::uint64_t most = std::uint64_t{1} << out.bits;
        const std::uint64_t room = (out.pixelOffset - headersEnd) / entryBytes;
        std::uint64_t entries = coloursUsed == 0 ? most : std::min<std::uint64_t>(coloursUsed, most);
        if (coloursUsed != 0 && entries > room) {
            return Failure{"BMP colour table of " + std::to_string(entries) + " colours runs into the pixel data at byte " +
                           std::to_string(out.pixelOffset)};
        }
        entries = std::min(entries, room);
        std::array<std::uint8_t, 256 * 4> table{};
        const std::size_t tableBytes = std::size_t(entries * entryBytes);
        if (file.ReadAt(headersEnd, table.data(), tableBytes) != tableBytes) {
            return Failure{ShortReadMessage(file)};
        }
        for (std::size_t i = 0; i < entries; ++i) {
            std::copy_n(table.data() + i * entryBytes, 3, out.palette.data() + 3 * i);
        }
    }
    return out;
}

// The embedded profile, read only when the file holds all of it: else, as
// when it is empty, it is left out with a warning.
std::vector<std::uint8_t> ReadProfile(InputFile& file, const Layout& layout, const WarningSink& warn) {
    if (layout.profileAt == 0) return {};
    const std::uint64_t size = file.Size();
    if (layout.profileBytes == 0 || layout.profileAt > size || size - layout.profileAt < layout.profileBytes) {
        if (warn) warn("BMP colour profile lies beyond the end of the file; it is left out");
        return {};
    }
    if (const std::optional<std::string> damage = IccProfileSizeDamage(layout.profileBytes)) {
        if (warn) warn(DamagedProfileWarning(*damage));
        return {};
    }
    std::vector<std::uint8_t> profile(layout.profileBytes);
    if (file.ReadAt(layout.profileAt, profile.data(), profile.size()) != profile.size()) {
        if (warn) warn("BMP colour profile could not be read; it is left out");
        return {};
    }
    return profile;
}

class BmpReader final : public PictureReader {
public:
    BmpReader(InputFile file, const Layout& layout, std::vector<std::uint8_t> profile)
        : file_(std::move(file)), layout_(layout) {
        iccProfile_ = std::move(profile);
        header_.width = layout_.width;
        header_.height = layout_.height;
        header_.bitsPerPixel = layout_.bits;
        if (layout_.compression == kRle8 || layout_.compression == kRle4) {
            rle_.emplace(file_, layout_.pixelOffset, layout_.width, layout_.height, layout_.compression == kRle4);
        }
        if (layout_.bits >= 16) {
            for (std::size_t i = 0; i < 4; ++i) channels_[i] = Channel(layout_.masks[i]);
        }
        bytesPerPixel_ = rle_ || channels_[3].Present() ? 4 : 3;
    }

    bool ReadRow(std::uint8_t* pixels) override {
        if (failed_) return false;
        if (!prepared_) {
            prepared_ = true;
            if (!Prepare()) return false;
        }
        if (nextRow_ >= layout_.height) return Fail(kNoMoreRowsMessage);
        const std::int64_t y = nextRow_++;
        if (rle_) return RleRow(y, pixels);
        if (layout_.bits == 24) return ReadStoredRow(y, pixels, std::size_t(layout_.width) * 3);
        if (!ReadStoredRow(y, stored_.data(), stored_.size())) return false;
        if (layout_.bits <= 8) {
            IndexedRow(pixels);
        } else {
            BitFieldRow(pixels);
        }
        return true;
    }

private:
    bool ReadFailure() { return Fail(ShortReadMessage(file_)); }

    // What must come before the first row: the check that the pixel data is all there (not at
    // open, so that the caller refuses a file claiming too many pixels for its size rather than
    // calling it cut short), the decoded RLE data, and whether any pixel uses the alpha mask.
    bool Prepare() {
        if (rle_) {
            if (std::optional<std::string> why = rle_->Index()) return Fail(std::move(*why));
            return true;
        }
        const std::uint64_t size = file_.Size();
        if (size <= layout_.pixelOffset ||
            (size - layout_.pixelOffset) / layout_.rowBytes < std::uint64_t(layout_.height)) {
            return Fail(kCutShortMessage);
        }
        // No larger than the file, by the check above.
        if (layout_.bits != 24) stored_.resize(std::size_t(layout_.rowBytes));
        if (channels_[3].Present()) return FindAlpha();
        return true;
    }

    // `count` bytes of the row `y` rows from the top, as stored. Rows are
    // read from the file some 256 KiB at a time: a read per row costs a
    // 4080-pixel picture more in system calls than the copy out of the chunk.
    bool ReadStoredRow(std::int64_t y, std::uint8_t* into, std::size_t count) {
        if (y < chunkFirst_ || y >= chunkFirst_ + chunkRows_) {
            const std::int64_t rows = std::min<std::int64_t>(
                layout_.height - y, std::max<std::int64_t>(1, std::int64_t(kChunkBytes / layout_.rowBytes)));
            const std::int64_t firstFileRow = layout_.bottomUp ? layout_.height - y - rows : y;
            chunk_.resize(std::size_t(rows) * std::size_t(layout_.rowBytes));
            const std::uint64_t offset = layout_.pixelOffset + std::uint64_t(firstFileRow) * layout_.rowBytes;
            if (file_.ReadAt(offset, chunk_.data(), chunk_.size()) != chunk_.size()) return ReadFailure();
            chunkFirst_ = y;
            chunkRows_ = rows;
        }
        const std::int64_t inChunk = layout_.bottomUp ? chunkRows_ - 1 - (y - chunkFirst_) : y - chunkFirst_;
        std::copy_n(chunk_.data() + std::size_t(inChunk) * std::size_t(layout_.rowBytes), count, into);
        return true;
    }

    // Common decoders show a picture whose alpha is zero everywhere as opaque: writers that leave
    // the fourth byte zero still set an alpha mask. One pass over the rows, a row at a time.
    bool FindAlpha() {
        opaque_ = true;
        const int step = layout_.bits / 8;
        for (std::int64_t y = 0; y < layout_.height && opaque_; ++y) {
            if (!ReadStoredRow(y, stored_.data(), stored_.size())) return false;
            for (std::int64_t x = 0; x < layout_.width && opaque_; ++x) {
                opaque_ = channels_[3].Zero(Pixel(stored_.data() + x * step));
            }
        }
        return true;
    }

    std::uint32_t Pixel(const std::uint8_t* at) const {
        return layout_.bits == 16 ? Little16(at) : Little32(at);
    }

    void IndexedRow(std::uint8_t* out) const {
        const std::uint8_t* in = stored_.data();
        for (std::int64_t x = 0; x < layout_.width; ++x, out += 3) {
            unsigned index = 0;
            switch (layout_.bits) {
            case 1: index = in[x >> 3] >> (7 - (x & 7)) & 1; break;
            case 4: index = in[x >> 1] >> ((x & 1) ? 0 : 4) & 15; break;
            default: index = in[x]; break;
            }
            std::copy_n(layout_.palette.data() + 3 * index, 3, out);
        }
    }

    void BitFieldRow(std::uint8_t* out) const {
        const int step = layout_.bits / 8;
        const std::uint8_t* in = stored_.data();
        for (std::int64_t x = 0; x < layout_.width; ++x, in += step) {
            const std::uint32_t pixel = Pixel(in);
            out[0] = channels_[2].Value(pixel);
            out[1] = channels_[1].Value(pixel);
            out[2] = channels_[0].Value(pixel);
            if (bytesPerPixel_ == 4) out[3] = opaque_ ? 255 : channels_[3].Value(pixel);
            out += bytesPerPixel_;
        }
    }

    bool RleRow(std::int64_t y, std::uint8_t* out) {
        const std::int64_t fileRow = layout_.bottomUp ? layout_.height - 1 - y : y;
        if (std::optional<std::string> why = rle_->DecodeRow(fileRow, indices_)) return Fail(std::move(*why));
        for (const std::uint16_t index : indices_) {
            if (index == BmpRleRows::kUnset) {
                std::fill_n(out, 4, std::uint8_t(0));
            } else {
                std::copy_n(layout_.palette.data() + 3 * index, 3, out);
                out[3] = 255;
            }
            out += 4;
        }
        return true;
    }

    InputFile file_;
    Layout layout_;
    std::array<Channel, 4> channels_;  // red, green, blue, alpha
    std::optional<BmpRleRows> rle_;  // RLE pictures only
    bool opaque_ = false;  // an alpha mask no pixel uses
    bool prepared_ = false;
    std::int64_t nextRow_ = 0;
    static constexpr std::uint64_t kChunkBytes = 256 * 1024;
    std::vector<std::uint8_t> chunk_;  // rows chunkFirst_ .. chunkFirst_ + chunkRows_ - 1 from the top, as stored
    std::int64_t chunkFirst_ = 0;
    std::int64_t chunkRows_ = 0;
    std::vector<std::uint8_t> stored_;  // one row as the file stores it
    std::vector<std::uint16_t> indices_;  // an RLE row's pixels: palette indices or BmpRleRows::kUnset
};

}  // namespace

ReaderOpenResult OpenBmpReader(InputFile file, const WarningSink& warn) {
    const Result<Layout> layout = ReadLayout(file);
    if (!layout.Ok()) return Failure{layout.Error()};
    std::vector<std::uint8_t> profile = ReadProfile(file, layout.Value(), warn);
    return std::make_unique<BmpReader>(std::move(file), layout.Value(), std::move(profile));
}

}  // namespace ruvelo
