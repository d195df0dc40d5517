// Plain BMP files and the encoder source against Qt's decoding: the same pixels, the same errors.
#include "picture/plain_bmp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <utility>

#include "picture/encoder_input.h"
#include "picture/encoder_source.h"
#include "picture/picture_file.h"
#include "temporary_folder.h"

namespace ruvelo {
namespace {

// Builds BMP files byte by byte from a table of shapes, writes each to a temporary folder and
// loads it two ways. What LoadPictureFile gives is the reference, and LoadEncoderSource must agree
// with it on success or failure, error text, size and pixels. The plain flag is checked apart from
// that, against PlainBmp::Open, so a shape Open turns down still goes through the whole
// comparison. A second test gives both loaders paths that are no regular file and expects one
// fixed message from both. Shapes are initialised by position, so a field added in the middle
// shifts the values after it.
struct BmpShape {
    const char* name;
    int width;
    int height;  // negative: rows stored top down
    int infoSize = 40;
    int bits = 24;
    int compression = 0;
    int coloursUsed = 0;
    int gap = 0;        // bytes between the headers and the pixels
    int cut = 0;        // bytes missing at the end
    bool plain = true;  // whether PlainBmp takes it
};

// Lowest byte first, as BMP stores its numbers: 2835 (0x0B13) in 4 bytes becomes 13 0B 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Random pixels; a grey colour table below 16 bits.
std::vector<std::uint8_t> BmpFile(const BmpShape& shape) {
    // Four bytes for each possible index: 8 bits give 4 << 8 = 1024 bytes, 256 entries.
    const std::uint32_t tableBytes = shape.bits <= 8 ? 4u << shape.bits : 0;
    // Rows are padded to a multiple of 4 bytes: 17 pixels of 24 bits are 51 bytes, stored as (408
    // + 31) / 32 * 4 = 52.
    const std::uint32_t rowBytes = std::uint32_t((shape.width * shape.bits + 31) / 32 * 4);
    const std::uint32_t rows = std::uint32_t(shape.height < 0 ? -shape.height : shape.height);
    const std::uint32_t offset = 14 + std::uint32_t(shape.infoSize) + tableBytes + std::uint32_t(shape.gap);
    std::vector<std::uint8_t> out = {'B', 'M'};
    PutLe(out, offset + rowBytes * rows, 4);
    PutLe(out, 0, 4);
    PutLe(out, offset, 4);
    PutLe(out, std::uint32_t(shape.infoSize), 4);
    PutLe(out, std::uint32_t(shape.width), 4);
    // A negative height wraps to its two's complement, which is how the file marks top-down rows:
    // -48 is written as D0 FF FF FF.
    PutLe(out, std::uint32_t(shape.height), 4);
    PutLe(out, 1, 2);
    PutLe(out, std::uint32_t(shape.bits), 2);
    PutLe(out, std::uint32_t(shape.compression), 4);
    PutLe(out, rowBytes * rows, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, std::uint32_t(shape.coloursUsed), 4);
    PutLe(out, 0, 4);
    if (shape.infoSize > 40) {
        // Masks, then the sRGB colour space and zero end points, gamma, intent and profile.
        for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u}) PutLe(out, mask, 4);
        PutLe(out, 0x73524742, 4);
        out.resize(14 + std::size_t(shape.infoSize), 0);
    }
    for (std::uint32_t i = 0; i < tableBytes / 4; ++i) PutLe(out, (i * 0x010101u) & 0xFFFFFF, 4);
    // Fills the gap, if there is one, with a byte that is not zero: a gap of 10 puts the pixels at
    // 14 + 40 + 10 = 64. With a 12-byte info header the offset is 26, so this shortens the file to
    // that instead.
    out.resize(offset, 0x33);
    // Seeded from the shape, so a failing case has the same bytes on every run.
    std::mt19937 random(std::uint32_t(shape.width * 131 + shape.height));
    // Row padding is random too, so a reader that took it for pixels would not match.
    for (std::uint32_t i = 0; i < rowBytes * rows; ++i) out.push_back(std::uint8_t(random()));
    // The headers keep the full sizes: cut_short has 817 bytes but declares 54 + 48 * 16 = 822.
    out.resize(out.size() - std::size_t(shape.cut));
    return out;
}

class PlainBmpFile : public ::testing::TestWithParam<BmpShape> {
protected:
    testing::TemporaryFolder folder_;
};

TEST_P(PlainBmpFile, GivesQtsPixelsOrIsLeftToQt) {
    const BmpShape& shape = GetParam();
    const std::filesystem::path path = folder_.Path() / "picture.bmp";
    testing::WriteBytes(path, BmpFile(shape));
    EXPECT_EQ(PlainBmp::Open(path) != nullptr, shape.plain);

    const PictureLoadResult decoded = LoadPictureFile(QString::fromStdString(path.string()));
    const EncoderSourceResult loaded = LoadEncoderSource(path);
    ASSERT_EQ(loaded.source.has_value(), decoded.picture.has_value()) << loaded.error;
    // Qt would fill the missing rows with whatever its memory held.
    if (shape.cut != 0) {
        EXPECT_FALSE(decoded.picture) << "a short file is refused";
    }
    // From here both loaders have failed or both have succeeded, so the one check covers both.
    if (!decoded.picture) {
        EXPECT_EQ(loaded.error, decoded.Message().toStdString());
        return;
    }
    const EncoderInput expected = MakeEncoderInput(decoded.picture->image);
    const EncoderInput got = loaded.source->Pixels();
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_TRUE(got.pixels == expected.pixels);
    const EncoderRows rows = loaded.source->Rows();
    EXPECT_EQ(rows.width, expected.width);
    EXPECT_EQ(rows.height, expected.height);
    // Row by row, since stored rows may be further apart than 3 * width bytes while the expected
    // pixels are packed: at width 32, row 2 starts at byte 192 there.
    for (int y = 0; y < rows.height; ++y) {
        ASSERT_TRUE(std::equal(rows.top + y * rows.stride, rows.top + y * rows.stride + 3 * rows.width,
                               expected.pixels.begin() + std::ptrdiff_t(3 * rows.width) * y))
            << "row " << y;
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PlainBmpFile,
    ::testing::Values(
        BmpShape{"bottom_up_32x48", 32, 48}, BmpShape{"top_down_32x48", 32, -48},
        BmpShape{"padded_rows_stretched_17x33", 17, 33}, BmpShape{"top_down_stretched_5x3", 5, -3},
        BmpShape{"one_pixel", 1, 1}, BmpShape{"wide_4080x16", 4080, 16},
        BmpShape{"v4_header", 48, 32, 108}, BmpShape{"v5_header", 48, -32, 124},
        BmpShape{"gap_before_pixels", 16, 16, 40, 24, 0, 0, 10},
        // Left to Qt: other depths, compression, colour tables, short files, other headers.
        BmpShape{"32_bits", 16, 16, 40, 32, 0, 0, 0, 0, false}, BmpShape{"8_bits", 16, 16, 40, 8, 0, 0, 0, 0, false},
        BmpShape{"bitfields", 16, 16, 40, 24, 3, 0, 0, 0, false},
        BmpShape{"colours_used", 16, 16, 40, 24, 0, 4, 0, 0, false},
        BmpShape{"cut_short", 16, 16, 40, 24, 0, 0, 0, 5, false},
        BmpShape{"os2_header", 16, 16, 12, 24, 0, 0, 0, 0, false},
        BmpShape{"beyond_the_format", 16, 2801, 40, 24, 0, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<BmpShape>& param) { return std::string(param.param.name); });

// Only a regular file is read: a FIFO nobody writes is refused at once, not
// waited on, and a device such as /dev/zero is not read without end.
TEST(EncoderSource, ReportsWhatLoadPictureFileReports) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder.bmp");
    // Must succeed, or the case below would meet a missing file instead of a FIFO.
    ASSERT_EQ(::mkfifo((folder.Path() / "fifo.bmp").c_str(), 0666), 0);
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {folder.Path() / "missing.bmp", "No such file or directory"},
        {folder.Path() / "folder.bmp", "Is a directory"},
        {folder.Path() / "fifo.bmp", "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
    };
    for (const auto& [path, error] : cases) {
        const EncoderSourceResult loaded = LoadEncoderSource(path);
        EXPECT_FALSE(loaded.source) << path;
        EXPECT_EQ(loaded.error, error);
        EXPECT_EQ(LoadPictureFile(QString::fromStdString(path.string())).Message().toStdString(), error);
    }
}

}  // namespace
}  // namespace ruvelo
