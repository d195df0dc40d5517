// Our decoder against Debian's ffmpeg and mpeg2dec on the same streams: each
// must read every picture to the same planes as ours, give or take the
// rounding of their inverse DCTs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tests/bit_strings.h"
#include "decoder/xqi_decoder.h"
#include "encoder/block_coder.h"
#include "encoder/colour_convert.h"
#include "encoder/encode_picture.h"
#include "encoder/quantiser.h"
#include "encoder/reference_encode.h"
#include "tests/mpeg1_decoders.h"
#include "tests/mpeg1_wrap.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"
#include "tests/encode_in_memory.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;

using testing::EncodeInMemory;
using testing::Mpeg1Decoder;

// The integer inverse DCTs of ffmpeg and libmpeg2 round differently from our
// double one, so some samples differ by one. Measured over the cases below,
// never more than 1: with ffmpeg 5.1 0.5% to 1.9% of the samples of a
// picture differ (1.4% and 1.6% for the variant streams), with mpeg2dec
// 0.5.1 0.3% to 1.5% (0.7% and 0.8%). Decoding with a fault such as no
// mismatch control moves 4% to 53% of the samples and up to 4 levels.
constexpr int kMaxDifference = 1;
constexpr double kMaxFractionDiffering = 0.025;

struct Agreement {
    int maxDifference = 0;
    std::size_t differing = 0;
    std::size_t samples = 0;
};

void Compare(const std::vector<std::uint8_t>& ours, const std::uint8_t* theirs, Agreement& agreement) {
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const int difference = std::abs(int(ours[i]) - int(theirs[i]));
        agreement.maxDifference = std::max(agreement.maxDifference, difference);
        agreement.differing += difference != 0;
    }
    agreement.samples += ours.size();
}

// `theirs`: yuv420p, the size of `ours` already checked.
Agreement CompareWithYuv420(const DecodedPlanes& ours, const std::vector<std::uint8_t>& theirs) {
    Agreement agreement;
    Compare(ours.y, theirs.data(), agreement);
    Compare(ours.cb, theirs.data() + ours.y.size(), agreement);
    Compare(ours.cr, theirs.data() + ours.y.size() + ours.cb.size(), agreement);
    return agreement;
}

void ExpectAgreement(const Agreement& agreement) {
    EXPECT_LE(agreement.maxDifference, kMaxDifference);
    EXPECT_LE(double(agreement.differing) / double(agreement.samples), kMaxFractionDiffering)
        << agreement.differing << " of " << agreement.samples << " samples differ";
}

enum class Content { Scene, Noise, Gradient };

struct ConformanceCase {
    Content content;
    int width;
    int height;
    int quantiser;
};

testing::Picture Make(const ConformanceCase& c) {
    switch (c.content) {
    case Content::Scene: return testing::Scene(c.width, c.height);
    case Content::Noise: return testing::Noise(c.width, c.height, 11);
    case Content::Gradient: break;
    }
    testing::Picture picture = testing::Solid(c.width, c.height, 0, 0, 0);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = std::uint8_t(i * 7 / 3 % 256);
    return picture;
}

std::string CaseLabel(const ConformanceCase& c) {
    const char* names[] = {"Scene", "Noise", "Gradient"};
    return std::string(names[int(c.content)]) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_q" +
           std::to_string(c.quantiser);
}

class AgainstMpeg1Decoders : public ::testing::TestWithParam<std::tuple<Mpeg1Decoder, ConformanceCase>> {};

TEST_P(AgainstMpeg1Decoders, PlanesAgreeWithinOneLevel) {
    const auto& [decoder, c] = GetParam();
    const std::vector<std::uint8_t> xqi = EncodeInMemory(Make(c), c.quantiser);
    const Result<DecodedXqi> ours = DecodeXqi(xqi);
    ASSERT_TRUE(ours.Ok()) << ours.Error();
    const std::vector<std::uint8_t> theirs = decoder.decode(testing::WrapXqiAsMpeg1(xqi));
    ASSERT_EQ(theirs.size(), std::size_t(c.width) * std::size_t(c.height) * 3 / 2);
    ExpectAgreement(CompareWithYuv420(ours->planes, theirs));
}

std::vector<ConformanceCase> Cases() {
    std::vector<ConformanceCase> cases;
    for (Content content : {Content::Scene, Content::Noise, Content::Gradient}) {
        for (int quantiser : {2, 6, 31, 62}) cases.push_back({content, 176, 144, quantiser});
    }
    cases.push_back({Content::Scene, 16, 16, 6});
    cases.push_back({Content::Noise, 400, 48, 2});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, AgainstMpeg1Decoders,
                         ::testing::Combine(::testing::ValuesIn(testing::kMpeg1Decoders), ::testing::ValuesIn(Cases())),
                         testing::NamedBy([](const std::tuple<Mpeg1Decoder, ConformanceCase>& p) {
                             return std::string(std::get<0>(p).name) + "_" + CaseLabel(std::get<1>(p));
                         }));

// The slice and macroblock syntax our encoder never writes but other
// producers may: extra slice information, macroblock stuffing, quantiser
// changes inside a slice, two slices in one row (the second placed with an
// address escape), a slice running on into the next row. (ffmpeg decodes a
// slice that starts inside a row after one that ran on from the row above,
// but warns about it, so that case is left to the decoder's own tests.)
class VariantStream {
public:
    explicit VariantStream(int height)
        : coder_(sink_), current_(kWidth, height), store_(std::size_t(kWidth / 16 * height / 16) * 6) {
        const testing::Picture picture = testing::Scene(kWidth, height);
        PlaneSet grey(kWidth, height);
        std::fill(grey.Bytes().begin(), grey.Bytes().end(), std::uint8_t{128});
        ConvertToYCbCr420(current_.Y(), current_.Cb(), current_.Cr(), picture.pixels.data(), kWidth, height, 1.0f);
        TransformPicture(grey, current_, store_, kWidth, height);
        ResetOutput(coder_.bits);
        WriteBits(coder_.bits, kUserDataStartCode, 32);
        WriteBits(coder_.bits, kWidth, 16);
        WriteBits(coder_.bits, std::uint32_t(height), 16);
    }

    static constexpr int kWidth = 768;  // 48 macroblocks: room for an address escape
    static constexpr int kMacroblocksPerRow = kWidth / 16;

    void Slice(int row, int scale, const std::vector<std::uint8_t>& extraInformation) {
        PadToByte(coder_.bits);
        WriteBits(coder_.bits, kFirstSliceStartCode + std::uint32_t(row), 32);
        WriteBits(coder_.bits, std::uint32_t(scale), 5);
        for (std::uint8_t byte : extraInformation) WriteBits(coder_.bits, 0x100u | byte, 9);
        WriteBits(coder_.bits, 0, 1);
        coder_.DcPredictors = {0, 0, 0};
        scale_ = scale;
    }

    // `incrementCode` as bits; the escape "0000 0001 000" adds 33 to the code after it.
    void Macroblock(int address, const char* incrementCode, int newScale = 0, int stuffing = 0) {
        for (int i = 0; i < stuffing; ++i) WriteBits(coder_.bits, 0b00000001111, 11);
        for (const char* bit = incrementCode; *bit != '\0'; ++bit) {
            if (*bit != ' ') WriteBits(coder_.bits, *bit == '1', 1);
        }
        if (newScale != 0) {
            WriteBits(coder_.bits, 0b01, 2);
            WriteBits(coder_.bits, std::uint32_t(newScale), 5);
            scale_ = newScale;
        } else {
            WriteBits(coder_.bits, 1, 1);
        }
        for (int k = 0; k < 6; ++k) {
            CoefficientBlock block = store_[std::size_t(address) * 6 + std::size_t(k)];
            QuantizeIntraBlock(block, 2 * scale_);
            CodeIntraBlock(coder_, block, k < 4 ? 0 : k - 3);
        }
    }

    std::vector<std::uint8_t> Finish() {
        PadToByte(coder_.bits);
        WriteBits(coder_.bits, kSequenceEndCode, 32);
        FlushOutput(coder_.bits);
        return sink_.bytes;
    }

private:
    testing::RecordingSink sink_;
    BlockCoder coder_;
    PlaneSet current_;
    CoefficientStore store_;
    int scale_ = 0;
};

std::vector<std::uint8_t> StreamWithEverySliceForm() {
    VariantStream stream(32);
    stream.Slice(0, 3, {0xAB, 0x01});
    stream.Macroblock(0, "1", 0, 2);
    for (int address = 1; address < 40; ++address) {
        stream.Macroblock(address, "1", address == 5 ? 8 : address == 20 ? 2 : 0, address == 30 ? 1 : 0);
    }
    stream.Slice(0, 5, {});
    stream.Macroblock(40, "0000 0001 000 0000 111");  // 33 + 8: column 40
    // On into row 1 and to the end of the picture.
    for (int address = 41; address < 2 * VariantStream::kMacroblocksPerRow; ++address) {
        stream.Macroblock(address, "1", address == 70 ? 31 : 0);
    }
    return stream.Finish();
}

class VariantStreams : public ::testing::TestWithParam<Mpeg1Decoder> {};

TEST_P(VariantStreams, SliceAndMacroblockFormsOfOtherProducers) {
    const Mpeg1Decoder& decoder = GetParam();
    const std::vector<std::uint8_t> xqi = StreamWithEverySliceForm();
    const Result<DecodedXqi> ours = DecodeXqi(xqi);
    ASSERT_TRUE(ours.Ok()) << ours.Error();
    EXPECT_EQ(ours->info.sliceCount, 2);
    EXPECT_EQ(ours->info.minQuantiserScale, 2);
    EXPECT_EQ(ours->info.maxQuantiserScale, 31);
    const std::vector<std::uint8_t> theirs = decoder.decode(testing::WrapXqiAsMpeg1(xqi));
    ASSERT_EQ(theirs.size(), std::size_t(VariantStream::kWidth) * 32 * 3 / 2);
    ExpectAgreement(CompareWithYuv420(ours->planes, theirs));
}

// Row r holds two slices; the second starts with address increment r + 2,
// so the rows between them use every code of the increment table.
TEST_P(VariantStreams, EveryAddressIncrementCode) {
    const Mpeg1Decoder& decoder = GetParam();
    static constexpr const char* kIncrementCodes[] = {
        "1",             "011",           "010",           "0011",          "0010",          "0001 1",
        "0001 0",        "0000 111",      "0000 110",      "0000 1011",     "0000 1010",     "0000 1001",
        "0000 1000",     "0000 0111",     "0000 0110",     "0000 0101 11",  "0000 0101 10",  "0000 0101 01",
        "0000 0101 00",  "0000 0100 11",  "0000 0100 10",  "0000 0100 011", "0000 0100 010", "0000 0100 001",
        "0000 0100 000", "0000 0011 111", "0000 0011 110", "0000 0011 101", "0000 0011 100", "0000 0011 011",
        "0000 0011 010", "0000 0011 001", "0000 0011 000",
    };
    constexpr int kRows = 32;
    VariantStream stream(16 * kRows);
    for (int row = 0; row < kRows; ++row) {
        const int increment = row + 2;
        const int first = row * VariantStream::kMacroblocksPerRow;
        stream.Slice(row, 4, {});
        for (int column = 0; column < increment - 1; ++column) stream.Macroblock(first + column, "1");
        stream.Slice(row, 9, {});
        stream.Macroblock(first + increment - 1, kIncrementCodes[increment - 1]);
        for (int column = increment; column < VariantStream::kMacroblocksPerRow; ++column) {
            stream.Macroblock(first + column, "1");
        }
    }
    const std::vector<std::uint8_t> xqi = stream.Finish();
    const Result<DecodedXqi> ours = DecodeXqi(xqi);
    ASSERT_TRUE(ours.Ok()) << ours.Error();
    EXPECT_EQ(ours->info.sliceCount, 2 * kRows);
    const std::vector<std::uint8_t> theirs = decoder.decode(testing::WrapXqiAsMpeg1(xqi));
    ASSERT_EQ(theirs.size(), std::size_t(VariantStream::kWidth) * 16 * kRows * 3 / 2);
    ExpectAgreement(CompareWithYuv420(ours->planes, theirs));
}

INSTANTIATE_TEST_SUITE_P(Decoders, VariantStreams, ::testing::ValuesIn(testing::kMpeg1Decoders),
                         testing::NamedBy(&Mpeg1Decoder::name));

}  // namespace
}  // namespace ruvelo
