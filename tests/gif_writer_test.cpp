// The developer tools' GIF writer against Qt's GIF reader: every pixel its palette colour, and the offsets
// the hostile generator cuts at pointing where they say.
#include "tools/gif_writer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "tests/test_names.h"

namespace ruvelo {
namespace {

struct GifCase {
    const char* name;
    int width;
    int height;
    int colours;
};

// Distinct colours, red rising and green falling with the index, so an index
// read off by one, or a channel swapped, shows.
std::vector<GifColour> Palette(int colours) {
    std::vector<GifColour> palette;
    for (int i = 0; i < colours; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 37)});
    return palette;
}

// No symmetry, and every index of the palette in use.
std::vector<std::uint8_t> Indices(const GifCase& c) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) indices.push_back(std::uint8_t((x * 7 + y * 13 + x * y) % c.colours));
    }
    return indices;
}

class GifWriterTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifWriterTest, QtReadsEveryPixelAsItsPaletteColour) {
    const GifCase& c = GetParam();
    const std::vector<GifColour> palette = Palette(c.colours);
    const std::vector<std::uint8_t> indices = Indices(c);
    const GifFile gif = WriteGif(c.width, c.height, palette, indices);

    QImage image;
    ASSERT_TRUE(image.loadFromData(gif.bytes.data(), int(gif.bytes.size()), "GIF"));
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const GifColour& want = palette[indices[std::size_t(y) * std::size_t(c.width) + std::size_t(x)]];
            if (image.pixel(x, y) != qRgb(want.r, want.g, want.b) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(GifWriterTest, OffsetsMarkTheColourTableAndTheImageData) {
    const GifCase& c = GetParam();
    const std::vector<GifColour> palette = Palette(c.colours);
    const GifFile gif = WriteGif(c.width, c.height, palette, Indices(c));
    const std::vector<std::uint8_t>& b = gif.bytes;

    ASSERT_EQ(gif.colourTableEnd - gif.colourTable, 3u * 256);
    for (std::size_t i = 0; i < 256; ++i) {
        const GifColour want = i < palette.size() ? palette[i] : GifColour{0, 0, 0};
        const std::size_t at = gif.colourTable + 3 * i;
        ASSERT_EQ(std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 3)),
                  (std::vector<std::uint8_t>{want.r, want.g, want.b}))
            << "colour " << i;
    }
    // The image data is a chain of sub-blocks, each led by its length, that
    // ends with the empty one just before the end offset and the trailer.
    std::size_t at = gif.imageData;
    while (at < b.size() && b[at] != 0) at += 1 + b[at];
    EXPECT_EQ(at + 1, gif.imageDataEnd);
    ASSERT_EQ(gif.imageDataEnd + 1, b.size());
    EXPECT_EQ(b[gif.imageDataEnd], 0x3B);
}

// Widths around the clear every 250 pixels, and code data that fills its
// sub-blocks exactly (224 pixels: 226 codes of 9 bits in 255 bytes) or not.
INSTANTIATE_TEST_SUITE_P(Shapes, GifWriterTest,
                         ::testing::Values(GifCase{"OnePixelOneColour", 1, 1, 1},
                                           GifCase{"OneRowUpToAClear", 250, 1, 256},
                                           GifCase{"OneRowPastAClear", 251, 1, 256},
                                           GifCase{"OneFullSubBlock", 16, 14, 256},
                                           GifCase{"OddSizeHalfPalette", 37, 23, 128},
                                           GifCase{"ManyClearsTwoColours", 123, 97, 2},
                                           GifCase{"ManyClearsFullPalette", 200, 150, 256}),
                         testing::NamedBy(&GifCase::name));

}  // namespace
}  // namespace ruvelo
