/*
 * Parses and checks a whole XQI stream: size header, optional palette, slices in picture order,
 * end code and nothing after it. ReadXqiStream makes one StreamReader pass, in which a single
 * BitReader position moves down from slices to macroblocks to blocks. DC differences add up in
 * running predictors, and a sink, if given, receives dequantised coefficients or bare DC levels.
 * nextAddress_ links the slices, so that no macroblock is missed or repeated. Faults are thrown as
 * XqiError and become a Failure in the public functions.
 */
#include "decoder/xqi_reader.h"

#include <algorithm>
#include <new>
#include <string>

#include "decoder/bit_reader.h"
#include "decoder/intra_block.h"
#include "decoder/inverse_quantiser.h"
#include "decoder/mpeg1_codes.h"
#include "decoder/xqi_error.h"

namespace ruvelo {
namespace {

constexpr std::size_t kSizeFieldOffset = 4;
constexpr std::uint8_t kUserDataCode = kUserDataStartCode & 0xFF;
constexpr std::uint8_t kEndCode = kSequenceEndCode & 0xFF;
constexpr std::uint8_t kFirstSliceCode = kFirstSliceStartCode & 0xFF;
constexpr std::uint8_t kLastSliceCode = 0xAF;

// The shortest macroblock: increment "1", type "1", four luminance blocks
// of "00" + 1 bit DC and end of block, two chrominance blocks of "00" and
// end of block. Streams shorter than this many bits per macroblock are
// refused before the planes are allocated.
constexpr std::uint64_t kMinimumMacroblockBits = 1 + 1 + 4 * (3 + 2) + 2 * (2 + 2);

std::string Hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 15]};
}

struct StartCode {
    std::uint8_t code;
    std::size_t offset;  // of its 00 00 01
};

// From a byte boundary: zero bytes of stuffing, then 00 00 01 and the code.
StartCode NextStartCode(BitReader& reader) {
    // With 00 00 00 01 and a code from byte 70, the scan stops at the 01 in byte 73, the reported
    // offset is 71 and reading goes on at byte 75. At least two zeros must come before the 01.
    const std::span<const std::uint8_t> bytes = reader.Bytes();
    const std::size_t from = reader.ByteOffset();
    std::size_t at = from;
    while (at < bytes.size() && bytes[at] == 0) ++at;
    if (at == bytes.size()) throw XqiError::CutShort(bytes.size());
    if (bytes[at] != 1 || at - from < 2) throw XqiError("Expected a start code", from);
    if (at + 1 == bytes.size()) throw XqiError::CutShort(bytes.size());
    reader.SeekToByte(at + 2);
    return {bytes[at + 1], at - 2};
}

std::string MissingMacroblocks(int first, int last) {
    if (first == last) return "macroblock " + std::to_string(first) + " is missing";
    return "macroblocks " + std::to_string(first) + " to " + std::to_string(last) + " are missing";
}

int ReadQuantiserScale(BitReader& reader) {
    const std::size_t at = reader.ByteOffset();
    const int scale = int(reader.Read(5));
    if (scale == 0) throw XqiError("Quantiser scale 0", at);
    return scale;
}

int CheckedSide(const char* name, int side, int limit, std::size_t at) {
    const std::string what = std::string(name) + " " + std::to_string(side);
    // Needs its own test, since 0 passes the multiple-of-16 check.
    if (side == 0) throw XqiError(what + " is empty", at);
    if (side % 16 != 0) throw XqiError(what + " is not a multiple of 16", at);
    if (side > limit) throw XqiError(what + " is above the limit of " + std::to_string(limit), at);
    return side;
}

XqiSize ReadSizeFields(BitReader& reader) {
    // The length is tested first, so input under four bytes is refused as no XQI stream instead of
    // as one cut short.
    if (reader.BitsLeft() < 32 || reader.Read(32) != kUserDataStartCode) {
        throw XqiError("Not an XQI stream: no size header (00 00 01 B2)", 0);
    }
    XqiSize size;
    size.width = CheckedSide("width", int(reader.Read(16)), kMaxXqiWidth, kSizeFieldOffset);
    size.height = CheckedSide("height", int(reader.Read(16)), kMaxXqiHeight, kSizeFieldOffset + 2);
    return size;
}

// Good for one Read: the address, scale and counts are not reset.
class StreamReader {
public:
    StreamReader(std::span<const std::uint8_t> stream, BlockSink* sink) : reader_(stream), sink_(sink) {}

    XqiInfo Read() {
        info_.byteCount = reader_.Bytes().size();
        ReadSizeHeader();
        StartCode next = NextStartCode(reader_);
        // A palette is accepted only here. A second user data block reaches the loop below and is
        // refused, its code B2 being above the last slice code AF.
        if (next.code == kUserDataCode) {
            ReadPalette();
            next = NextStartCode(reader_);
        }
        // Must come before Start, which allocates the planes from the header's size.
        CheckLengthForSize();
        if (sink_ != nullptr) sink_->Start(info_.width, info_.height);

        while (next.code != kEndCode) {
            if (next.code < kFirstSliceCode || next.code > kLastSliceCode) {
                throw XqiError("Unexpected start code 00 00 01 " + Hex(next.code), next.offset);
            }
            ReadSlice(next.code - kFirstSliceCode, next.offset);
            next = NextStartCode(reader_);
        }
        // Catches macroblocks missing at the end, which no later slice is there to reveal.
        if (nextAddress_ != macroblockCount_) {
            throw XqiError("End code after " + std::to_string(nextAddress_) + " of " +
                               std::to_string(macroblockCount_) + " macroblocks",
                           next.offset);
        }
        if (reader_.ByteOffset() != reader_.Bytes().size()) {
            throw XqiError("Trailing bytes after the end code", reader_.ByteOffset());
        }
        return info_;
    }

private:
    void ReadSizeHeader() {
        const XqiSize size = ReadSizeFields(reader_);
        info_.width = size.width;
        info_.height = size.height;
        macroblocksPerRow_ = info_.width / 16;
        macroblockRows_ = info_.height / 16;
        macroblockCount_ = macroblocksPerRow_ * macroblockRows_;
    }

    void ReadPalette() {
        Palette palette{};
        for (std::uint32_t& word : palette) word = reader_.Read(32);
        info_.palette = palette;
    }

    // For 16 x 16 without a palette, 12 bytes are read by now, one macroblock of 30 bits rounds up
    // to 4 bytes and the end code takes 4, so 20 are needed.
    void CheckLengthForSize() const {
        // Header bytes so far, the first slice start code, the macroblocks and the end code.
        const std::uint64_t needed =
            reader_.ByteOffset() + (std::uint64_t(macroblockCount_) * kMinimumMacroblockBits + 7) / 8 + 4;
        // Cut short, or a header that lies about its size: nothing tells them apart, so it reads as the first.
        if (needed > reader_.Bytes().size()) {
            const std::string picture = std::to_string(info_.width) + " x " + std::to_string(info_.height);
            throw XqiError::CutShort(reader_.Bytes().size(),
                                     "; a " + picture + " picture needs at least " + std::to_string(needed) + " bytes");
        }
    }

    void NoteScale(int scale) {
        // 0 stands for no scale noted yet; ReadQuantiserScale refuses 0, so no real scale can be
        // mistaken for it.
        const bool first = info_.minQuantiserScale == 0;
        info_.minQuantiserScale = first ? scale : std::min(info_.minQuantiserScale, scale);
        info_.maxQuantiserScale = first ? scale : std::max(info_.maxQuantiserScale, scale);
    }

    void ReadSlice(int row, std::size_t startCodeOffset) {
        const std::string slice = "slice for row " + std::to_string(row);
        if (row >= macroblockRows_) {
            throw XqiError(slice + " beyond the picture (rows 0 to " + std::to_string(macroblockRows_ - 1) + ")",
                           startCodeOffset);
        }
        ++info_.sliceCount;
        scale_ = ReadQuantiserScale(reader_);
        NoteScale(scale_);
        while (reader_.Read(1) != 0) reader_.Skip(8);  // extra information, of no meaning here
        // DC prediction starts afresh, so no slice depends on the levels of the one before.
        dcPredictors_ = {128, 128, 128};

        // One before the row's first macroblock, so that an increment of 1 lands on column 0: with
        // 5 per row, row 2 starts from 9 and reaches 10.
        int previous = row * macroblocksPerRow_ - 1;
        bool first = true;
        do {
            const std::size_t at = reader_.ByteOffset();
            const int increment = ReadAddressIncrement();
            const int address = previous + increment;
            // Past these three tests the address equals nextAddress_. A slice may start in
            // mid-row, provided the one before stopped there, and may run on into later rows,
            // since only its start is tied to the row.
            if (first) {
                if (address >= (row + 1) * macroblocksPerRow_) throw XqiError(slice + " starts past its row", at);
                if (address < nextAddress_) throw XqiError(slice + " is out of order", startCodeOffset);
                if (address > nextAddress_) throw XqiError(MissingMacroblocks(nextAddress_, address - 1), at);
            } else if (increment > 1) {
                throw XqiError("Skipped macroblocks in an intra picture", at);
            } else if (address >= macroblockCount_) {
                throw XqiError("Macroblock past the end of the picture", at);
            }
            ReadMacroblock(address);
            previous = address;
            nextAddress_ = address + 1;
            first = false;
        } while (reader_.Peek(23) != 0);  // 23 zero bits begin the next start code
        // NextStartCode needs a byte boundary, and the last block may end anywhere in a byte.
        reader_.SkipToByteBoundary();
    }

    // Stuffing and escapes included; refused once it would pass the picture.
    int ReadAddressIncrement() {
        int increment = 0;
        for (;;) {
            const std::size_t at = reader_.ByteOffset();
            const std::optional<int> code = AddressIncrementCodes().Read(reader_);
            if (!code) throw XqiError("Invalid macroblock address increment", at);
            // Stuffing adds nothing to the increment and may be repeated.
            if (*code == kMacroblockStuffing) continue;
            increment += *code == kMacroblockEscape ? 33 : *code;
            // Tested after each code, so a long chain of escapes ends here before the sum can
            // overflow.
            if (increment > macroblockCount_) throw XqiError("Macroblock address increment past the picture", at);
            if (*code != kMacroblockEscape) return increment;
        }
    }

    void ReadMacroblock(int address) {
        const std::size_t at = reader_.ByteOffset();
        const std::optional<int> type = IntraMacroblockTypeCodes().Read(reader_);
        if (!type) throw XqiError("Macroblock type not intra", at);
        if (*type == kIntraWithQuantiser) {
            scale_ = ReadQuantiserScale(reader_);
            NoteScale(scale_);
        }
        // Without a sink, or with one that wants DC alone, the run/level codes are still read and
        // checked but their levels are not kept.
        const bool levelsWanted = sink_ != nullptr && !sink_->DcOnly();
        IntraBlockLevels block;
        for (int k = 0; k < 6; ++k) {
            const std::size_t blockAt = reader_.ByteOffset();
            if (levelsWanted) {
                block = ReadIntraBlock(reader_, k < 4);
            } else {
                block.dcDifference = SkipIntraBlock(reader_, k < 4);
            }
            // Blocks 0..3 share predictor 0, block 4 uses 1 and block 5 uses 2. Differences of 5
            // and -3 at the start of a slice give luminance levels 133 and 130.
            int& predictor = dcPredictors_[std::size_t(k < 4 ? 0 : k - 3)];
            predictor += block.dcDifference;
            // DC values beyond 255 * 8 leave the range of the inverse transform's input.
            if (predictor < 0 || predictor > 255) throw XqiError("DC value out of range", blockAt);
            // Placed after the range check, so a pass without a sink refuses the same DC faults.
            if (sink_ == nullptr) continue;
            if (levelsWanted) {
                // Fills the place ReadIntraBlock leaves at zero; InverseQuantizeIntra multiplies
                // it by 8, making 128 into 1024.
                block.levels[0] = predictor;
                sink_->Block(address, k, InverseQuantizeIntra(block.levels, scale_));
            } else {
                sink_->Dc(address, k, predictor);
            }
        }
    }

    BitReader reader_;
    // Not owned; null means check only.
    BlockSink* sink_;
    XqiInfo info_;
    int macroblocksPerRow_ = 0;
    int macroblockRows_ = 0;
    int macroblockCount_ = 0;
    int nextAddress_ = 0;  // the next macroblock the picture needs
    int scale_ = 0;
    // Luminance, Cb and Cr, as DC levels; 128 is the mid-grey each slice starts from.
    std::array<int, 3> dcPredictors_{};
};

}  // namespace

// The faults are thrown where they are found, deep in the bits; they stop here.
Result<XqiSize> ReadXqiSize(std::span<const std::uint8_t> head) try {
    // The first 8 bytes of a stream are enough, as nothing after the size fields is read.
    BitReader reader(head);
    return ReadSizeFields(reader);
} catch (const XqiError& error) {
    return Failure{error.what()};
}

Result<XqiInfo> ReadXqiStream(std::span<const std::uint8_t> stream, BlockSink* sink) try {
    // On failure the sink may already have taken blocks, so the caller must discard what it built.
    return StreamReader(stream, sink).Read();
} catch (const XqiError& error) {
    return Failure{error.what()};
} catch (const std::bad_alloc&) {
    // Also covers an allocation that fails inside the sink's Start.
    return Failure{"Not enough memory for the picture"};
}

}  // namespace ruvelo
