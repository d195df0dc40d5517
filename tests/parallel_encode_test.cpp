// EncodePictureBands on any number of threads against the reference EncodePicture: the same bytes in the same writes.
#include <gtest/gtest.h>

#include "tests/bit_strings.h"
#include "tests/encode_in_memory.h"
#include "encoder/brightness.h"
#include "encoder/encode_picture.h"
#include "encoder/reference_encode.h"
#include "tests/test_names.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

using testing::EncodeWholePicture;
using testing::Picture;
using testing::RecordingSink;

struct EncodeCase {
    const char* name;
    Picture (*picture)();
    int quantiser;
    int brightness;
    bool palette;
};

Palette TestPalette() {
    Palette palette;
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x9E3779B9u * (i + 1);
    return palette;
}

// Noise at quantiser 2 spans many 65,536-byte buffers; the tall picture has
// the most slices; the wide one the longest.
const EncodeCase kCases[] = {
    {"noise_512_q2", [] { return testing::Noise(512, 512, 21); }, 2, 10, false},
    {"noise_tall_q4_palette", [] { return testing::Noise(48, 2800, 22); }, 4, 3, true},
    {"scene_wide_q6", [] { return testing::Scene(4080, 64); }, 6, 5, false},
    {"scene_q62", [] { return testing::Scene(320, 240); }, 62, 0, true},
    {"solid_q31", [] { return testing::Solid(96, 80, 250, 3, 128); }, 31, 7, false},
};

class ParallelEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ParallelEncode, GivesTheReferenceBytesInTheReferenceWritesOnAnyNumberOfThreads) {
    const EncodeCase& c = GetParam();
    const Picture picture = c.picture();
    const Palette palette = TestPalette();
    const float divisor = BrightnessDivisor(c.brightness);
    RecordingSink expected;
    ASSERT_EQ(EncodePicture(expected, picture.width, picture.height, picture.pixels.data(), divisor,
                            c.palette ? &palette : nullptr, c.quantiser),
              EncodeStatus::Ok);
    for (int threads : {0, 1, 2, 3, 5, 8, 64}) {
        RecordingSink sink;
        BitWriter bits(sink);
        ASSERT_EQ(EncodeWholePicture(bits, picture, divisor, c.palette ? &palette : nullptr, c.quantiser, threads),
                  EncodeStatus::Ok);
        FlushOutput(bits);
        ASSERT_EQ(sink.writeSizes, expected.writeSizes) << threads << " threads";
        ASSERT_TRUE(sink.bytes == expected.bytes) << threads << " threads";
    }
}

TEST_P(ParallelEncode, ReadsRowsStoredBottomUpThroughANegativeStride) {
    const EncodeCase& c = GetParam();
    const Picture picture = c.picture();
    const std::size_t rowBytes = 3 * std::size_t(picture.width);
    const std::size_t stride = rowBytes + 4;  // padded, as a BMP file may be
    std::vector<std::uint8_t> stored(stride * std::size_t(picture.height), 0x55);
    for (int y = 0; y < picture.height; ++y) {
        std::copy_n(picture.pixels.begin() + std::ptrdiff_t(rowBytes * std::size_t(y)), rowBytes,
                    stored.begin() + std::ptrdiff_t(stride * std::size_t(picture.height - 1 - y)));
    }
    RecordingSink expected;
    BitWriter expectedBits(expected);
    ASSERT_EQ(EncodeWholePicture(expectedBits, picture, BrightnessDivisor(c.brightness), nullptr, c.quantiser, 1),
              EncodeStatus::Ok);
    FlushOutput(expectedBits);
    for (int threads : {1, 4}) {
        RecordingSink sink;
        BitWriter bits(sink);
        MemoryBands bands(EncoderRows{picture.width, picture.height,
                                      stored.data() + stride * std::size_t(picture.height - 1), -std::ptrdiff_t(stride)});
        ASSERT_EQ(EncodePictureBands(bits, picture.width, picture.height, bands, BrightnessDivisor(c.brightness),
                                     nullptr, c.quantiser, threads),
                  EncodeStatus::Ok);
        FlushOutput(bits);
        ASSERT_TRUE(sink.bytes == expected.bytes) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ParallelEncode, ::testing::ValuesIn(kCases), testing::NamedBy(&EncodeCase::name));

// Refuses every write from the `failFrom`-th on.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t failFrom) : failFrom_(failFrom) {}
    bool Write(const std::uint8_t*, std::size_t count) override {
        writeSizes.push_back(count);
        return writeSizes.size() < failFrom_;
    }
    std::vector<std::size_t> writeSizes;

private:
    std::size_t failFrom_;
};

TEST(ParallelEncode, StopsAtTheSliceAfterAFailedWriteAsTheReferenceDoes) {
    const Picture picture = testing::Noise(1024, 256, 9);
    for (std::size_t failFrom : {1u, 2u, 5u}) {
        FailingSink reference(failFrom);
        ASSERT_EQ(EncodePicture(reference, picture.width, picture.height, picture.pixels.data(), 1.0f, nullptr, 2),
                  EncodeStatus::WriteFailed);
        const std::vector<std::size_t>& expected = reference.writeSizes;
        for (int threads : {1, 3, 8}) {
            FailingSink sink(failFrom);
            BitWriter bits(sink);
            ASSERT_EQ(EncodeWholePicture(bits, picture, 1.0f, nullptr, 2, threads), EncodeStatus::WriteFailed);
            EXPECT_EQ(sink.writeSizes, expected) << "failing from write " << failFrom << ", " << threads << " threads";
        }
        // Each slice of this noise is larger than a buffer, so the sink
        // sees the failing write and those of the rest of its slice.
        EXPECT_GE(expected.size(), failFrom);
    }
}

// Each slice starts from DC predictors of 0 and its own band, which is what
// lets the threads code slices in any order: the last slice of a scene is the
// same whatever the bands above it hold.
TEST(ParallelEncode, CodesTheLastSliceFromItsOwnBandAlone) {
    const Picture scene = testing::Scene(64, 64);
    Picture noisy = testing::Noise(64, 64, 4);
    const std::size_t lastBand = 16 * 3 * 64 * 3;
    std::copy(scene.pixels.begin() + std::ptrdiff_t(lastBand), scene.pixels.end(),
              noisy.pixels.begin() + std::ptrdiff_t(lastBand));
    // The bytes from the start code of slice `row` up to the next one.
    auto sliceOf = [](const std::vector<std::uint8_t>& stream, std::size_t row) {
        const std::vector<std::size_t> codes = testing::StartCodeOffsets(stream);
        return std::vector<std::uint8_t>(stream.begin() + std::ptrdiff_t(codes[row + 1]),
                                         stream.begin() + std::ptrdiff_t(codes[row + 2]));
    };
    for (int threads : {1, 4}) {
        RecordingSink sceneSink;
        BitWriter sceneBits(sceneSink);
        ASSERT_EQ(EncodeWholePicture(sceneBits, scene, 1.0f, nullptr, 6, threads), EncodeStatus::Ok);
        FlushOutput(sceneBits);
        RecordingSink noisySink;
        BitWriter noisyBits(noisySink);
        ASSERT_EQ(EncodeWholePicture(noisyBits, noisy, 1.0f, nullptr, 6, threads), EncodeStatus::Ok);
        FlushOutput(noisyBits);
        EXPECT_NE(sliceOf(noisySink.bytes, 2), sliceOf(sceneSink.bytes, 2)) << threads << " threads";
        EXPECT_EQ(sliceOf(noisySink.bytes, 3), sliceOf(sceneSink.bytes, 3)) << threads << " threads";
    }
}

// Hands out a picture's bands through the scratch rows, as a picture reader
// does, and fails at band `failAt`; records which bands were asked for.
class ScratchBands final : public BandSource {
public:
    ScratchBands(const Picture& picture, int failAt) : picture_(picture), failAt_(failAt) {}
    const std::uint8_t* Band(int band, std::uint8_t* scratch) override {
        asked.push_back(band);
        if (band == failAt_) return nullptr;
        const std::size_t bandBytes = 16 * 3 * std::size_t(picture_.width);
        std::copy_n(picture_.pixels.begin() + std::ptrdiff_t(bandBytes) * band, bandBytes, scratch);
        return scratch;
    }
    std::vector<int> asked;

private:
    const Picture& picture_;
    int failAt_;
};

TEST(ParallelEncode, BandsReadIntoScratchGiveTheSameBytesAndAFailingSourceStopsTheEncode) {
    const Picture picture = testing::Scene(320, 400);
    const int bands = picture.height / 16;
    RecordingSink expected;
    BitWriter expectedBits(expected);
    ASSERT_EQ(EncodeWholePicture(expectedBits, picture, 1.25f, nullptr, 4, 1), EncodeStatus::Ok);
    FlushOutput(expectedBits);
    std::vector<int> everyBand(static_cast<std::size_t>(bands));
    for (int i = 0; i < bands; ++i) everyBand[std::size_t(i)] = i;
    for (int threads : {1, 3, 8}) {
        for (int failAt : {-1, 0, 7, bands - 1}) {
            ScratchBands source(picture, failAt);
            RecordingSink sink;
            BitWriter bits(sink);
            const EncodeStatus status =
                EncodePictureBands(bits, picture.width, picture.height, source, 1.25f, nullptr, 4, threads);
            const std::string label = std::to_string(threads) + " threads, failing at " + std::to_string(failAt);
            if (failAt < 0) {
                ASSERT_EQ(status, EncodeStatus::Ok) << label;
                FlushOutput(bits);
                EXPECT_TRUE(sink.bytes == expected.bytes) << label;
                EXPECT_EQ(source.asked, everyBand) << label;
            } else {
                EXPECT_EQ(status, EncodeStatus::SourceFailed) << label;
                // In order, each once, and nothing after the band that failed.
                EXPECT_EQ(source.asked, std::vector<int>(everyBand.begin(), everyBand.begin() + failAt + 1)) << label;
            }
        }
    }
}

}  // namespace
}  // namespace ruvelo
