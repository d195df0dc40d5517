#include "picture/cut_short.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ruvelo {
namespace {

// Reads a file front to back a piece at a time, skipping what it need not see.
class SequentialReader {
public:
    explicit SequentialReader(QIODevice& device) : device_(device), size_(device.size()) { device_.seek(0); }

    std::int64_t FileSize() const { return size_; }

    // The next byte; none at the end of the file.
    std::optional<std::uint8_t> Byte() {
        if (at_ == piece_.size()) {
            piece_ = device_.read(kPieceBytes);
            at_ = 0;
            if (piece_.isEmpty()) return std::nullopt;
        }
        return static_cast<std::uint8_t>(piece_[at_++]);
    }

    // The next `count` bytes as a number, least or most significant first.
    std::optional<std::uint32_t> Little(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const auto byte = Byte();
            if (!byte) return std::nullopt;
            value |= std::uint32_t{*byte} << (8 * i);
        }
        return value;
    }
    std::optional<std::uint32_t> Big(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const auto byte = Byte();
            if (!byte) return std::nullopt;
            value = value << 8 | *byte;
        }
        return value;
    }

    // False when the file ends first.
    bool Skip(std::int64_t count) {
        const std::int64_t buffered = piece_.size() - at_;
        if (count <= buffered) {
            at_ += count;
            return true;
        }
        const std::int64_t target = device_.pos() + (count - buffered);
        if (target > size_) return false;
        piece_.clear();
        at_ = 0;
        return device_.seek(target);
    }

private:
    static constexpr qint64 kPieceBytes = 64 * 1024;

    QIODevice& device_;
    std::int64_t size_;
    QByteArray piece_;
    qsizetype at_ = 0;
};

bool BmpCutShort(SequentialReader& in) {
    // File header: "BM", the file's size, two reserved words, the pixels' offset; then the info header.
    if (!in.Skip(10)) return true;
    const auto pixelOffset = in.Little(4);
    const auto infoSize = in.Little(4);
    if (!pixelOffset || !infoSize) return true;
    if (in.FileSize() < 14 + std::int64_t{*infoSize}) return true;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    if (*infoSize == 12) {  // the old OS/2 header: 16-bit sides, never compressed
        width = *in.Little(2);
        height = *in.Little(2);
        in.Skip(2);  // planes
        bits = *in.Little(2);
    } else if (*infoSize >= 40) {
        width = std::int32_t(*in.Little(4));
        height = std::int32_t(*in.Little(4));
        in.Skip(2);
        bits = *in.Little(2);
        compression = *in.Little(4);
    } else {
        return false;
    }
    const std::int64_t remaining = in.FileSize() - std::int64_t{*pixelOffset};
    if (remaining < 0) return true;
    constexpr std::uint32_t kUncompressed = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression != kUncompressed && compression != kBitFields && compression != kAlphaBitFields) {
        return remaining == 0;  // compressed: at least the data must start
    }
    if (width <= 0 || height == 0 || bits == 0 || bits > 64) return false;
    // Rows are padded to whole 32-bit words; a negative height stores them top down.
    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::int64_t rows = height < 0 ? -height : height;
    return rows > remaining / rowBytes;
}

// A chain of GIF data sub-blocks, up to its empty terminator; false when the file ends first.
bool SkipGifSubBlocks(SequentialReader& in) {
    for (;;) {
        const auto length = in.Byte();
        if (!length) return false;
        if (*length == 0) return true;
        if (!in.Skip(*length)) return false;
    }
}

bool SkipGifColourTable(SequentialReader& in, std::uint8_t flags) {
    return !(flags & 0x80) || in.Skip(3 << ((flags & 7) + 1));
}

bool GifCutShort(SequentialReader& in) {
    // Signature and logical screen: sides, flags, background colour, aspect.
    if (!in.Skip(10)) return true;
    const auto screenFlags = in.Byte();
    if (!screenFlags || !in.Skip(2) || !SkipGifColourTable(in, *screenFlags)) return true;
    for (;;) {
        const auto introducer = in.Byte();
        if (!introducer) return true;
        if (*introducer == 0x21) {  // extension: its label, then data blocks
            if (!in.Skip(1) || !SkipGifSubBlocks(in)) return true;
            continue;
        }
        if (*introducer != 0x2C) return false;  // the trailer or damage: no image to judge
        if (!in.Skip(8)) return true;           // position and sides
        const auto imageFlags = in.Byte();
        if (!imageFlags || !SkipGifColourTable(in, *imageFlags)) return true;
        return !in.Skip(1) || !SkipGifSubBlocks(in);  // LZW code size, then the pixels
    }
}

// Entropy-coded data holds no FF D9: an FF there is followed by 00 or a
// restart marker. So the first FF D9 after the first scan's header is the end
// of the image (at worst bytes of a later table segment, which lets the file
// through to the decoder).
bool JpegEndFollows(SequentialReader& in) {
    bool afterFf = false;
    while (const auto byte = in.Byte()) {
        if (afterFf && *byte == 0xD9) return true;
        afterFf = *byte == 0xFF;
    }
    return false;
}

bool JpegCutShort(SequentialReader& in) {
    if (!in.Skip(2)) return true;  // start of image
    for (;;) {
        const auto first = in.Byte();
        if (!first) return true;
        if (*first != 0xFF) return false;  // damage
        auto marker = in.Byte();
        while (marker == 0xFF) marker = in.Byte();  // fill bytes may pad any marker
        if (!marker) return true;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD8)) continue;  // no length
        if (*marker == 0xD9) return false;  // end of image before any scan: damage, not a cut
        const auto length = in.Big(2);
        if (!length) return true;
        if (*length < 2) return false;
        if (!in.Skip(*length - 2)) return true;
        if (*marker == 0xDA) return !JpegEndFollows(in);
    }
}

bool PngCutShort(SequentialReader& in) {
    constexpr std::uint32_t kEnd = 0x49454E44;  // "IEND"
    if (!in.Skip(8)) return true;  // signature
    for (;;) {
        const auto length = in.Big(4);
        const auto type = in.Big(4);
        if (!length || !type) return true;
        if (*length > 0x7FFFFFFFu) return false;  // damage
        if (!in.Skip(std::int64_t{*length} + 4)) return true;  // data and checksum
        if (*type == kEnd) return false;
    }
}

}  // namespace

bool IsCutShort(QIODevice& file, std::string_view format) {
    SequentialReader in(file);
    if (format == "bmp") return BmpCutShort(in);
    if (format == "gif") return GifCutShort(in);
    if (format == "jpeg") return JpegCutShort(in);
    if (format == "png") return PngCutShort(in);
    return false;
}

}  // namespace ruvelo
