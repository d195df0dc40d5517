// The decoder on its own: code tables against the encoder's, the inverse
// transform's accuracy, colour conversion back, refusal of every kind of bad
// stream, and the quality of a round trip through encoder and decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "tests/bit_strings.h"
#include "decoder/bit_reader.h"
#include "decoder/intra_block.h"
#include "decoder/inverse_dct.h"
#include "decoder/inverse_quantiser.h"
#include "decoder/mpeg1_codes.h"
#include "decoder/plane_psnr.h"
#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"
#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/encode_picture.h"
#include "tests/encode_in_memory.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

using testing::BitsWrittenBy;

// Hand-made streams: fields as bit strings, start codes byte aligned.
class StreamBuilder {
public:
    // '0' and '1'; anything else is ignored, so fields can be spaced.
    StreamBuilder& Bits(std::string_view bits) {
        for (char bit : bits) {
            if (bit == '0' || bit == '1') Put(bit == '1');
        }
        return *this;
    }
    // The low `count` bits of `value`, count 0..32.
    StreamBuilder& Number(std::uint32_t value, int count) {
        for (int b = count - 1; b >= 0; --b) Put((value >> b) & 1);
        return *this;
    }
    StreamBuilder& StartCode(std::uint8_t code) { return Stuffing(0).Number(0x000001, 24).Number(code, 8); }
    StreamBuilder& SizeHeader(int width, int height) {
        return StartCode(0xB2).Number(std::uint32_t(width), 16).Number(std::uint32_t(height), 16);
    }
    // Slice start code for `row`, a quantiser scale, no extra information.
    StreamBuilder& Slice(int row, int scale = 3) { return StartCode(std::uint8_t(1 + row)).Number(scale, 5).Bits("0"); }
    std::vector<std::uint8_t> End() {
        StartCode(0xB7);
        return bytes_;
    }
    // Zero bits to a byte boundary, then `count` zero bytes of stuffing.
    StreamBuilder& Stuffing(int count) {
        while (bitCount_ % 8 != 0) Put(false);
        for (int i = 0; i < count; ++i) Number(0, 8);
        return *this;
    }
    // The end code after sixteen zero bytes of stuffing.
    std::vector<std::uint8_t> PaddedEnd() { return Stuffing(16).End(); }
    std::vector<std::uint8_t> Bytes() { return Stuffing(0).bytes_; }

private:
    void Put(bool bit) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= std::uint8_t(0x80 >> (bitCount_ % 8));
        ++bitCount_;
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t bitCount_ = 0;
};

// Increment 1, intra, four luminance and two chrominance blocks of DC
// difference 0 and end of block: mid-grey after a slice start.
constexpr const char* kGreyMacroblock = "1 1  100 10  100 10  100 10  100 10  00 10  00 10";

// A mid-grey picture, one slice per macroblock row.
StreamBuilder Grey(int width, int height) {
    StreamBuilder stream;
    stream.SizeHeader(width, height);
    for (int row = 0; row < height / 16; ++row) {
        stream.Slice(row);
        for (int column = 0; column < width / 16; ++column) stream.Bits(kGreyMacroblock);
    }
    return stream;
}

using testing::EncodeInMemory;

std::vector<std::uint8_t> BytesOf(const std::string& bits) { return StreamBuilder().Bits(bits).Bytes(); }

// ---------------------------------------------------------------- blocks

// Every pair the encoder can write, table code or escape, reads back as
// itself at its place in the scan, after a DC difference of either size table.
TEST(IntraBlock, ReadsEveryRunAndLevelTheEncoderWrites) {
    for (int run = 0; run <= 62; ++run) {
        for (int level = -255; level <= 255; ++level) {
            if (level == 0) continue;
            const bool luma = (run + level) % 2 == 0;
            const int dc = (level * 7) % 256;
            const std::string bits = BitsWrittenBy([&](BitWriter& writer) {
                luma ? CodeLumaDc(writer, dc) : CodeChromaDc(writer, dc);
                CodeRunLevel(writer, run, level);
                WriteBits(writer, 0b10, 2);
            });
            const std::vector<std::uint8_t> bytes = BytesOf(bits);
            BitReader reader(bytes);
            const IntraBlockLevels block = ReadIntraBlock(reader, luma);
            ASSERT_EQ(block.dcDifference, dc) << "run " << run << " level " << level;
            std::array<int, 64> expected{};
            expected[kZigzagOrder[std::size_t(run + 1)]] = level;
            ASSERT_EQ(block.levels, expected) << "run " << run << " level " << level;
            ASSERT_EQ(reader.BitsLeft(), bytes.size() * 8 - bits.size()) << "consumed exactly the block";
        }
    }
}

TEST(IntraBlock, ReadsEveryDcDifference) {
    for (int difference = -255; difference <= 255; ++difference) {
        for (bool luma : {true, false}) {
            const std::vector<std::uint8_t> bytes = BytesOf(BitsWrittenBy([&](BitWriter& writer) {
                luma ? CodeLumaDc(writer, difference) : CodeChromaDc(writer, difference);
                WriteBits(writer, 0b10, 2);
            }));
            BitReader reader(bytes);
            EXPECT_EQ(ReadIntraBlock(reader, luma).dcDifference, difference) << (luma ? "luma" : "chroma");
        }
    }
}

TEST(IntraBlock, SeveralCoefficientsFillTheScanInOrder) {
    // DC +1 ("00" "1"), run 0 level 1, run 2 level -1, escape run 5 level 200, end of block.
    const std::vector<std::uint8_t> bytes = BytesOf("00 1  11 0  0101 1  000001 000101 00000000 11001000  10");
    BitReader reader(bytes);
    const IntraBlockLevels block = ReadIntraBlock(reader, true);
    EXPECT_EQ(block.dcDifference, 1);
    std::array<int, 64> expected{};
    expected[kZigzagOrder[1]] = 1;
    expected[kZigzagOrder[4]] = -1;
    expected[kZigzagOrder[10]] = 200;
    EXPECT_EQ(block.levels, expected);
}

TEST(InverseQuantiser, WeightsOddifiesAndClamps) {
    struct Case {
        std::size_t index;
        int level;
        int scale;
        int coefficient;
    };
    const Case cases[] = {
        {1, 1, 1, 1},          // 2 * 1 * 1 * 16 / 16 = 2, even: one step toward zero
        {1, -1, 1, -1},
        {2, 3, 5, 35},         // 2 * 3 * 5 * 19 / 16 = 35.6, truncated
        {2, -3, 5, -35},
        {63, 255, 31, 2047},   // far beyond the range in both directions
        {63, -255, 31, -2048},
    };
    for (const Case& c : cases) {
        std::array<int, 64> levels{};
        levels[0] = 100;
        levels[c.index] = c.level;
        const std::array<int, 64> coefficients = InverseQuantizeIntra(levels, c.scale);
        EXPECT_EQ(coefficients[0], 800) << "DC is 8 times its level whatever the scale";
        EXPECT_EQ(coefficients[c.index], c.coefficient) << "level " << c.level << " scale " << c.scale;
    }
}

// ---------------------------------------------------------------- inverse DCT

// basis[8k + j] = C(k)/2 cos((2j + 1) k pi / 16) in long double, for the
// direct two-dimensional sums the inverse transform is measured against.
std::array<long double, 64> ReferenceBasis() {
    const long double pi = 3.141592653589793238462643383279502884L;
    std::array<long double, 64> basis{};
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 8; ++j) {
            basis[std::size_t(8 * k + j)] = (k == 0 ? std::sqrt(0.125L) : 0.5L) * std::cos((2 * j + 1) * k * pi / 16);
        }
    }
    return basis;
}

// The accuracy test of IEEE 1180: random blocks in three ranges and their
// negations, transformed, rounded and clipped to coefficients, then
// inverted by ours and by the direct sum.
TEST(InverseDct, MeetsTheIeee1180Limits) {
    const std::array<long double, 64> basis = ReferenceBasis();
    const auto b = [&](int k, int j) { return basis[std::size_t(8 * k + j)]; };
    struct Range {
        int low;
        int high;
    };
    for (const Range range : {Range{-256, 255}, Range{-5, 5}, Range{-300, 300}}) {
        for (int sign : {1, -1}) {
            std::mt19937 random(1180);
            std::uniform_int_distribution<int> sample(range.low, range.high);
            std::array<double, 64> errorSum{};
            std::array<double, 64> squaredSum{};
            int peak = 0;
            constexpr int kBlocks = 10000;
            for (int n = 0; n < kBlocks; ++n) {
                std::array<int, 64> samples;
                for (int& s : samples) s = sign * sample(random);
                std::array<int, 64> coefficients{};
                for (int k = 0; k < 8; ++k) {
                    for (int m = 0; m < 8; ++m) {
                        long double sum = 0;
                        for (int r = 0; r < 8; ++r) {
                            for (int j = 0; j < 8; ++j) sum += samples[std::size_t(8 * r + j)] * b(k, r) * b(m, j);
                        }
                        coefficients[std::size_t(8 * k + m)] = std::clamp(int(std::lround(sum)), -2048, 2047);
                    }
                }
                // Ours works on unshifted samples 0..255: move the block up
                // by 128 (DC + 1024) and compare what survives clipping.
                std::array<int, 64> shifted = coefficients;
                shifted[0] += 1024;
                std::array<std::uint8_t, 64> ours{};
                InverseDct(shifted, ours.data(), 8);
                for (int r = 0; r < 8; ++r) {
                    for (int j = 0; j < 8; ++j) {
                        long double sum = 0;
                        for (int k = 0; k < 8; ++k) {
                            for (int m = 0; m < 8; ++m) sum += coefficients[std::size_t(8 * k + m)] * b(k, r) * b(m, j);
                        }
                        const int reference = std::clamp(int(std::lround(sum)) + 128, 0, 255);
                        const int error = int(ours[std::size_t(8 * r + j)]) - reference;
                        peak = std::max(peak, std::abs(error));
                        errorSum[std::size_t(8 * r + j)] += error;
                        squaredSum[std::size_t(8 * r + j)] += error * error;
                    }
                }
            }
            double overallError = 0;
            double overallSquared = 0;
            for (std::size_t i = 0; i < 64; ++i) {
                EXPECT_LE(std::abs(errorSum[i]) / kBlocks, 0.015) << "mean error at " << i;
                EXPECT_LE(squaredSum[i] / kBlocks, 0.06) << "mean square error at " << i;
                overallError += errorSum[i];
                overallSquared += squaredSum[i];
            }
            EXPECT_LE(peak, 1);
            EXPECT_LE(std::abs(overallError) / (64.0 * kBlocks), 0.0015);
            EXPECT_LE(overallSquared / (64.0 * kBlocks), 0.02);
        }
    }
}

TEST(InverseDct, ZeroCoefficientsGiveMidGreyAndBlocksLandAtTheirStride) {
    std::array<std::uint8_t, 16 * 8> samples{};
    samples.fill(7);
    std::array<int, 64> coefficients{};
    coefficients[0] = 1024;
    InverseDct(coefficients, samples.data() + 8, 16);
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < 16; ++column) {
            EXPECT_EQ(samples[row * 16 + column], column < 8 ? 7 : 128) << row << ", " << column;
        }
    }
}

// ---------------------------------------------------------------- colour

// Solid colours through the encoder's conversion and back: 4:2:0 loses
// nothing on a solid picture, so only rounding is left.
TEST(ConvertToRgb, InvertsTheEncodersConversion) {
    const std::array<std::uint8_t, 3> colours[] = {
        {0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},     {0, 0, 255},
        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128}, {200, 30, 90},
    };
    for (const auto& bgr : colours) {
        const testing::Picture picture = testing::Solid(2, 2, bgr[0], bgr[1], bgr[2]);
        DecodedPlanes planes{2, 2, std::vector<std::uint8_t>(4), std::vector<std::uint8_t>(1),
                             std::vector<std::uint8_t>(1)};
        ConvertToYCbCr420(planes.y.data(), planes.cb.data(), planes.cr.data(), picture.pixels.data(), 2, 2, 1.0f);
        const std::vector<std::uint8_t> rgb = ConvertToRgb(planes);
        for (std::size_t pixel = 0; pixel < 4; ++pixel) {
            EXPECT_NEAR(rgb[3 * pixel], bgr[2], 1)
                << "red of " << int(bgr[2]) << "," << int(bgr[1]) << "," << int(bgr[0]);
            EXPECT_NEAR(rgb[3 * pixel + 1], bgr[1], 1) << "green";
            EXPECT_NEAR(rgb[3 * pixel + 2], bgr[0], 1) << "blue";
        }
    }
}

TEST(ConvertToRgb, EachChromaSampleServesItsTwoByTwoPixels) {
    // Grey luma; Cb high in the left chroma column, Cr high in the right one.
    DecodedPlanes planes{4, 2, std::vector<std::uint8_t>(8, 128), {228, 128}, {128, 228}};
    const std::vector<std::uint8_t> rgb = ConvertToRgb(planes);
    for (std::size_t row = 0; row < 2; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            const std::uint8_t* pixel = &rgb[(row * 4 + column) * 3];
            if (column < 2) {
                EXPECT_GT(pixel[2], 250) << "blue from Cb at " << row << ", " << column;
            } else {
                EXPECT_GT(pixel[0], 250) << "red from Cr at " << row << ", " << column;
            }
        }
    }
}

// ---------------------------------------------------------------- streams

TEST(DecodeXqi, ReadsTheHeaderPaletteSlicesAndScale) {
    Palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = 0x00000100u * std::uint32_t(i) + 1;  // 00 00 01 xx
    const std::vector<std::uint8_t> stream = EncodeInMemory(testing::Scene(48, 32), 13, 1.0f, &palette);
    const Result<XqiInfo> info = ReadXqiInfo(stream);
    ASSERT_TRUE(info.Ok()) << info.Error();
    EXPECT_EQ(info->width, 48);
    EXPECT_EQ(info->height, 32);
    EXPECT_EQ(info->palette, palette);
    EXPECT_EQ(info->sliceCount, 2);
    EXPECT_EQ(info->minQuantiserScale, 6);
    EXPECT_EQ(info->maxQuantiserScale, 6);
    EXPECT_EQ(info->byteCount, stream.size());

    const Result<DecodedXqi> decoded = DecodeXqi(stream);
    ASSERT_TRUE(decoded.Ok()) << decoded.Error();
    EXPECT_EQ(decoded->info.sliceCount, 2);
    EXPECT_EQ(decoded->planes.y.size(), 48u * 32u);
    EXPECT_EQ(decoded->planes.cb.size(), 24u * 16u);
    EXPECT_EQ(decoded->planes.cr.size(), 24u * 16u);
    EXPECT_FALSE(ReadXqiInfo(EncodeInMemory(testing::Scene(16, 16), 6))->palette.has_value());
}

TEST(DecodeXqi, AcceptsTheSliceFormsAnIntraPictureMayUse) {
    StreamBuilder stream;
    stream.SizeHeader(48, 32);
    // Extra slice information bytes, then stuffing before the first increment.
    stream.StartCode(0x01).Number(3, 5).Bits("1 10101010  1 00000000  0");
    stream.Bits("0000 0001 111  0000 0001 111").Bits(kGreyMacroblock);
    // Intra with its own scale, then a slice that starts at column 2 and runs on into row 1.
    stream.Bits("1 01 11111  100 10  100 10  100 10  100 10  00 10  00 10");
    stream.Slice(0, 7).Bits("010 1  100 10  100 10  100 10  100 10  00 10  00 10").Bits(kGreyMacroblock);
    // Zero bytes of stuffing before the start code of a slice in the middle of row 1.
    stream.Stuffing(2);
    stream.Slice(1, 1).Bits("011 1  100 10  100 10  100 10  100 10  00 10  00 10").Bits(kGreyMacroblock);
    const Result<DecodedXqi> result = DecodeXqi(stream.End());
    ASSERT_TRUE(result.Ok()) << result.Error();
    EXPECT_EQ(result->info.sliceCount, 3);
    EXPECT_EQ(result->info.minQuantiserScale, 1);
    EXPECT_EQ(result->info.maxQuantiserScale, 31);
    EXPECT_EQ(result->planes.y, std::vector<std::uint8_t>(48 * 32, 128));
}

struct BadStream {
    const char* fault;
    std::vector<std::uint8_t> stream;
    const char* error;
};

std::vector<std::uint8_t> WithBytes(std::vector<std::uint8_t> stream, const std::vector<std::uint8_t>& extra) {
    stream.insert(stream.end(), extra.begin(), extra.end());
    return stream;
}

// Streams shorter than the fewest bytes their size can be coded in are
// refused before their fault is reached, so most of the faulty ones below
// end with zero bytes of stuffing before the end code.
std::vector<BadStream> BadStreams() {
    const std::vector<std::uint8_t> grey = Grey(16, 16).End();  // 21 bytes, slice data at 12..16
    StreamBuilder palette = StreamBuilder().SizeHeader(16, 16).StartCode(0xB2);
    for (int i = 0; i < 16; ++i) palette.Number(0x01020304, 32);
    const auto greySlice = [](int width, int height) { return StreamBuilder().SizeHeader(width, height).Slice(0); };
    return {
        {"empty", {}, "Not an XQI stream: no size header (00 00 01 B2) at byte 0"},
        {"other start code", {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x00, 0x10},
         "Not an XQI stream: no size header (00 00 01 B2) at byte 0"},
        {"width 0", Grey(0, 16).End(), "width 0 is empty at byte 4"},
        {"width not a multiple of 16", WithBytes(StreamBuilder().SizeHeader(24, 16).Bytes(), {0, 0, 1, 0xB7}),
         "width 24 is not a multiple of 16 at byte 4"},
        {"height beyond the format", StreamBuilder().SizeHeader(16, 2816).End(),
         "height 2816 is above the limit of 2800 at byte 6"},
        {"size beyond what the stream can hold",
         WithBytes(StreamBuilder().SizeHeader(4096, 2800).Bytes(),
                   std::vector<std::uint8_t>(grey.begin() + 8, grey.end())),
         "File is cut short: the stream ends at byte 21; a 4096 x 2800 picture needs at least 168016 bytes"},
        {"no start code after the header", WithBytes(StreamBuilder().SizeHeader(16, 16).Bytes(), {0xFF, 0, 0, 1}),
         "Expected a start code at byte 8"},
        {"second palette", palette.StartCode(0xB2).PaddedEnd(), "Unexpected start code 00 00 01 B2 at byte 76"},
        {"Quantiser scale 0", StreamBuilder().SizeHeader(16, 16).Slice(0, 0).Bits(kGreyMacroblock).End(),
         "Quantiser scale 0 at byte 12"},
        {"macroblock type 00", greySlice(16, 16).Bits("1 00 100 10").PaddedEnd(),
         "Macroblock type not intra at byte 12"},
        {"invalid address increment", greySlice(16, 16).Bits("0000 0001 001").PaddedEnd(),
         "Invalid macroblock address increment at byte 12"},
        {"invalid luminance DC size", greySlice(16, 16).Bits("1 1 1111 1110").PaddedEnd(),
         "invalid luminance DC size code at byte 13"},
        {"invalid chrominance DC size",
         greySlice(16, 16).Bits("1 1  100 10  100 10  100 10  100 10  1111 1111").PaddedEnd(),
         "invalid chrominance DC size code at byte 15"},
        {"Invalid run/level code", greySlice(16, 16).Bits("1 1 100 0000 0000 0000 1111").PaddedEnd(),
         "Invalid run/level code at byte 13"},
        {"Run past the end of the block", greySlice(16, 16).Bits("1 1 100 000001 111111 00000001 10").PaddedEnd(),
         "Run past the end of the block at byte 13"},
        {"run past the end after a full scan",
         greySlice(16, 16).Bits("1 1 100 000001 111110 00000001  11 0  10").PaddedEnd(),
         "Run past the end of the block at byte 15"},
        {"escape level with a shorter form",
         greySlice(16, 16).Bits("1 1 100 000001 000000 00000000 00000101").PaddedEnd(),
         "Invalid escape level at byte 13"},
        {"escape level -256", greySlice(16, 16).Bits("1 1 100 000001 000000 10000000 00000000").PaddedEnd(),
         "Invalid escape level at byte 13"},
        {"DC beyond 255", greySlice(16, 16).Bits("1 1 1111 110 11001000 10").PaddedEnd(),
         "DC value out of range at byte 13"},
        {"skipped macroblock", greySlice(48, 16).Bits(kGreyMacroblock).Bits("011 1").PaddedEnd(),
         "Skipped macroblocks in an intra picture at byte 16"},
        {"macroblock past the end", greySlice(16, 16).Bits(kGreyMacroblock).Bits(kGreyMacroblock).PaddedEnd(),
         "Macroblock past the end of the picture at byte 16"},
        {"slice starting past its row", greySlice(32, 32).Bits("010 1").PaddedEnd(),
         "slice for row 0 starts past its row at byte 12"},
        {"slice repeated", Grey(16, 32).Slice(0).Bits(kGreyMacroblock).End(),
         "slice for row 0 is out of order at byte 26"},
        {"slice missing", greySlice(16, 48).Bits(kGreyMacroblock).Slice(2).Bits(kGreyMacroblock).PaddedEnd(),
         "macroblock 1 is missing at byte 21"},
        {"slice beyond the picture", Grey(16, 16).Slice(1).Bits(kGreyMacroblock).End(),
         "slice for row 1 beyond the picture (rows 0 to 0) at byte 17"},
        {"end code before the last macroblock", greySlice(16, 32).Bits(kGreyMacroblock).PaddedEnd(),
         "End code after 1 of 2 macroblocks at byte 33"},
        {"other start code between slices", Grey(16, 16).StartCode(0xB3).End(),
         "Unexpected start code 00 00 01 B3 at byte 17"},
        {"no end code", WithBytes(std::vector<std::uint8_t>(grey.begin(), grey.end() - 4), {0, 0, 0, 0}),
         "File is cut short: the stream ends at byte 21"},
        {"trailing zero", WithBytes(grey, {0x00}), "Trailing bytes after the end code at byte 21"},
        {"trailing garbage", WithBytes(grey, {0x47, 0x11}), "Trailing bytes after the end code at byte 21"},
    };
}

TEST(DecodeXqi, RefusesBadStreamsNamingTheByte) {
    for (const BadStream& bad : BadStreams()) {
        const Result<XqiInfo> checked = ReadXqiInfo(bad.stream);
        ASSERT_FALSE(checked.Ok()) << bad.fault;
        EXPECT_EQ(checked.Error(), bad.error) << bad.fault;
        for (const XqiScale scale : {XqiScale::Whole, XqiScale::Eighth}) {
            const Result<DecodedXqi> decoded = DecodeXqi(bad.stream, scale);
            ASSERT_FALSE(decoded.Ok()) << bad.fault;
            EXPECT_EQ(decoded.Error(), bad.error) << bad.fault;
        }
    }
}

// The size from the header alone, as a reader learns it before the rest of
// the stream has arrived; a header it refuses is refused as DecodeXqi does.
TEST(ReadXqiSize, ReadsTheHeaderAloneAndRefusesWhatDecodeXqiRefusesThere) {
    const std::vector<std::uint8_t> stream = EncodeInMemory(testing::Scene(48, 32), 6);
    const Result<XqiSize> size = ReadXqiSize(std::span(stream).first(kXqiSizeHeaderBytes));
    ASSERT_TRUE(size.Ok()) << size.Error();
    EXPECT_EQ(size->width, 48);
    EXPECT_EQ(size->height, 32);
    EXPECT_EQ(ReadXqiSize(std::span(stream).first(kXqiSizeHeaderBytes - 1)).Error(),
              "File is cut short: the stream ends at byte 7");

    int headerFaults = 0;
    for (const BadStream& bad : BadStreams()) {
        const std::span<const std::uint8_t> head =
            std::span(bad.stream).first(std::min(bad.stream.size(), kXqiSizeHeaderBytes));
        const Result<XqiSize> result = ReadXqiSize(head);
        if (result.Ok()) continue;
        ++headerFaults;
        EXPECT_EQ(result.Error(), bad.error) << bad.fault;
    }
    EXPECT_EQ(headerFaults, 5) << "empty, other start code, width 0, width 24, height 2816";
}

// Records each block's DC level as the whole decode receives it: its DC
// coefficient, which is 8 times the level.
class DcRecorder final : public BlockSink {
public:
    void Start(int width, int height) override { planes = {width / 8, height / 8, {}, {}, {}}; }
    void Block(int macroblock, int block, const std::array<int, 64>& coefficients) override {
        EXPECT_EQ(coefficients[0] % 8, 0);
        levels.push_back({macroblock, block, coefficients[0] / 8});
    }
    struct Level {
        int macroblock, block, level;
    };
    DecodedPlanes planes;
    std::vector<Level> levels;
};

// 16 x 16 squares of random colours: every block flat, so the whole
// picture's blocks are their DC levels repeated.
testing::Picture Squares(int width, int height, unsigned seed) {
    testing::Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    std::mt19937 random(seed);
    std::vector<std::uint8_t> colours(std::size_t(width / 16) * std::size_t(height / 16) * 3);
    for (std::uint8_t& value : colours) value = std::uint8_t(random());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t square = std::size_t(y / 16) * std::size_t(width / 16) + std::size_t(x / 16);
            std::copy_n(&colours[3 * square], 3, &picture.pixels[3 * (std::size_t(y) * std::size_t(width) + std::size_t(x))]);
        }
    }
    return picture;
}

// The picture at 1/8 holds each block's DC level where the block stands:
// luminance blocks 2 x 2 to a macroblock, one chrominance sample each.
TEST(DecodeXqi, AtAnEighthGivesEachBlocksDcLevel) {
    struct Case {
        const char* name;
        testing::Picture picture;
    };
    const Case cases[] = {
        {"noise", testing::Noise(48, 32, 3)},  // escapes and the longest codes
        {"scene", testing::Scene(64, 48)},
        {"squares", Squares(80, 32, 9)},
    };
    for (const Case& c : cases) {
        for (const int quantiser : {2, 12, 62}) {
            const std::string what = std::string(c.name) + " at quantiser " + std::to_string(quantiser);
            const std::vector<std::uint8_t> stream = EncodeInMemory(c.picture, quantiser);
            const Result<DecodedXqi> eighth = DecodeXqi(stream, XqiScale::Eighth);
            ASSERT_TRUE(eighth.Ok()) << what << ": " << eighth.Error();
            const DecodedPlanes& planes = eighth->planes;
            EXPECT_EQ(eighth->info.width, c.picture.width) << what;
            ASSERT_EQ(planes.width, c.picture.width / 8) << what;
            ASSERT_EQ(planes.height, c.picture.height / 8) << what;
            ASSERT_EQ(planes.y.size(), std::size_t(planes.width * planes.height)) << what;
            ASSERT_EQ(planes.cb.size(), planes.y.size() / 4) << what;

            DcRecorder recorder;
            ASSERT_TRUE(ReadXqiStream(stream, &recorder).Ok()) << what;
            const int perRow = c.picture.width / 16;
            for (const DcRecorder::Level& dc : recorder.levels) {
                const int x = dc.macroblock % perRow;
                const int y = dc.macroblock / perRow;
                const std::uint8_t got =
                    dc.block < 4 ? planes.y[std::size_t((2 * y + dc.block / 2) * planes.width + 2 * x + dc.block % 2)]
                                 : (dc.block == 4 ? planes.cb : planes.cr)[std::size_t(y * perRow + x)];
                ASSERT_EQ(got, dc.level) << what << ": macroblock " << dc.macroblock << " block " << dc.block;
            }
            if (c.name != std::string_view("squares") || quantiser != 2) continue;
            const Result<DecodedXqi> whole = DecodeXqi(stream);
            ASSERT_TRUE(whole.Ok());
            for (int y = 0; y < c.picture.height; ++y) {
                for (int x = 0; x < c.picture.width; ++x) {
                    ASSERT_EQ(whole->planes.y[std::size_t(y * c.picture.width + x)],
                              planes.y[std::size_t((y / 8) * planes.width + x / 8)])
                        << x << ", " << y;
                }
            }
        }
    }
}

// The byte a refusal names ("... at byte 70"), if it names one.
std::optional<std::size_t> ByteNamed(const std::string& error) {
    const std::size_t at = error.find(" at byte ");
    if (at == std::string::npos) return std::nullopt;
    const std::string tail = error.substr(at + 9);
    if (tail.empty() || tail[0] < '0' || tail[0] > '9') return std::nullopt;
    return std::stoul(tail);
}

// Every prefix is refused at a byte within it; once the size header is
// whole, as cut short where it ends, the length check included.
TEST(DecodeXqi, RefusesEveryTruncation) {
    Palette palette{};
    const std::vector<std::uint8_t> stream = EncodeInMemory(testing::Noise(32, 32, 5), 6, 1.0f, &palette);
    for (std::size_t length = 0; length < stream.size(); ++length) {
        const std::vector<std::uint8_t> prefix(stream.begin(), stream.begin() + std::ptrdiff_t(length));
        const Result<DecodedXqi> result = DecodeXqi(prefix);
        ASSERT_FALSE(result.Ok()) << length << " bytes";
        const Result<DecodedXqi> eighth = DecodeXqi(prefix, XqiScale::Eighth);
        ASSERT_FALSE(eighth.Ok()) << length << " bytes";
        EXPECT_EQ(eighth.Error(), result.Error());
        const std::optional<std::size_t> named = ByteNamed(result.Error());
        ASSERT_TRUE(named) << result.Error();
        EXPECT_LE(*named, length) << result.Error();
        if (length < kXqiSizeHeaderBytes) continue;
        const std::string cut = "File is cut short: the stream ends at byte " + std::to_string(length);
        EXPECT_TRUE(result.Error() == cut || result.Error().starts_with(cut + "; ")) << result.Error();
    }
}

// Measured PSNR of encoder input planes against our decode, in dB over all
// three planes; each bound is the measurement rounded down to 0.1 dB, so a
// change in the encoder or the decoder that costs quality shows.
TEST(DecodeXqi, RoundTripKeepsItsQuality) {
    struct Case {
        const char* name;
        testing::Picture picture;
        int quantiser;
        double minimumPsnr;
    };
    const Case cases[] = {
        {"scene", testing::Scene(176, 144), 2, 44.9},  {"scene", testing::Scene(176, 144), 6, 36.9},
        {"scene", testing::Scene(176, 144), 31, 25.7}, {"scene", testing::Scene(176, 144), 62, 23.3},
        {"noise", testing::Noise(64, 48, 3), 2, 44.4}, {"noise", testing::Noise(64, 48, 3), 6, 36.0},
        {"noise", testing::Noise(64, 48, 3), 31, 22.1}, {"noise", testing::Noise(64, 48, 3), 62, 17.9},
        {"grey", testing::Solid(32, 32, 90, 90, 90), 62, 99.0},
    };
    for (const Case& c : cases) {
        const Result<DecodedXqi> decoded = DecodeXqi(EncodeInMemory(c.picture, c.quantiser));
        ASSERT_TRUE(decoded.Ok()) << decoded.Error();
        PlaneSet original(c.picture.width, c.picture.height);
        ConvertToYCbCr420(original.Y(), original.Cb(), original.Cr(), c.picture.pixels.data(), c.picture.width,
                          c.picture.height, 1.0f);
        const PlanePsnr psnr = ComparePlanes(decoded->planes, {original.Y(), original.LumaSize()},
                                             {original.Cb(), original.ChromaSize()},
                                             {original.Cr(), original.ChromaSize()});
        EXPECT_GE(psnr.all, c.minimumPsnr) << c.name << " at q" << c.quantiser;
    }
}

}  // namespace
}  // namespace ruvelo
