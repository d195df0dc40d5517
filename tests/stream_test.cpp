/*
 * Pins the encoded stream to exact bytes and then follows one macroblock through the steps behind
 * it. Most tests encode a solid picture in memory and compare whole streams or find slices by
 * their start codes, so a changed header field, code or padding bit shows as a byte difference.
 * Others drive a BitWriter over a recording sink to see when bytes leave the buffer and that
 * refused sizes write nothing. The last test skips the bitstream and checks quantised levels
 * directly.
 */
#include "encoder/encode_picture.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/bit_strings.h"
#include "encoder/brightness.h"
#include "encoder/colour_convert.h"
#include "encoder/quantiser.h"
#include "encoder/reference_encode.h"
#include "tests/encode_in_memory.h"
#include "tests/test_pictures.h"

namespace ruvelo {
namespace {

using testing::RecordingSink;

using testing::EncodeInMemory;

// Grey 128 at divisor 1.0 converts to 128 in every plane: all blocks code
// a DC difference of 0 and an end of block.
testing::Picture MidGrey(int width, int height) { return testing::Solid(width, height, 128, 128, 128); }

// The 21 bytes are 8 of header, a 4-byte slice start code, 5 of slice data and a 4-byte end code.
TEST(XqiStream, SingleMacroblockIsTwentyOneBytes) {
    EXPECT_EQ(EncodeInMemory(MidGrey(16, 16), 6), testing::kMidGreyStream);
}

TEST(XqiStream, PaletteBlockFollowsTheHeaderMostSignificantByteFirst) {
    unsigned char fileBytes[64];
    std::iota(std::begin(fileBytes), std::end(fileBytes), 0);
    Palette palette{};
    // Packs each group of four bytes with the lowest first, so entry 0 is 0x03020100. The stream
    // must then show 03 02 01 00, the reverse of the byte order here.
    for (int i = 0; i < 16; ++i) {
        palette[i] = std::uint32_t(fileBytes[4 * i]) | std::uint32_t(fileBytes[4 * i + 1]) << 8 |
                     std::uint32_t(fileBytes[4 * i + 2]) << 16 | std::uint32_t(fileBytes[4 * i + 3]) << 24;
    }
    const std::vector<std::uint8_t> withPalette = EncodeInMemory(MidGrey(16, 16), 6, 1.0f, &palette);
    const std::vector<std::uint8_t> without = EncodeInMemory(MidGrey(16, 16), 6);
    // The palette adds a 4-byte start code and 16 entries of 4 bytes: 21 + 68 = 89. Its last entry
    // therefore starts at 8 + 4 + 60 = 72, and the slices resume at 76.
    ASSERT_EQ(withPalette.size(), 89u);
    EXPECT_EQ(std::vector<std::uint8_t>(withPalette.begin(), withPalette.begin() + 8),
              std::vector<std::uint8_t>(without.begin(), without.begin() + 8));
    EXPECT_EQ(std::vector<std::uint8_t>(withPalette.begin() + 8, withPalette.begin() + 20),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 0x03, 0x02, 0x01, 0x00, 0x07, 0x06, 0x05, 0x04}));
    EXPECT_EQ(std::vector<std::uint8_t>(withPalette.begin() + 72, withPalette.begin() + 76),
              (std::vector<std::uint8_t>{0x3F, 0x3E, 0x3D, 0x3C}));
    EXPECT_EQ(std::vector<std::uint8_t>(withPalette.begin() + 76, withPalette.end()),
              std::vector<std::uint8_t>(without.begin() + 8, without.end()));
}

// Slice start codes count from 01, and zero bits pad each slice to a whole byte before the next
// start code. Both slices carry the same five data bytes.
TEST(XqiStream, EachMacroblockRowIsAByteAlignedSlice) {
    EXPECT_EQ(EncodeInMemory(MidGrey(16, 32), 6),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 0x00, 0x10, 0x00, 0x20, 0x00, 0x00,
                                         0x01, 0x01, 0x1B, 0x94, 0xA5, 0x22, 0x20, 0x00, 0x00, 0x01,
                                         0x02, 0x1B, 0x94, 0xA5, 0x22, 0x20, 0x00, 0x00, 0x01, 0xB7}));
}

// The second macroblock begins inside the fifth data byte, turning the padded 0x20 of a lone
// macroblock into 0x2E. The slice takes nine data bytes, where two aligned macroblocks would take
// ten.
TEST(XqiStream, MacroblocksOfASliceFollowWithoutAlignment) {
    EXPECT_EQ(EncodeInMemory(MidGrey(32, 16), 6),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 0x00, 0x20, 0x00, 0x10, 0x00,
                                         0x00, 0x01, 0x01, 0x1B, 0x94, 0xA5, 0x22, 0x2E, 0x52,
                                         0x94, 0x88, 0x80, 0x00, 0x00, 0x01, 0xB7}));
}

TEST(XqiStream, SliceHeaderCarriesHalfTheQuantiser) {
    for (auto [quantiser, scale] : {std::pair{6, 3}, {7, 3}, {2, 1}, {62, 31}}) {
        const std::vector<std::uint8_t> stream = EncodeInMemory(MidGrey(16, 16), quantiser);
        // Byte 12 follows the 8-byte header and the slice start code. Its top five bits hold the
        // scale, so 7 halves to 3 and 62 gives 31, the largest value that fits.
        EXPECT_EQ(stream[12] >> 3, scale) << "quantiser " << quantiser;
    }
}

TEST(XqiStream, DcPredictorsRestartAtEverySlice) {
    // A light picture: its first block's DC difference is the same in every slice.
    const std::vector<std::uint8_t> stream = EncodeInMemory(testing::Solid(16, 48, 200, 200, 200), 6);
    const std::vector<std::size_t> slices = testing::StartCodeOffsets(stream);
    ASSERT_EQ(slices.size(), 5u);  // header, three slices, end code
    // Skips the 4-byte start code, whose last byte is the slice number and differs. A predictor
    // carried over from the slice above would change the second slice's first DC difference.
    const std::vector<std::uint8_t> first(stream.begin() + slices[1] + 4, stream.begin() + slices[2]);
    const std::vector<std::uint8_t> second(stream.begin() + slices[2] + 4, stream.begin() + slices[3]);
    EXPECT_EQ(first, second);
}

TEST(XqiStream, TallestPictureEndsWithSliceStartCode1AF) {
    const std::vector<std::uint8_t> stream = EncodeInMemory(testing::Solid(16, kMaxXqiHeight, 10, 90, 200), 6);
    const std::vector<std::size_t> codes = testing::StartCodeOffsets(stream);
    // One header, 175 slices and one end code. Slices count from 1, so codes[175] is the last
    // slice and its number is 175, or 0xAF.
    ASSERT_EQ(codes.size(), 1u + 175u + 1u);
    EXPECT_EQ(stream[codes[175] + 3], 0xAF);
    EXPECT_EQ(stream[codes.back() + 3], 0xB7);
}

TEST(XqiStream, LongStreamReachesTheSinkInFullBuffersDuringTheEncode) {
    const testing::Picture noise = testing::Noise(512, 512, 7);
    RecordingSink sink;
    BitWriter bits(sink);
    ASSERT_EQ(testing::EncodeWholePicture(bits, noise, 1.0f, nullptr, 2), EncodeStatus::Ok);
    ASSERT_GE(sink.writeSizes.size(), 2u) << "the stream should span several buffers";
    for (std::size_t size : sink.writeSizes) EXPECT_EQ(size, kOutputBufferSize);
    // Taken before the flush, which hands over this remainder as the one write that may be shorter
    // than a full buffer.
    const std::size_t buffered = bits.bytesStored;
    ASSERT_GT(buffered, 0u);
    FlushOutput(bits);
    EXPECT_EQ(sink.writeSizes.back(), buffered);
    EXPECT_EQ(sink.bytes.back(), 0xB7);
}

TEST(XqiStream, RefusesSizesTheFormatCannotHold) {
    const testing::Picture picture = MidGrey(16, 16);
    for (auto [width, height] : {std::pair{0, 16}, {16, 0}, {24, 16}, {16, 8}, {-16, 16}, {16, kMaxXqiHeight + 16},
                                 {kMaxXqiWidth + 16, 16}}) {
        RecordingSink sink;
        BitWriter bits(sink);
        // The pixels cover only 16 x 16, so the larger sizes must be refused before any row is
        // read.
        MemoryBands bands(EncoderRows{width, height, picture.pixels.data(), 0});
        EXPECT_EQ(EncodePictureBands(bits, width, height, bands, 1.0f, nullptr, 6), EncodeStatus::UnsupportedSize)
            << width << " x " << height;
        // Flushing brings out anything the encoder left in the buffer, so an empty sink proves
        // that not even a header was written.
        FlushOutput(bits);
        EXPECT_TRUE(sink.bytes.empty());
        EXPECT_EQ(EncodePicture(sink, width, height, picture.pixels.data(), 1.0f, nullptr, 6),
                  EncodeStatus::UnsupportedSize)
            << "reference, " << width << " x " << height;
        EXPECT_TRUE(sink.bytes.empty());
    }
}

// At divisor 1.5, grey 200 becomes 133, which is 5 above the reference's 128. The DC is eight
// times that offset, 40, and quantises back to 5.
TEST(XqiStream, WholeChainFromPixelsToLevels) {
    // Grey 200: Y blocks transform to DC 576 and quantise to 72; chroma is 128, all zero.
    for (auto [divisor, dcLevel] : {std::pair{1.0f, 72}, {1.5f, 5}}) {
        const testing::Picture picture = testing::Solid(16, 16, 200, 200, 200);
        PlaneSet current(16, 16);
        ConvertToYCbCr420(current.Y(), current.Cb(), current.Cr(), picture.pixels.data(), 16, 16, divisor);
        PlaneSet reference(16, 16);
        std::fill(reference.Bytes().begin(), reference.Bytes().end(), std::uint8_t{128});
        CoefficientStore store(kBlocksPerMacroblock);
        TransformPicture(reference, current, store, 16, 16);
        for (int k = 0; k < 6; ++k) {
            QuantizeIntraBlock(store[k], 6);
            CoefficientBlock expected{};
            if (k < 4) expected[0] = std::int16_t(dcLevel);
            EXPECT_EQ(store[k], expected) << "block " << k << " divisor " << divisor;
        }
    }
}

}  // namespace
}  // namespace ruvelo
