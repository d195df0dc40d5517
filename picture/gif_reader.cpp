#include "picture/gif_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace ruvelo {
namespace {

constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageIntroducer = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;
constexpr std::uint8_t kHasColourTable = 0x80;
constexpr std::uint8_t kInterlaced = 0x40;

constexpr int kLzwMaxBits = 12;
constexpr int kLzwTableSize = 1 << kLzwMaxBits;
constexpr int kSmallestCodeSize = 2;  // also for two colours: the format allows no less
constexpr int kLargestCodeSize = 8;   // indices are bytes

// A code of w bits is read while the table holds fewer than 2^(w+1) strings,
// none longer than the table: at most 2^(w+1) / w pixels a bit, below 373 for
// w <= 12, so below 3000 a byte. Data too short for the image by this bound
// cannot cover it, and is refused before anything is allocated for it.
constexpr std::int64_t kMostPixelsPerDataByte = 4096;

// Blue, green, red, alpha: the order rows are handed out in.
struct Pixel {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
};

constexpr Pixel kPastTheTable{kBeyondThePalette[0], kBeyondThePalette[1], kBeyondThePalette[2], kBeyondThePalette[3]};

struct ColourTable {
    int count = 0;  // 0: the file has no such table
    std::array<Pixel, 256> colours{};
};

// What the blocks up to the first image's pixels say.
struct GifLayout {
    int screenWidth = 0;
    int screenHeight = 0;
    int screenTableBits = 0;  // the screen's table size bits, given even without a table
    bool screenHasTable = false;
    ColourTable global;
    int background = 0;
    int transparent = -1;  // from the last graphic control extension before the image
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    ColourTable local;
    int localTableBits = 0;       // 0: no local table
    int codeSize = 0;             // LZW minimum code size
    std::uint64_t dataStart = 0;  // the first data sub-block's length byte
    std::uint64_t dataBytes = 0;  // in all the data sub-blocks together
};

int Le16(const std::uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// The blocks read in order, through the file's buffer. A read that comes up
// short is the file ending there, or failing.
class BlockReader {
public:
    explicit BlockReader(InputFile& file) : file_(file) {}

    bool Bytes(std::uint8_t* into, std::size_t count) { return file_.Read(into, count) == count; }
    std::uint64_t Position() const { return file_.Position(); }
    std::string ShortRead() const { return ShortReadMessage(file_); }

    // 2^bits (2..256) colours of red, green, blue.
    bool ReadColourTable(int bits, ColourTable& table) {
        std::array<std::uint8_t, 3 * 256> rgb;
        const int count = 1 << bits;
        if (!Bytes(rgb.data(), 3 * std::size_t(count))) return false;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* c = &rgb[3 * std::size_t(i)];
            table.colours[std::size_t(i)] = {c[2], c[1], c[0], 255};
        }
        table.count = count;
        return true;
    }

    // Data sub-blocks up to their empty terminator: the bytes they hold, or
    // nothing when the file ends first.
    std::optional<std::uint64_t> SubBlocks() {
        std::uint64_t total = 0;
        for (;;) {
            std::uint8_t length = 0;
            if (!Bytes(&length, 1)) return std::nullopt;
            if (length == 0) return total;
            if (!Bytes(scratch_.data(), length)) return std::nullopt;
            total += length;
        }
    }

    // The first sub-block into `scratch`, then the rest skipped; its length, or
    // nothing when the file ends first.
    std::optional<int> FirstSubBlockThenSkip(std::array<std::uint8_t, 255>& scratch) {
        std::uint8_t length = 0;
        if (!Bytes(&length, 1)) return std::nullopt;
        if (length == 0) return 0;
        if (!Bytes(scratch.data(), length) || !SubBlocks()) return std::nullopt;
        return length;
    }

private:
    InputFile& file_;
    std::array<std::uint8_t, 255> scratch_;
};

std::string Damaged(const std::string& what) { return DamagedMessage("GIF", what); }

// The file is whole (the image's data sub-blocks end with their terminator),
// but its codes end, or reach the end code, before every pixel of the image is
// set. The pixels they leave are transparent, as pixels a BMP's RLE data
// skips, and as GNOME's image viewer and Chromium show them.
constexpr const char* kImageDataShortWarning =
    "GIF image data ends before the image is full; the pixels it leaves are transparent";
constexpr Pixel kUnsetPixel{0, 0, 0, 0};

std::string Sides(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// An extension before the first image: only the graphic control extension's
// transparent index matters to the first image. The damage found, if any.
std::optional<std::string> ReadExtension(BlockReader& in, GifLayout& gif) {
    std::uint8_t label = 0;
    if (!in.Bytes(&label, 1)) return in.ShortRead();
    std::array<std::uint8_t, 255> block;
    const std::optional<int> length = in.FirstSubBlockThenSkip(block);
    if (!length) return in.ShortRead();
    if (label == kGraphicControlLabel) {
        // Flags, delay (2 bytes), transparent index; a shorter block gives none.
        gif.transparent = *length >= 4 && (block[0] & 1) ? block[3] : -1;
    }
    return std::nullopt;
}

// The damage found, if any.
std::optional<std::string> ReadFirstImage(BlockReader& in, GifLayout& gif) {
    std::array<std::uint8_t, 9> descriptor;  // left, top, width, height, flags
    if (!in.Bytes(descriptor.data(), descriptor.size())) return in.ShortRead();
    gif.left = Le16(&descriptor[0]);
    gif.top = Le16(&descriptor[2]);
    gif.width = Le16(&descriptor[4]);
    gif.height = Le16(&descriptor[6]);
    if (gif.width == 0 || gif.height == 0) {
        return Damaged("the first image is " + Sides(gif.width, gif.height) + " pixels");
    }
    // A screen side of 0 is the image's reach on that side, as Qt, Chromium
    // and ImageMagick show it.
    if (gif.screenWidth == 0) gif.screenWidth = gif.left + gif.width;
    if (gif.screenHeight == 0) gif.screenHeight = gif.top + gif.height;
    const std::uint8_t flags = descriptor[8];
    gif.interlaced = (flags & kInterlaced) != 0;
    if (flags & kHasColourTable) {
        gif.localTableBits = (flags & 7) + 1;
        if (!in.ReadColourTable(gif.localTableBits, gif.local)) return in.ShortRead();
    }
    std::uint8_t codeSize = 0;
    if (!in.Bytes(&codeSize, 1)) return in.ShortRead();
    if (codeSize < kSmallestCodeSize) {
        return Damaged("LZW minimum code size " + std::to_string(codeSize) + " is below " +
                       std::to_string(kSmallestCodeSize));
    }
    if (codeSize > kLargestCodeSize) {
        return Damaged("LZW minimum code size " + std::to_string(codeSize) + " is above " +
                       std::to_string(kLargestCodeSize));
    }
    gif.codeSize = codeSize;
    gif.dataStart = in.Position();
    const std::optional<std::uint64_t> dataBytes = in.SubBlocks();
    if (!dataBytes) return in.ShortRead();
    gif.dataBytes = *dataBytes;
    // Below 2^32 pixels and 2^32 / 255 * 2^12 products: no overflow either side.
    if (std::int64_t(gif.width) * gif.height > std::int64_t(gif.dataBytes) * kMostPixelsPerDataByte) {
        return Damaged(std::to_string(gif.dataBytes) + " bytes of image data cannot hold a " +
                       Sides(gif.width, gif.height) + " image");
    }
    return std::nullopt;
}

// Every block up to the end of the first image's data, without decoding it;
// the damage found, if any, with `gif` filled in as far as it was read.
std::optional<std::string> ReadLayout(InputFile& file, GifLayout& gif) {
    BlockReader in(file);
    std::array<std::uint8_t, 13> head;  // signature; screen width, height, flags, background, aspect
    if (!in.Bytes(head.data(), head.size())) return in.ShortRead();
    gif.screenWidth = Le16(&head[6]);
    gif.screenHeight = Le16(&head[8]);
    const std::uint8_t flags = head[10];
    gif.screenTableBits = (flags & 7) + 1;
    if (flags & kHasColourTable) {
        gif.screenHasTable = true;
        gif.background = head[11];
        if (!in.ReadColourTable(gif.screenTableBits, gif.global)) return in.ShortRead();
    }
    for (;;) {
        const std::uint64_t at = in.Position();
        std::uint8_t introducer = 0;
        if (!in.Bytes(&introducer, 1)) return in.ShortRead();
        if (introducer == kImageIntroducer) return ReadFirstImage(in, gif);
        if (introducer == kTrailer) return Damaged("no image before the trailer");
        if (introducer != kExtensionIntroducer) {
            char type[8];
            std::snprintf(type, sizeof type, "0x%02X", introducer);
            return Damaged("unknown block type " + std::string(type) + " at byte " + std::to_string(at));
        }
        if (std::optional<std::string> damage = ReadExtension(in, gif)) return damage;
    }
}

// The image's LZW codes, packed least significant bit first in its data sub-blocks.
class CodeStream {
public:
    explicit CodeStream(InputFile& file) : file_(file) {}

    // The next code of `bits` (1..12) bits; nothing once the sub-blocks or the file end.
    std::optional<int> Next(int bits) {
        while (pendingBits_ < bits) {  // pending_ stays below 2^20
            if (at_ == length_ && !NextBlock()) return std::nullopt;
            pending_ |= std::uint32_t(block_[at_++]) << pendingBits_;
            pendingBits_ += 8;
        }
        const int code = int(pending_ & ((1u << bits) - 1));
        pending_ >>= bits;
        pendingBits_ -= bits;
        return code;
    }

private:
    bool NextBlock() {
        std::uint8_t length = 0;
        if (ended_ || file_.Read(&length, 1) != 1 || length == 0 || file_.Read(block_.data(), length) != length) {
            ended_ = true;
            return false;
        }
        length_ = length;
        at_ = 0;
        return true;
    }

    InputFile& file_;
    std::array<std::uint8_t, 255> block_;
    std::size_t at_ = 0;
    std::size_t length_ = 0;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
    bool ended_ = false;
};

// Places the image's pixels in the order the data holds them, rows in pass
// order when interlaced, keeping the part on the screen. Once every row the
// screen shows is placed, the rest is not decoded: an image far larger
// than its screen costs what the screen shows of it.
class FramePlacer {
public:
    FramePlacer(const GifLayout& gif, int visibleWidth, int visibleHeight, std::vector<std::uint8_t>& indices)
        : width_(gif.width), height_(gif.height), interlaced_(gif.interlaced), visibleWidth_(visibleWidth),
          visibleHeight_(visibleHeight), indices_(indices) {}

    // Whether the image's pixel at `column` of `row` is placed yet: the rows
    // before in placement order are, and this one up to the column reached.
    bool Placed(int row, int column) const {
        const int rank = RowRank(row);
        return rank < rowsPlaced_ || (rank == rowsPlaced_ && column < column_);
    }

    // True once every pixel of the image that the screen shows is placed.
    bool Put(std::uint8_t index) {
        if (column_ < visibleWidth_ && row_ < visibleHeight_) {
            indices_[std::size_t(row_) * std::size_t(visibleWidth_) + std::size_t(column_)] = index;
        }
        if (++column_ < width_) return false;
        column_ = 0;
        if (row_ < visibleHeight_ && ++visibleRowsPlaced_ == visibleHeight_) return true;
        if (++rowsPlaced_ == height_) return true;
        NextRow();
        return false;
    }

private:
    // Interlaced rows come in four passes; a pass that starts below the image has no rows.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};

    // The place of `row` in the order rows are placed.
    int RowRank(int row) const {
        if (!interlaced_) return row;
        int rank = 0;
        for (int pass = 0; pass < 4; ++pass) {
            // Rows 8k, 8k + 4, 4k + 2 and 2k + 1: each row in one pass.
            if (row % kStep[pass] == kStart[pass]) return rank + (row - kStart[pass]) / kStep[pass];
            if (kStart[pass] < height_) rank += (height_ - kStart[pass] + kStep[pass] - 1) / kStep[pass];
        }
        return rank;
    }

    void NextRow() {
        if (!interlaced_) {
            ++row_;
            return;
        }
        row_ += kStep[pass_];
        // The passes hold every row once, so a row is left while rows are left to place.
        while (row_ >= height_ && pass_ < 3) row_ = kStart[++pass_];
    }

    const int width_;
    const int height_;
    const bool interlaced_;
    const int visibleWidth_;
    const int visibleHeight_;
    std::vector<std::uint8_t>& indices_;
    int column_ = 0;
    int row_ = 0;
    int pass_ = 0;
    int rowsPlaced_ = 0;
    int visibleRowsPlaced_ = 0;
};

struct LzwResult {
    enum Outcome { kCovered, kEndedEarly, kUndefinedCode } outcome;
    int code = 0;  // the undefined one
};

// Decodes until the image is covered; codes after that are not read.
LzwResult DecodeLzw(CodeStream& codes, int codeSize, FramePlacer& frame) {
    struct Table {
        std::array<std::uint16_t, kLzwTableSize> prefix;  // always an earlier code, so chains end
        std::array<std::uint8_t, kLzwTableSize> last;
        std::array<std::uint8_t, kLzwTableSize> first;
        std::array<std::uint8_t, kLzwTableSize> string;  // one code's pixels, last first
    };
    const auto table = std::make_unique<Table>();
    const int clear = 1 << codeSize;
    const int end = clear + 1;
    for (int i = 0; i < clear; ++i) {
        table->prefix[std::size_t(i)] = 0;
        table->last[std::size_t(i)] = table->first[std::size_t(i)] = std::uint8_t(i);
    }
    int bits = codeSize + 1;
    int next = clear + 2;
    int previous = -1;  // none after a clear code
    for (;;) {
        const std::optional<int> read = codes.Next(bits);
        if (!read || *read == end) return {LzwResult::kEndedEarly};
        const int code = *read;
        if (code == clear) {
            bits = codeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0 ? code >= clear : code > next) return {LzwResult::kUndefinedCode, code};
        if (previous >= 0 && next < kLzwTableSize) {
            // The previous string and the first pixel of this one, which is the
            // previous string's own first pixel when this code is the new entry.
            const std::size_t entry = std::size_t(next);
            table->prefix[entry] = std::uint16_t(previous);
            table->first[entry] = table->first[std::size_t(previous)];
            table->last[entry] = table->first[std::size_t(code == next ? previous : code)];
            ++next;
            if (next >= 1 << bits && bits < kLzwMaxBits) ++bits;
        }
        std::size_t length = 0;
        for (int c = code;; c = table->prefix[std::size_t(c)]) {
            table->string[length++] = table->last[std::size_t(c)];
            if (c < clear) break;
        }
        while (length > 0) {
            if (frame.Put(table->string[--length])) return {LzwResult::kCovered};
        }
        previous = code;
    }
}

class GifReader final : public PictureReader {
public:
    // A file damaged or cut short past its screen descriptor is refused at
    // the first row, so that its header can be refused first by its sides.
    GifReader(InputFile file, const GifLayout& gif, std::optional<std::string> damage, const WarningSink& warn)
        : file_(std::move(file)), gif_(gif), warn_(warn) {
        if (damage) Fail(std::move(*damage));
        header_.width = gif.screenWidth;
        header_.height = gif.screenHeight;
        // As the file stores it: the table the first image draws with; 8 when there is none.
        header_.bitsPerPixel = gif.localTableBits ? gif.localTableBits : gif.screenHasTable ? gif.screenTableBits : 8;
        bytesPerPixel_ = 4;
        visibleWidth_ = std::clamp(gif.screenWidth - gif.left, 0, gif.width);
        visibleHeight_ = std::clamp(gif.screenHeight - gif.top, 0, gif.height);
        for (int i = 0; i < 256; ++i) palette_[std::size_t(i)] = Colour(i);
        outside_ = OutsideColour();
        if (gif.transparent < 0) {
            // Qt's image has no alpha channel then.
            for (Pixel& p : palette_) p.a = 255;
            outside_.a = 255;
        }
    }

    bool ReadRow(std::uint8_t* pixels) override {
        if (failed_) return false;
        if (!decoded_ && !Decode()) return false;
        const int y = nextRow_++;
        const int frameRow = y - gif_.top;
        const bool inFrame = frameRow >= 0 && frameRow < visibleHeight_;
        for (int x = 0; x < gif_.screenWidth; ++x) {
            const int frameColumn = x - gif_.left;
            Pixel p = outside_;
            if (inFrame && frameColumn >= 0 && frameColumn < visibleWidth_) {
                p = placer_ && !placer_->Placed(frameRow, frameColumn)
                        ? kUnsetPixel
                        : palette_[indices_[std::size_t(frameRow) * std::size_t(visibleWidth_) + std::size_t(frameColumn)]];
            }
            std::uint8_t* out = pixels + 4 * std::size_t(x);
            out[0] = p.b;
            out[1] = p.g;
            out[2] = p.r;
            out[3] = p.a;
        }
        return true;
    }

private:
    // The colour of an index under the first image's table; the transparent
    // index is transparent also where it lies past the table.
    Pixel Colour(int index) const {
        const ColourTable& table = gif_.local.count ? gif_.local : gif_.global;
        Pixel p = index < table.count ? table.colours[std::size_t(index)] : kPastTheTable;
        if (index == gif_.transparent) p.a = 0;
        return p;
    }

    // Where the first image does not reach: Qt fills the screen with the
    // transparent colour, else the background colour, else black.
    // With a local table Qt takes either colour from that table before it has
    // read it. Here the transparent colour comes from the image's table, read
    // by then, and the background from the global table its index belongs to.
    Pixel OutsideColour() const {
        if (gif_.transparent >= 0) return Colour(gif_.transparent);
        if (gif_.background >= gif_.global.count) return kPastTheTable;
        return gif_.global.colours[std::size_t(gif_.background)];
    }

    bool Decode() {
        decoded_ = true;
        if (visibleWidth_ == 0 || visibleHeight_ == 0) return true;  // the screen shows none of the image
        indices_.assign(std::size_t(visibleWidth_) * std::size_t(visibleHeight_), 0);
        file_.Seek(gif_.dataStart);
        CodeStream codes(file_);
        placer_.emplace(gif_, visibleWidth_, visibleHeight_, indices_);
        const LzwResult result = DecodeLzw(codes, gif_.codeSize, *placer_);
        switch (result.outcome) {
        case LzwResult::kCovered:
            placer_.reset();
            return true;
        case LzwResult::kEndedEarly:
            if (file_.Failed()) {
                Fail(kReadFailedMessage);
                break;
            }
            if (warn_) warn_(kImageDataShortWarning);
            return true;
        case LzwResult::kUndefinedCode:
            Fail(Damaged("undefined LZW code " + std::to_string(result.code) + " in the image data"));
            break;
        }
        indices_ = {};
        return false;
    }

    InputFile file_;
    const GifLayout gif_;
    WarningSink warn_;
    std::array<Pixel, 256> palette_;
    Pixel outside_;
    int visibleWidth_ = 0;
    int visibleHeight_ = 0;
    std::vector<std::uint8_t> indices_;  // the visible part of the first image
    std::optional<FramePlacer> placer_;  // where the image data ended, when it ended too soon
    bool decoded_ = false;
    int nextRow_ = 0;
};

}  // namespace

ReaderOpenResult OpenGifReader(InputFile file, const WarningSink& warn) {
    GifLayout gif;
    std::optional<std::string> damage = ReadLayout(file, gif);
    // Without the screen's sides (from the first image's descriptor, for a
    // screen of 0 pixels) there is no header to go on.
    if (gif.screenWidth == 0 || gif.screenHeight == 0) return Failure{std::move(damage).value_or(kCutShortMessage)};
    return std::make_unique<GifReader>(std::move(file), gif, std::move(damage), warn);
}

}  // namespace ruvelo
