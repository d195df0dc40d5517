// Streams decoded by Debian's ffmpeg and mpeg2dec: whatever the encoder
// writes must be a valid intra picture to two independent MPEG-1 decoders,
// and decode to the planes the encoder started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decoder/plane_psnr.h"
#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/encode_picture.h"
#include "encoder/quantiser.h"
#include "encoder/xqi_format.h"
#include "tests/bit_strings.h"
#include "tests/encode_in_memory.h"
#include "tests/mpeg1_decoders.h"
#include "tests/mpeg1_wrap.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::Mpeg1Decoder;
using testing::PlainBitWriter;
using testing::WrapXqiAsMpeg1;

// Decodes and checks that the decoder took the stream without a word of
// complaint and produced exactly one picture of the expected size.
std::vector<std::uint8_t> DecodeCleanly(const Mpeg1Decoder& decoder, const std::vector<std::uint8_t>& mpeg1,
                                        int width, int height) {
    std::vector<std::uint8_t> yuv = decoder.decode(mpeg1);
    EXPECT_EQ(yuv.size(), std::size_t(width) * std::size_t(height) * 3 / 2)
        << "expected one " << width << "x" << height << " picture from " << decoder.name;
    return yuv;
}

// ---------------------------------------------------------------- pictures

enum class Pattern { Gradient, Noise, ColourEdges };

const char* PatternName(Pattern pattern) {
    switch (pattern) {
        case Pattern::Gradient: return "Gradient";
        case Pattern::Noise: return "Noise";
        case Pattern::ColourEdges: return "ColourEdges";
    }
    return "?";
}

// Blue-green-red rows, stride 3 * width.
std::vector<std::uint8_t> MakePicture(Pattern pattern, int width, int height) {
    std::vector<std::uint8_t> bgr(std::size_t(width) * std::size_t(height) * 3);
    std::mt19937 random(12345);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bgr[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            switch (pattern) {
                case Pattern::Gradient:
                    p[0] = std::uint8_t(255 * x / (width - 1));
                    p[1] = std::uint8_t(255 * y / (height - 1));
                    p[2] = std::uint8_t(255 * (x + y) / (width + height - 2));
                    break;
                case Pattern::Noise:
                    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(random() & 0xFF);
                    break;
                case Pattern::ColourEdges: {
                    // Saturated red, green, blue and white bands, 5 and 7 pixels
                    // wide so the edges fall anywhere inside blocks.
                    static constexpr std::uint8_t kColours[4][3] = {
                        {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
                    const int band = (x / 5 + y / 7) % 5;
                    for (int c = 0; c < 3; ++c) p[c] = band == 4 ? 0 : kColours[band][c];
                    break;
                }
            }
        }
    }
    return bgr;
}


// The planes an outside decoder wrote (Y, Cb, Cr one after another) against those the encoder
// coded from, by the same measure `--stats` reports.
PlanePsnr CompareOutsideDecode(const PlaneSet& expected, const std::vector<std::uint8_t>& yuv) {
    const std::size_t luma = expected.LumaSize();
    const std::size_t chroma = expected.ChromaSize();
    const auto at = [&](std::size_t from, std::size_t count) {
        return std::vector<std::uint8_t>(yuv.begin() + std::ptrdiff_t(from), yuv.begin() + std::ptrdiff_t(from + count));
    };
    const DecodedPlanes decoded{expected.Width(), expected.Height(), at(0, luma), at(luma, chroma), at(luma + chroma, chroma)};
    return ComparePlanes(decoded, {expected.Y(), luma}, {expected.Cb(), chroma}, {expected.Cr(), chroma});
}

// ---------------------------------------------------------------- encoded pictures

struct PictureCase {
    Pattern pattern;
    int width;
    int height;
    int quantiser;
    float divisor;
    bool withPalette;
};

std::string CaseLabel(const PictureCase& c) {
    return std::string(PatternName(c.pattern)) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
           "_q" + std::to_string(c.quantiser) + (c.divisor == 1.0f ? "_d10" : "_d15") +
           (c.withPalette ? "_palette" : "");
}

// Lowest acceptable PSNR in dB, luma and chroma alike. Measured with
// ffmpeg 5.1 and mpeg2dec 0.5.1 (within 0.3 dB of each other on every
// picture), lowest plane of either over all sizes and both divisors:
//                 q=2    q=6    q=31   q=62
//   Gradient      51.6   47.0   33.8   33.6
//   Noise         43.0   34.5   21.2   16.6
//   ColourEdges   28.6   35.8   23.6   19.8
// (ColourEdges at q=2 and divisor 1.0: luma AC beyond level 255 is clipped,
// 44 dB otherwise.) The bounds sit about 3 dB lower. A wrong code or a lost
// bit desynchronises the rest of its slice, which leaves 10 dB or less, if
// the decoder does not report the damage first. The gradient at q=2 is held to
// 48 dB, which an error of one grey level over the whole picture breaks.
double MinimumPsnr(Pattern pattern, int quantiser) {
    struct Bound {
        Pattern pattern;
        std::array<double, 4> byQuantiser;  // q = 2, 6, 31, 62
    };
    static constexpr Bound kBounds[] = {
        {Pattern::Gradient, {48.0, 44.0, 30.5, 30.5}},
        {Pattern::Noise, {40.0, 31.5, 18.0, 13.5}},
        {Pattern::ColourEdges, {25.5, 32.5, 20.5, 16.5}},
    };
    const int column = quantiser == 2 ? 0 : quantiser == 6 ? 1 : quantiser == 31 ? 2 : 3;
    for (const Bound& bound : kBounds) {
        if (bound.pattern == pattern) return bound.byQuantiser[std::size_t(column)];
    }
    return std::numeric_limits<double>::infinity();
}

class EncodedPicture : public ::testing::TestWithParam<std::tuple<Mpeg1Decoder, PictureCase>> {};

TEST_P(EncodedPicture, DecodesToTheEncodersPlanes) {
    const auto& [decoder, c] = GetParam();
    const std::vector<std::uint8_t> bgr = MakePicture(c.pattern, c.width, c.height);
    // Words with zero bytes, so a palette that leaks into the slices shows.
    Palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = std::uint32_t(i) * 0x00010203u;

    const std::vector<std::uint8_t> xqi =
        testing::EncodeInMemory({c.width, c.height, bgr}, c.quantiser, c.divisor, c.withPalette ? &palette : nullptr);
    const std::optional<testing::XqiHeader> header = testing::ParseXqiHeader(xqi);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->hasPalette, c.withPalette);

    const std::vector<std::uint8_t> yuv = DecodeCleanly(decoder, WrapXqiAsMpeg1(xqi), c.width, c.height);
    ASSERT_EQ(yuv.size(), std::size_t(c.width) * std::size_t(c.height) * 3 / 2);

    PlaneSet expected(c.width, c.height);
    ConvertToYCbCr420(expected.Y(), expected.Cb(), expected.Cr(), bgr.data(), c.width, c.height, c.divisor);
    const PlanePsnr psnr = CompareOutsideDecode(expected, yuv);
    const double bound = MinimumPsnr(c.pattern, c.quantiser);
    EXPECT_GT(psnr.y, bound) << "Y";
    EXPECT_GT(psnr.cb, bound) << "Cb";
    EXPECT_GT(psnr.cr, bound) << "Cr";
    RecordProperty("psnr_y", std::to_string(psnr.y));
    RecordProperty("psnr_cb", std::to_string(psnr.cb));
    RecordProperty("psnr_cr", std::to_string(psnr.cr));
}

std::vector<PictureCase> AllPictureCases() {
    std::vector<PictureCase> cases;
    const std::array<std::array<int, 2>, 4> sizes = {{{16, 16}, {48, 32}, {176, 144}, {208, 112}}};
    for (Pattern pattern : {Pattern::Gradient, Pattern::Noise, Pattern::ColourEdges}) {
        for (const auto& size : sizes) {
            for (int quantiser : {2, 6, 31, 62}) {
                for (float divisor : {1.0f, 1.5f}) {
                    cases.push_back({pattern, size[0], size[1], quantiser, divisor, false});
                }
            }
        }
    }
    cases.push_back({Pattern::Gradient, 48, 32, 6, 1.0f, true});
    cases.push_back({Pattern::ColourEdges, 208, 112, 2, 1.5f, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PatternsSizesQuantisers, EncodedPicture,
                         ::testing::Combine(::testing::ValuesIn(testing::kMpeg1Decoders),
                                            ::testing::ValuesIn(AllPictureCases())),
                         testing::NamedBy([](const std::tuple<Mpeg1Decoder, PictureCase>& p) {
                             return std::string(std::get<0>(p).name) + "_" + CaseLabel(std::get<1>(p));
                         }));

// ---------------------------------------------------------------- every run/level code

// One AC coefficient of a block: `run` zeros in scan order, then `level`.
struct RunLevel {
    int run;
    int level;
};

// Raster index at each scan position, built from the diagonal walk rather
// than copied from the encoder.
std::array<int, 64> ZigzagOrder() {
    std::array<int, 64> order{};
    int position = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        const int first = diagonal < 8 ? 0 : diagonal - 7;
        const int last = diagonal < 8 ? diagonal : 7;
        for (int i = first; i <= last; ++i) {
            // Odd diagonals run down to the left, even ones up to the right.
            const int row = diagonal % 2 == 1 ? i : diagonal - i;
            order[std::size_t(position++)] = 8 * row + (diagonal - row);
        }
    }
    return order;
}

// Every pair with a code of its own, both signs; then pairs just past the
// table for every run (20-bit escape) and levels 41..255, -255..-41 (20- and
// 28-bit escapes).
std::vector<RunLevel> TestCoefficients() {
    // Highest level with a code, per run 0..31.
    static constexpr int kTableLevels[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                             2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<RunLevel> coefficients;
    for (int run = 0; run < 32; ++run) {
        for (int level = 1; level <= kTableLevels[run]; ++level) {
            coefficients.push_back({run, level});
            coefficients.push_back({run, -level});
        }
    }
    for (int run = 0; run <= 62; ++run) {
        const int level = 1 + (run < 32 ? kTableLevels[run] : 0);
        coefficients.push_back({run, run % 2 == 0 ? level : -level});
    }
    for (int level = 41; level <= 255; ++level) {
        coefficients.push_back({0, level});
        coefficients.push_back({0, -level});
    }
    return coefficients;
}

constexpr int kCodesInTables = 111;
constexpr int kSyntheticQuantiser = 8;  // scale 4: level 255 at scan position 1 is 2040, below 2047
constexpr int kSyntheticMacroblocksPerRow = 16;

struct SyntheticLayout {
    int width;
    int height;
    int macroblocks;
};

// One coefficient per block, so a code read as another pair moves or
// rescales that block's only coefficient and cannot hide among the others.
SyntheticLayout LayoutFor(std::size_t blocks) {
    const int macroblocks = int((blocks + 5) / 6);
    const int rows = (macroblocks + kSyntheticMacroblocksPerRow - 1) / kSyntheticMacroblocksPerRow;
    return {16 * kSyntheticMacroblocksPerRow, 16 * rows, rows * kSyntheticMacroblocksPerRow};
}

struct BlockPlace {
    std::size_t firstSample;  // offset in the yuv420p picture
    std::size_t stride;
};

// Where block k of a macroblock (Y0 Y1 Y2 Y3 Cb Cr) lies in the decoded picture.
BlockPlace PlaceOfBlock(const SyntheticLayout& layout, std::size_t blockIndex) {
    const std::size_t luma = std::size_t(layout.width) * std::size_t(layout.height);
    const std::size_t macroblock = blockIndex / 6;
    const std::size_t k = blockIndex % 6;
    const std::size_t mbX = macroblock % kSyntheticMacroblocksPerRow;
    const std::size_t mbY = macroblock / kSyntheticMacroblocksPerRow;
    if (k < 4) {
        const std::size_t stride = std::size_t(layout.width);
        return {(16 * mbY + 8 * (k / 2)) * stride + 16 * mbX + 8 * (k % 2), stride};
    }
    const std::size_t stride = std::size_t(layout.width / 2);
    return {luma + (k == 5 ? luma / 4 : 0) + 8 * mbY * stride + 8 * mbX, stride};
}

// The stream as the encoder's block coder writes it: table codes wherever a
// pair has one.
std::vector<std::uint8_t> CodeWithBlockCoder(const std::vector<RunLevel>& coefficients) {
    const SyntheticLayout layout = LayoutFor(coefficients.size());
    const std::array<int, 64> zigzag = ZigzagOrder();
    testing::RecordingSink sink;
    BlockCoder coder(sink);
    ResetOutput(coder.bits);
    WriteBits(coder.bits, kUserDataStartCode, 32);
    WriteBits(coder.bits, std::uint32_t(layout.width), 16);
    WriteBits(coder.bits, std::uint32_t(layout.height), 16);
    std::size_t next = 0;
    for (int macroblock = 0; macroblock < layout.macroblocks; ++macroblock) {
        if (macroblock % kSyntheticMacroblocksPerRow == 0) {
            PadToByte(coder.bits);
            WriteBits(coder.bits, kFirstSliceStartCode + std::uint32_t(macroblock / kSyntheticMacroblocksPerRow), 32);
            WriteBits(coder.bits, kSyntheticQuantiser / 2, 5);
            WriteBits(coder.bits, 0, 1);
            coder.DcPredictors = {0, 0, 0};
        }
        WriteBits(coder.bits, 0b11, 2);  // address increment 1, intra
        for (int k = 0; k < 6; ++k, ++next) {
            CoefficientBlock block{};
            if (next < coefficients.size()) {
                const RunLevel& c = coefficients[next];
                block[std::size_t(zigzag[std::size_t(c.run + 1)])] = std::int16_t(c.level);
            }
            CodeIntraBlock(coder, block, k < 4 ? 0 : k - 3);
        }
    }
    PadToByte(coder.bits);
    WriteBits(coder.bits, kSequenceEndCode, 32);
    EXPECT_TRUE(FlushOutput(coder.bits));
    return sink.bytes;
}

// The same coefficients with every AC coefficient escaped, written bit by
// bit here: 6-bit escape, 6-bit run, then the level in 8 bits, or for
// |level| >= 128 a 0x00 (positive) or 0x80 (negative) byte before its low 8 bits.
std::vector<std::uint8_t> CodeAllEscaped(const std::vector<RunLevel>& coefficients) {
    const SyntheticLayout layout = LayoutFor(coefficients.size());
    PlainBitWriter bits;
    bits.Put(kUserDataStartCode, 32);
    bits.Put(std::uint32_t(layout.width), 16);
    bits.Put(std::uint32_t(layout.height), 16);
    std::size_t next = 0;
    for (int macroblock = 0; macroblock < layout.macroblocks; ++macroblock) {
        if (macroblock % kSyntheticMacroblocksPerRow == 0) {
            bits.AlignToByte();
            bits.Put(0x00000101 + std::uint32_t(macroblock / kSyntheticMacroblocksPerRow), 32);
            bits.Put(kSyntheticQuantiser / 2, 5);
            bits.Put(0, 1);
        }
        bits.Put(0b11, 2);
        for (int k = 0; k < 6; ++k, ++next) {
            // DC difference 0: size 0 is "100" for luma, "00" for chroma.
            if (k < 4) {
                bits.Put(0b100, 3);
            } else {
                bits.Put(0b00, 2);
            }
            if (next < coefficients.size()) {
                const RunLevel& c = coefficients[next];
                bits.Put(0b000001, 6);
                bits.Put(std::uint32_t(c.run), 6);
                if (c.level >= 128) bits.Put(0x00, 8);
                if (c.level <= -128) bits.Put(0x80, 8);
                bits.Put(std::uint32_t(c.level) & 0xFF, 8);
            }
            bits.Put(0b10, 2);  // end of block
        }
    }
    bits.AlignToByte();
    bits.Put(0x000001B7, 32);
    return bits.Bytes();
}

// What a decoder must produce for the synthetic stream: default intra
// matrix dequantisation with oddification, DC 1024 (mid grey), then an
// IDCT in double precision. The decoders' integer IDCTs may differ by one.
std::vector<std::uint8_t> ReconstructSynthetic(const std::vector<RunLevel>& coefficients) {
    const SyntheticLayout layout = LayoutFor(coefficients.size());
    const std::array<int, 64> zigzag = ZigzagOrder();
    const int scale = kSyntheticQuantiser / 2;
    const std::size_t luma = std::size_t(layout.width) * std::size_t(layout.height);
    std::vector<std::uint8_t> yuv(luma * 3 / 2, 128);
    const double pi = std::acos(-1.0);

    for (std::size_t blockIndex = 0; blockIndex < coefficients.size(); ++blockIndex) {
        const RunLevel& c = coefficients[blockIndex];
        const int position = zigzag[std::size_t(c.run + 1)];
        int value = 2 * c.level * scale * IntraQuantMatrix[std::size_t(position)] / 16;
        if (value % 2 == 0) value -= value > 0 ? 1 : -1;
        const int u = position % 8;  // horizontal frequency
        const int v = position / 8;  // vertical frequency

        const BlockPlace place = PlaceOfBlock(layout, blockIndex);
        const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
        const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const double ac = 0.25 * cu * cv * value * std::cos((2 * x + 1) * u * pi / 16) *
                                  std::cos((2 * y + 1) * v * pi / 16);
                const double sample = std::round(1024 / 8.0 + ac);
                yuv[place.firstSample + std::size_t(y) * place.stride + std::size_t(x)] =
                    std::uint8_t(std::clamp(sample, 0.0, 255.0));
            }
        }
    }
    return yuv;
}

TEST(RunLevelCodes, TestCoefficientsCoverEveryTableCodeAndBothEscapeLengths) {
    const std::vector<RunLevel> coefficients = TestCoefficients();
    int tablePairs = 0, shortEscapes = 0, longEscapes = 0;
    for (const RunLevel& c : coefficients) {
        testing::RecordingSink sink;
        BitWriter bits(sink);
        ResetOutput(bits);
        CodeRunLevel(bits, c.run, c.level);
        const std::size_t length = bits.bytesStored * 8 + std::size_t(bits.pendingBits);
        // A table code with its sign is 3..17 bits; escapes are 20 or 28.
        if (length <= 17) ++tablePairs;
        if (length == 20) ++shortEscapes;
        if (length == 28) ++longEscapes;
        EXPECT_EQ(length == 28, std::abs(c.level) >= 128) << "run " << c.run << " level " << c.level;
    }
    EXPECT_EQ(tablePairs, 2 * kCodesInTables);
    EXPECT_GT(shortEscapes, 0);
    EXPECT_EQ(longEscapes, 2 * 128);
    EXPECT_EQ(tablePairs + shortEscapes + longEscapes, int(coefficients.size()));
}

class DecodedRunLevelCodes : public ::testing::TestWithParam<Mpeg1Decoder> {};

TEST_P(DecodedRunLevelCodes, EachTableCodeDecodesLikeItsEscape) {
    const Mpeg1Decoder& decoder = GetParam();
    const std::vector<RunLevel> coefficients = TestCoefficients();
    const SyntheticLayout layout = LayoutFor(coefficients.size());

    const std::vector<std::uint8_t> tableCoded =
        DecodeCleanly(decoder, WrapXqiAsMpeg1(CodeWithBlockCoder(coefficients)), layout.width, layout.height);
    const std::vector<std::uint8_t> escaped =
        DecodeCleanly(decoder, WrapXqiAsMpeg1(CodeAllEscaped(coefficients)), layout.width, layout.height);
    ASSERT_FALSE(escaped.empty());
    ASSERT_EQ(tableCoded.size(), escaped.size());

    // Escapes name run and level outright, so the escaped stream is the
    // reference; its picture in turn must match the reconstruction, which
    // shows the escapes themselves were read as meant.
    const std::vector<std::uint8_t> expected = ReconstructSynthetic(coefficients);
    int worstError = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        worstError = std::max(worstError, std::abs(int(expected[i]) - int(escaped[i])));
    }
    EXPECT_LE(worstError, 1);

    for (std::size_t blockIndex = 0; blockIndex < coefficients.size(); ++blockIndex) {
        const BlockPlace place = PlaceOfBlock(layout, blockIndex);
        bool same = true;
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const std::size_t at = place.firstSample + y * place.stride + x;
                same = same && tableCoded[at] == escaped[at];
            }
        }
        EXPECT_TRUE(same) << "run " << coefficients[blockIndex].run << " level " << coefficients[blockIndex].level;
    }
    EXPECT_TRUE(tableCoded == escaped);
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecodedRunLevelCodes, ::testing::ValuesIn(testing::kMpeg1Decoders),
                         testing::NamedBy(&Mpeg1Decoder::name));

}  // namespace
}  // namespace ruvelo
