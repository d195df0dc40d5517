/*
 * Reads just enough of a BMP, GIF, JPEG or PNG header to report stored depth and picture sides,
 * without decoding pixels. The two public functions wrap the bytes in a ByteView and pick a parser
 * by format name; the parser then checks the signature itself, so a wrong name gives no value.
 * Fields arrive as optionals, and a missing one ends the parse. BMP and PNG fields sit at fixed
 * offsets, while GIF depth and both JPEG answers need a walk over variable-length blocks first.
 */
#include "picture/stored_header.h"

#include <cstddef>

namespace ruvelo {
namespace {

// Bounds-checked reads: every accessor answers "no" rather than reading past the end.
class ByteView {
public:
    explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Has(std::size_t offset, std::size_t count) const {
        // Subtracting after the first test avoids computing offset + count, which could wrap for a
        // huge offset and pass wrongly.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::optional<std::uint32_t> U8(std::size_t offset) const {
        if (!Has(offset, 1)) return std::nullopt;
        return bytes_[offset];
    }
    std::optional<std::uint32_t> U16Le(std::size_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return bytes_[offset] | std::uint32_t{bytes_[offset + 1]} << 8;
    }
    std::optional<std::uint32_t> U16Be(std::size_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return std::uint32_t{bytes_[offset]} << 8 | bytes_[offset + 1];
    }
    std::optional<std::uint32_t> U32Be(std::size_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        // Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or
        // more would shift into the sign bit.
        return std::uint32_t{bytes_[offset]} << 24 | std::uint32_t{bytes_[offset + 1]} << 16 |
               std::uint32_t{bytes_[offset + 2]} << 8 | bytes_[offset + 3];
    }
    std::optional<std::uint32_t> U32Le(std::size_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        return bytes_[offset] | std::uint32_t{bytes_[offset + 1]} << 8 |
               std::uint32_t{bytes_[offset + 2]} << 16 | std::uint32_t{bytes_[offset + 3]} << 24;
    }
    bool Matches(std::size_t offset, std::string_view text) const {
        if (!Has(offset, text.size())) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The cast matters where char is signed: the PNG signature's 0x89 would otherwise be
            // negative and never equal the byte.
            if (bytes_[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

std::optional<int> BmpBits(const ByteView& file) {
    if (!file.Matches(0, "BM")) return std::nullopt;
    // The info header follows a 14-byte file header and starts with its own size, which tells the
    // two layouts apart.
    const auto infoSize = file.U32Le(14);
    if (!infoSize) return std::nullopt;
    // The old OS/2 header has 16-bit sides, so its bit count sits earlier.
    const auto bits = *infoSize == 12 ? file.U16Le(24) : file.U16Le(28);
    if (!bits) return std::nullopt;
    switch (*bits) {
        case 1: case 4: case 8: case 16: case 24: case 32:
            return static_cast<int>(*bits);
        default:  // 0 means embedded JPEG or PNG data: no depth of its own
            return std::nullopt;
    }
}

// Skips a chain of GIF data sub-blocks; the offset after the terminator.
std::optional<std::size_t> SkipGifSubBlocks(const ByteView& file, std::size_t at) {
    // Every step moves on by at least the length byte, so the walk ends at a terminator or at the
    // end of the data. A block of length 3 at offset 20 leads to 24; a zero there returns 25.
    for (;;) {
        const auto length = file.U8(at);
        if (!length) return std::nullopt;
        at += 1 + *length;
        if (*length == 0) return at;
    }
}

// Depth here is the bits needed to index the colour table in use. Once the screen flags are read,
// a file that stops early still answers with the global table's depth, or with no value if it has
// no such table.
std::optional<int> GifBits(const ByteView& file) {
    if (!file.Matches(0, "GIF87a") && !file.Matches(0, "GIF89a")) return std::nullopt;
    const auto screenFlags = file.U8(10);
    if (!screenFlags) return std::nullopt;
    std::optional<int> globalBits;
    std::size_t at = 13;
    if (*screenFlags & 0x80) {
        globalBits = static_cast<int>(*screenFlags & 7) + 1;
        // A table holds 2^bits entries of three bytes. Flags 0xF7 give 8 bits, so 3 << 8 = 768
        // bytes are skipped and the blocks start at 781.
        at += 3u << *globalBits;
    }
    // The first image draws with its own table when it has one.
    for (;;) {
        const auto introducer = file.U8(at);
        if (!introducer) return globalBits;
        if (*introducer == 0x2C) {
            // The flags follow the separator byte and four 16-bit fields for the image's position
            // and size.
            const auto imageFlags = file.U8(at + 9);
            if (!imageFlags) return globalBits;
            if (*imageFlags & 0x80) return static_cast<int>(*imageFlags & 7) + 1;
            return globalBits;
        }
        if (*introducer != 0x21) return globalBits;  // trailer or damage: no image here
        // An extension is its introducer, a label byte and then sub-blocks, so any kind can be
        // skipped without knowing the label.
        const auto next = SkipGifSubBlocks(file, at + 2);
        if (!next) return globalBits;
        at = *next;
    }
}

bool IsJpegFrameMarker(std::uint32_t marker) {
    // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The offset of the first frame header's length field.
std::optional<std::size_t> JpegFrameAt(const ByteView& file) {
    // An empty optional differs from every value, so data too short to hold the marker is refused
    // here as well. The same rule stops the fill-byte loop below at the end of the data.
    if (file.U16Be(0) != 0xFFD8u) return std::nullopt;
    std::size_t at = 2;
    for (;;) {
        if (file.U8(at) != 0xFFu) return std::nullopt;
        while (file.U8(at) == 0xFFu) ++at;  // fill bytes may pad any marker
        const auto marker = file.U8(at);
        if (!marker) return std::nullopt;
        ++at;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) continue;  // no length
        if (*marker == 0xD9 || *marker == 0xDA) return std::nullopt;  // image data before any frame
        const auto length = file.U16Be(at);
        // The length counts its own two bytes, so anything below 2 is impossible, and a zero would
        // leave the walk standing still.
        if (!length || *length < 2) return std::nullopt;
        if (IsJpegFrameMarker(*marker)) return at;
        // Lands on the next marker: a segment whose length field is at 4 and reads 16 ends at 20.
        at += *length;
    }
}

std::optional<int> JpegBits(const ByteView& file) {
    const auto frame = JpegFrameAt(file);
    if (!frame) return std::nullopt;
    // From the length field: two bytes of length, one of precision, two of height, two of width,
    // then the component count. Precision 8 with 3 components gives 24.
    const auto precision = file.U8(*frame + 2);
    const auto components = file.U8(*frame + 7);
    if (!precision || !components || *precision == 0 || *components == 0) return std::nullopt;
    return static_cast<int>(*precision * *components);
}

std::optional<int> PngBits(const ByteView& file) {
    if (!file.Matches(0, "\x89PNG\r\n\x1A\n") || !file.Matches(12, "IHDR")) return std::nullopt;
    const auto depth = file.U8(24);
    const auto colourType = file.U8(25);
    if (!depth || !colourType) return std::nullopt;
    int channels = 0;
    switch (*colourType) {
        case 0: channels = 1; break;  // grey
        case 2: channels = 3; break;  // RGB
        case 3: channels = 1; break;  // palette index
        case 4: channels = 2; break;  // grey and alpha
        case 6: channels = 4; break;  // RGBA
        default: return std::nullopt;
    }
    switch (*depth) {
        case 1: case 2: case 4: case 8: case 16:
            // Depth is stored per channel, so 8-bit RGBA gives 32, while a palette picture counts
            // only its index bits.
            return static_cast<int>(*depth) * channels;
        default:
            return std::nullopt;
    }
}

std::optional<StoredSides> BmpSides(const ByteView& file) {
    if (!file.Matches(0, "BM")) return std::nullopt;
    const auto infoSize = file.U32Le(14);
    if (!infoSize) return std::nullopt;
    if (*infoSize == 12) {  // the old OS/2 header: 16-bit sides
        const auto width = file.U16Le(18);
        const auto height = file.U16Le(20);
        if (!width || !height) return std::nullopt;
        return StoredSides{*width, *height};
    }
    const auto width = file.U32Le(18);
    const auto height = file.U32Le(22);
    if (!width || !height || std::int32_t(*width) < 0) return std::nullopt;
    // Read as signed, then widened to 64 bits before the negation, so even -2^31 has a positive
    // counterpart. A stored -100 becomes 100 rows.
    const std::int64_t rows = std::int32_t(*height);
    return StoredSides{*width, rows < 0 ? -rows : rows};
}

std::optional<StoredSides> GifSides(const ByteView& file) {
    if (!file.Matches(0, "GIF87a") && !file.Matches(0, "GIF89a")) return std::nullopt;
    const auto width = file.U16Le(6);
    const auto height = file.U16Le(8);
    if (!width || !height) return std::nullopt;
    return StoredSides{*width, *height};
}

std::optional<StoredSides> JpegSides(const ByteView& file) {
    const auto frame = JpegFrameAt(file);
    if (!frame) return std::nullopt;
    // Height comes before width in a frame header, the reverse of the other formats here.
    const auto height = file.U16Be(*frame + 3);
    const auto width = file.U16Be(*frame + 5);
    if (!width || !height) return std::nullopt;
    return StoredSides{*width, *height};
}

std::optional<StoredSides> PngSides(const ByteView& file) {
    if (!file.Matches(0, "\x89PNG\r\n\x1A\n") || !file.Matches(12, "IHDR")) return std::nullopt;
    const auto width = file.U32Be(16);
    const auto height = file.U32Be(20);
    if (!width || !height) return std::nullopt;
    return StoredSides{*width, *height};
}

}  // namespace

std::optional<int> StoredBitsPerPixel(std::span<const std::uint8_t> file, std::string_view format) {
    const ByteView view(file);
    if (format == "bmp") return BmpBits(view);
    if (format == "gif") return GifBits(view);
    // Both spellings are accepted; names are compared exactly, so upper case matches nothing.
    if (format == "jpeg" || format == "jpg") return JpegBits(view);
    if (format == "png") return PngBits(view);
    return std::nullopt;
}

std::optional<StoredSides> StoredPictureSides(std::span<const std::uint8_t> file, std::string_view format) {
    const ByteView view(file);
    if (format == "bmp") return BmpSides(view);
    if (format == "gif") return GifSides(view);
    if (format == "jpeg" || format == "jpg") return JpegSides(view);
    if (format == "png") return PngSides(view);
    return std::nullopt;
}

}  // namespace ruvelo
