// BMP reader tests: every layout on the red F, damaged files with their messages, and the faults once made.
#include "picture/bmp_reader.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/reader_fixtures.h"
#include "tools/bmp_writer.h"

namespace ruvelo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Bgr = std::array<std::uint8_t, 3>;

constexpr Bgr kBlue = {255, 0, 0};
constexpr Bgr kRed = {0, 0, 255};

// BMP fields are little-endian, so the low byte goes to the lowest position. The vector is not
// grown: at + 4 must not exceed its size.
void Patch32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// Contiguous masks, most significant field first: Fields("ARGB", {2, 10, 10, 10}). Red, green, blue, alpha.
std::array<std::uint32_t, 4> Fields(const char* order, std::vector<int> widths) {
    std::array<std::uint32_t, 4> masks{};
    int shift = 0;
    // Goes from the last width to the first, because the last field sits at bit 0. Fields("RGB",
    // {5, 6, 5}) gives blue 0x001F, then green 0x07E0, then red 0xF800. A channel that order
    // leaves out keeps mask 0.
    for (std::size_t i = widths.size(); i-- > 0;) {
        // The 64-bit one keeps a width of 32 a defined shift.
        const std::uint32_t mask = std::uint32_t((std::uint64_t{1} << widths[i]) - 1) << shift;
        shift += widths[i];
        switch (order[i]) {
        case 'R': masks[0] = mask; break;
        case 'G': masks[1] = mask; break;
        case 'B': masks[2] = mask; break;
        default: masks[3] = mask; break;
        }
    }
    return masks;
}

// A palette in which every entry differs, so a wrong index shows.
std::vector<Bgr> Distinct(int entries) {
    std::vector<Bgr> palette;
    for (int i = 0; i < entries; ++i) palette.push_back({std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i)});
    return palette;
}

// Each picture is written to a new numbered file, so opening a second one leaves the file of a
// reader still in use untouched. Open hands back the result as it is for tests about the header,
// Read expects success, and ErrorOf expects nothing and returns whatever went wrong as text.
class BmpReaderTest : public ::testing::Test {
protected:
    ReaderOpenResult Open(const Bytes& bytes) {
        const auto path = folder_.Path() / ("picture" + std::to_string(files_++) + ".bmp");
        WriteBytes(path, bytes);
        return OpenBmpReader(InputFile(path), [](const std::string&) {});
    }

    std::optional<Bgra> Read(const Bytes& bytes) {
        ReaderOpenResult opened = Open(bytes);
        if (!opened.Ok()) {
            // ADD_FAILURE records the failure without leaving the function; the ASSERT macros
            // cannot be used in one that returns a value. Callers must therefore check the
            // optional before using it.
            ADD_FAILURE() << opened.Error();
            return std::nullopt;
        }
        std::string error;
        std::optional<Bgra> picture = ReadAllRows(*opened.Value(), &error);
        if (!picture) ADD_FAILURE() << error;
        return picture;
    }

    // The refusal at open, or the failure of a row; empty when every row reads.
    std::string ErrorOf(const Bytes& bytes) {
        ReaderOpenResult opened = Open(bytes);
        if (!opened.Ok()) return opened.Error();
        std::string error;
        ReadAllRows(*opened.Value(), &error);
        return error;
    }

private:
    TemporaryFolder folder_;
    int files_ = 0;
};

// --- Layouts on the red F ---------------------------------------------------------------------

struct Layout {
    const char* name;
    std::uint32_t infoSize = 40;
    int bits = 24;
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> masks{};  // the F in red, the rest blue, at full scale; alpha on the F only
    std::uint32_t unused = 0;              // bits set in every pixel that must not count
    bool alpha = false;                    // the background comes out transparent
    int entries = 0;                       // colour table: red and blue at redIndex and blueIndex
    int redIndex = 1;
    int blueIndex = 0;
    std::uint32_t coloursUsed = 0;
    bool topDown = false;
};

BmpFile FBmp(const Layout& layout, int width, int height) {
    BmpFile bmp;
    bmp.infoSize = layout.infoSize;
    bmp.width = width;
    // A negative height marks rows stored from the top down; a positive one means the bottom row
    // comes first.
    bmp.height = layout.topDown ? -height : height;
    bmp.bits = layout.bits;
    bmp.compression = layout.compression;
    bmp.masks = layout.masks;
    bmp.coloursUsed = layout.coloursUsed;
    if (layout.entries > 0) {
        // The whole table is filled first and the two used entries are overwritten after it, so a
        // wrongly read index lands on a colour that is neither red nor blue.
        bmp.palette = Distinct(layout.entries);
        bmp.palette[std::size_t(layout.redIndex)] = kRed;
        bmp.palette[std::size_t(layout.blueIndex)] = kBlue;
    }
    const auto& m = layout.masks;
    // The callback gets picture coordinates, y 0 at the top, whatever order the rows are stored
    // in.
    bmp.pixels = PackBmpRows(width, height, layout.bits, layout.topDown, [&](int x, int y) -> std::uint32_t {
        const bool red = InRedF(x, y, width, height);
        if (layout.bits <= 8) return std::uint32_t(red ? layout.redIndex : layout.blueIndex);
        if (layout.bits == 24) return red ? 0xFF0000 : 0x0000FF;
        // A full mask is full scale in its channel, whatever its width. Alpha joins only the F,
        // and the unused bits go into every pixel, so a reader that counted them would show it.
        return (red ? m[0] | m[3] : m[2]) | layout.unused;
    });
    return bmp;
}

// With an alpha mask the background is transparent, unless no pixel has alpha at all.
Bgra ExpectedF(int width, int height, bool alpha) {
    Bgra picture = RedFOnBlue(width, height);
    // When the F covers no pixel, no pixel has alpha either and the reader is to give an opaque
    // picture, so the expectation has to look for red first.
    bool anyRed = false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) anyRed = anyRed || InRedF(x, y, width, height);
    }
    for (int y = 0; y < height && alpha && anyRed; ++y) {
        for (int x = 0; x < width; ++x) picture.At(x, y)[3] = InRedF(x, y, width, height) ? 255 : 0;
    }
    return picture;
}

TEST_F(BmpReaderTest, EveryLayoutGivesTheF) {
    const std::array<std::uint32_t, 4> rgb555 = {0x7C00, 0x03E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> rgb888 = {0xFF0000, 0xFF00, 0xFF, 0};
    const std::array<std::uint32_t, 4> argb8888 = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // With compression 3 a 40-byte header is followed by three masks, with 6 by four, the last
    // being alpha. Headers from 56 bytes on hold all four themselves.
    constexpr std::uint32_t kFields = 3, kAlphaFields = 6;
    // Two kinds of V5 file without bit fields differ in their alpha: at 32 bits the mask counts
    // and four bytes per pixel come out, at 16 bits it is ignored and the picture stays opaque
    // although the blue pixels lack the top bit. Uneven splits such as 7-18-7 and 1-9-2-4 put
    // channels wider and narrower than eight bits side by side.
    const std::vector<Layout> layouts = {
        {.name = "1-bit", .bits = 1, .entries = 2},
        {.name = "1-bit, colours swapped", .bits = 1, .entries = 2, .redIndex = 0, .blueIndex = 1},
        {.name = "4-bit", .bits = 4, .entries = 16, .redIndex = 6, .blueIndex = 9},
        {.name = "8-bit", .bits = 8, .entries = 256, .redIndex = 0xC5, .blueIndex = 0x3A},
        {.name = "8-bit, short palette", .bits = 8, .entries = 2, .coloursUsed = 2},
        {.name = "8-bit, short palette, colours used 0", .bits = 8, .entries = 7, .redIndex = 6, .blueIndex = 5},
        {.name = "8-bit top-down", .bits = 8, .entries = 256, .redIndex = 0xC5, .blueIndex = 0x3A, .topDown = true},
        {.name = "core 8-bit, short palette", .infoSize = 12, .bits = 8, .entries = 3, .redIndex = 2},
        {.name = "core 4-bit", .infoSize = 12, .bits = 4, .entries = 16, .redIndex = 6, .blueIndex = 9},
        {.name = "core 24-bit", .infoSize = 12},
        {.name = "OS/2 2.x 16-byte 4-bit", .infoSize = 16, .bits = 4, .entries = 16, .redIndex = 6, .blueIndex = 9},
        {.name = "OS/2 2.x 64-byte 8-bit", .infoSize = 64, .bits = 8, .entries = 5, .redIndex = 4, .blueIndex = 3},
        {.name = "24-bit"},
        {.name = "24-bit top-down", .topDown = true},
        {.name = "V5 24-bit", .infoSize = 124},
        {.name = "16-bit 5-5-5, top bit ignored", .bits = 16, .masks = rgb555, .unused = 0x8000},
        {.name = "5-6-5", .bits = 16, .compression = kFields, .masks = Fields("RGB", {5, 6, 5})},
        {.name = "32-bit, fourth byte ignored", .bits = 32, .masks = rgb888, .unused = 0x77000000},
        {.name = "32-bit top-down", .bits = 32, .masks = rgb888, .topDown = true},
        {.name = "V4 32-bit with alpha", .infoSize = 108, .bits = 32, .masks = argb8888, .alpha = true},
        {.name = "V5 32-bit with alpha", .infoSize = 124, .bits = 32, .masks = argb8888, .alpha = true},
        {.name = "V5 16-bit ignores its alpha mask", .infoSize = 124, .bits = 16,
         .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {.name = "V5 8-8-8-8", .infoSize = 124, .bits = 32, .compression = kFields,
         .masks = Fields("BGRA", {8, 8, 8, 8}), .alpha = true},
        {.name = "52-byte 5-6-5", .infoSize = 52, .bits = 16, .compression = kFields,
         .masks = Fields("RGB", {5, 6, 5})},
        {.name = "56-byte 4-4-4-4", .infoSize = 56, .bits = 16, .compression = kFields,
         .masks = Fields("ARGB", {4, 4, 4, 4}), .alpha = true},
        {.name = "alpha bit fields after a 40-byte header", .bits = 32, .compression = kAlphaFields,
         .masks = Fields("RGBA", {8, 8, 8, 8}), .alpha = true},
        {.name = "11-11-10", .bits = 32, .compression = kFields, .masks = Fields("RGB", {11, 11, 10})},
        {.name = "10-10-10-2", .infoSize = 124, .bits = 32, .compression = kFields,
         .masks = Fields("ARGB", {2, 10, 10, 10}), .alpha = true},
        {.name = "3-10-3", .bits = 16, .compression = kFields, .masks = Fields("RGB", {3, 10, 3})},
        {.name = "7-18-7", .bits = 32, .compression = kFields, .masks = Fields("BGR", {7, 18, 7})},
        {.name = "6-17-5-4", .infoSize = 56, .bits = 32, .compression = kFields,
         .masks = Fields("RGBA", {6, 17, 5, 4}), .alpha = true},
        {.name = "8-12-8-4", .infoSize = 56, .bits = 32, .compression = kAlphaFields,
         .masks = Fields("RGBA", {8, 12, 8, 4}), .alpha = true},
        {.name = "5-5-5-1", .bits = 16, .compression = kAlphaFields, .masks = Fields("RGBA", {5, 5, 5, 1}),
         .alpha = true},
        {.name = "1-9-2-4", .bits = 16, .compression = kAlphaFields, .masks = Fields("RGBA", {1, 9, 2, 4}),
         .alpha = true},
        {.name = "4-4-4-4 top-down", .bits = 16, .compression = kAlphaFields, .masks = Fields("ARGB", {4, 4, 4, 4}),
         .alpha = true, .topDown = true},
    };
    for (const Layout& layout : layouts) {
        // Stored rows are padded to a multiple of four bytes. At 24 bits 13 pixels take 39 bytes
        // and one of padding, 16 take 48 and none, and a single pixel takes 3 and one. At 1 bit,
        // 33 pixels spill a single bit into a fifth byte.
        for (const auto& [width, height] : {std::pair{13, 7}, std::pair{16, 16}, std::pair{1, 1}, std::pair{33, 3}}) {
            SCOPED_TRACE(std::string(layout.name) + " at " + std::to_string(width) + " x " + std::to_string(height));
            const Bytes bytes = WriteBmp(FBmp(layout, width, height));
            ReaderOpenResult opened = Open(bytes);
            ASSERT_TRUE(opened.Ok()) << opened.Error();
            EXPECT_EQ(opened.Value()->Header().width, width);
            EXPECT_EQ(opened.Value()->Header().height, height);
            EXPECT_EQ(opened.Value()->Header().bitsPerPixel, layout.bits);
            // The number of channels follows from the layout alone: a picture with an alpha mask
            // comes out with four even when no pixel uses it.
            EXPECT_EQ(opened.Value()->BytesPerPixel(), layout.alpha ? 4 : 3);
            std::string error;
            const std::optional<Bgra> picture = ReadAllRows(*opened.Value(), &error);
            ASSERT_TRUE(picture) << error;
            EXPECT_TRUE(*picture == ExpectedF(width, height, layout.alpha));
        }
    }
}

// One pixel through each bit-field layout: every channel scaled from its own width, rounded.
TEST_F(BmpReaderTest, BitFieldsAreScaledFromTheirOwnWidth) {
    struct Case {
        const char* name;
        int bits;
        std::array<std::uint32_t, 4> masks;
        std::uint32_t pixel;
        // Expected bytes in output order, blue, green, red and alpha; the masks above run red,
        // green, blue, alpha.
        std::array<std::uint8_t, 4> bgra;
    };
    // Each value is field * 255 / (2^width - 1), rounded to nearest: 16 of 31 gives 131.6, so 132;
    // 512 of 1023 gives 127.6, so 128; 3 of 7 gives 109.3, so 109. A colour with mask 0 is 0, but
    // a missing alpha mask means 255.
    const std::vector<Case> cases = {
        {"5-bit 31 and 16", 16, Fields("RGB", {5, 6, 5}), 31u << 11 | 16, {132, 0, 255, 255}},
        {"6-bit 1", 16, Fields("RGB", {5, 6, 5}), 1u << 5, {0, 4, 0, 255}},
        {"1-bit alpha 1", 16, Fields("ARGB", {1, 5, 5, 5}), 0x8000 | 3u << 10, {0, 0, 25, 255}},
        {"4-bit alpha 15", 16, Fields("ARGB", {4, 4, 4, 4}), 0xF7A3, {51, 170, 119, 255}},
        {"4-bit alpha 7", 16, Fields("ARGB", {4, 4, 4, 4}), 0x7000, {0, 0, 0, 119}},
        {"10-bit channels", 32, Fields("ARGB", {2, 10, 10, 10}), 0xC0000000 | 1023u << 20 | 512u << 10 | 1,
         {0, 128, 255, 255}},
        {"2-bit alpha 1", 32, Fields("ARGB", {2, 10, 10, 10}), 0x40000000, {0, 0, 0, 85}},
        {"3-bit 3", 16, Fields("RGB", {3, 10, 3}), 3u << 13, {0, 0, 109, 255}},
        {"32-bit wide mask", 32, {0xFFFFFFFF, 0, 0, 0}, 0x80000000, {0, 0, 128, 255}},
        {"missing colour masks", 32, {0, 0xFF00, 0, 0}, 0xFFFFFFFF, {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile bmp{.infoSize = 124, .bits = c.bits, .compression = 3, .masks = c.masks};
        bmp.pixels = PackBmpRows(1, 1, c.bits, false, [&](int, int) { return c.pixel; });
        const std::optional<Bgra> picture = Read(WriteBmp(bmp));
        ASSERT_TRUE(picture);
        EXPECT_EQ(std::vector<std::uint8_t>(c.bgra.begin(), c.bgra.end()), picture->pixels);
    }
}

// Writers that leave the fourth byte zero still declare an alpha mask; common decoders show such
// pictures opaque. One pixel with any alpha makes the alpha count.
TEST_F(BmpReaderTest, AlphaZeroEverywhereIsOpaque) {
    const Layout v5{.name = "V5 32-bit", .infoSize = 124, .bits = 32, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    const Layout bitFields{.name = "1-5-5-5", .bits = 16, .compression = 6, .masks = Fields("ARGB", {1, 5, 5, 5})};
    for (const Layout& layout : {v5, bitFields}) {
        SCOPED_TRACE(layout.name);
        BmpFile bmp = FBmp(layout, 13, 7);
        // FBmp gives the F alpha: take it away again.
        bmp.pixels = PackBmpRows(13, 7, layout.bits, false, [&](int x, int y) {
            return InRedF(x, y, 13, 7) ? layout.masks[0] : layout.masks[2];
        });
        ReaderOpenResult opened = Open(WriteBmp(bmp));
        ASSERT_TRUE(opened.Ok()) << opened.Error();
        EXPECT_EQ(opened.Value()->BytesPerPixel(), 4);
        const std::optional<Bgra> picture = ReadAllRows(*opened.Value());
        ASSERT_TRUE(picture);
        EXPECT_TRUE(*picture == RedFOnBlue(13, 7));

        // The last pixel of the file, the top-right one, with the least alpha.
        bmp.pixels = PackBmpRows(13, 7, layout.bits, false, [&](int x, int y) {
            const std::uint32_t colour = InRedF(x, y, 13, 7) ? layout.masks[0] : layout.masks[2];
            // mask & ~(mask - 1) keeps the lowest set bit: 0xFF000000 gives 0x01000000, an alpha
            // of 1, while the one-bit mask 0x8000 gives itself, which scales to 255. With rows
            // stored bottom first, x 12 of row 0 is stored last, so the reader cannot settle the
            // alpha from the pixels it meets earlier.
            return x == 12 && y == 0 ? colour | (layout.masks[3] & ~(layout.masks[3] - 1)) : colour;
        });
        const std::optional<Bgra> translucent = Read(WriteBmp(bmp));
        ASSERT_TRUE(translucent);
        Bgra expected = RedFOnBlue(13, 7);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) expected.At(x, y)[3] = 0;
        }
        expected.At(12, 0)[3] = layout.bits == 32 ? 1 : 255;
        EXPECT_TRUE(*translucent == expected);
    }
}

TEST_F(BmpReaderTest, AnIndexBeyondThePaletteIsOpaqueBlack) {
    // The 12-byte header has three-byte palette entries and the 40-byte one four-byte entries, so
    // the end of the table is reached in both ways.
    for (const std::uint32_t infoSize : {12u, 40u}) {
        SCOPED_TRACE(infoSize);
        BmpFile bmp{.infoSize = infoSize, .width = 4, .bits = 8, .palette = {kBlue, kRed}};
        bmp.pixels = {0, 1, 2, 255};
        const std::optional<Bgra> picture = Read(WriteBmp(bmp));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixels, (Bytes{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    }
}

// A header that gives no number of colours implies 2^bits, and the table is what the gap before
// the pixels holds: the pixels still come from the pixel offset, the colours past the gap are
// black. A number of colours the gap cannot hold is refused.
TEST_F(BmpReaderTest, ThePaletteEndsAtThePixelOffset) {
    BmpFile bmp{.width = 3, .bits = 8, .palette = {kBlue, kRed}};
    // The last 0 pads the row of three to four bytes; the 2 before it is past the two colours and
    // must come out black.
    bmp.pixels = {1, 0, 2, 0};
    const std::optional<Bgra> picture = Read(WriteBmp(bmp));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, (Bytes{0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255}));
    // The table starts at 14 + 40 = 54 and two entries of four bytes end at 62, where the pixels
    // start. Claiming 256 colours is far over, and 3 is over by a single entry, to byte 66.
    bmp.coloursUsed = 256;
    EXPECT_EQ(ErrorOf(WriteBmp(bmp)), "BMP colour table of 256 colours runs into the pixel data at byte 62");
    bmp.coloursUsed = 3;
    EXPECT_EQ(ErrorOf(WriteBmp(bmp)), "BMP colour table of 3 colours runs into the pixel data at byte 62");
}

// --- RLE ---------------------------------------------------------------------------------------

// RLE data for indices in file order (bottom row first unless top-down), -1 where no pixel is set:
// runs of three or more alike, absolute runs for mixed stretches, and end of line, delta or end of
// bitmap over the gaps.
Bytes EncodeRle(const std::vector<std::vector<int>>& rows, int bits) {
    // Takes the width from the first row, so rows must not be empty and must all be equally long.
    const int width = int(rows[0].size());
    const int height = int(rows.size());
    // An RLE4 run alternates between two nibbles, so a run of one colour needs the index in both:
    // 3 becomes 0x33.
    const auto packed = [&](int index) { return std::uint8_t(bits == 4 ? index << 4 | index : index); };
    Bytes out;
    // x and r are where a decoder stands after the codes written so far; each pass that does not
    // end the loop writes one code and moves them the same way.
    int x = 0;
    int r = 0;
    for (;;) {
        int nx = x;
        int nr = r;
        // Finds the next pixel that is set, starting with the current one and wrapping at row
        // ends. If there is none, the loop ends and the rest of the picture is left to the end of
        // bitmap.
        while (nr < height && (nx >= width || rows[std::size_t(nr)][std::size_t(nx)] < 0)) {
            if (++nx >= width) nx = 0, ++nr;
        }
        if (nr == height) break;
        if (nr == r && nx == x) {
            const std::vector<int>& row = rows[std::size_t(r)];
            const auto alike = [&](int from) {
                int n = 1;
                while (from + n < width && row[std::size_t(from + n)] == row[std::size_t(from)]) ++n;
                return n;
            };
            const int run = std::min(alike(x), 255);
            if (run >= 3) {
                out.insert(out.end(), {std::uint8_t(run), packed(row[std::size_t(x)])});
                x += run;
                continue;
            }
            // The stretch stops at a gap, at the row's end, after 255 pixels or where three alike
            // begin, since those go into a run of their own.
            int end = x;
            while (end < width && end - x < 255 && row[std::size_t(end)] >= 0 && alike(end) < 3) ++end;
            // An absolute run needs at least three pixels, because a 0 followed by 0, 1 or 2 means
            // end of line, end of bitmap or delta. Shorter stretches go out pixel by pixel as runs
            // of one.
            if (end - x < 3) {
                out.insert(out.end(), {1, packed(row[std::size_t(x)])});
                ++x;
                continue;
            }
            out.insert(out.end(), {0, std::uint8_t(end - x)});
            Bytes data;
            for (int i = x; i < end; ++i) {
                if (bits == 8) data.push_back(std::uint8_t(row[std::size_t(i)]));
                else if ((i - x) % 2 == 0) data.push_back(std::uint8_t(row[std::size_t(i)] << 4));
                else data.back() |= std::uint8_t(row[std::size_t(i)]);
            }
            // Absolute data is padded to an even length, while the count stays in pixels: five
            // 4-bit pixels take three bytes and one of padding.
            if (data.size() % 2) data.push_back(0);
            out.insert(out.end(), data.begin(), data.end());
            x = end;
        } else if (nr == r || nx >= x) {
            // A delta can only go right and forward in the stored rows, since both offsets are
            // unsigned bytes. It is used when the next pixel is not to the left of the current
            // position; each offset must stay within 255.
            out.insert(out.end(), {0, 2, std::uint8_t(nx - x), std::uint8_t(nr - r)});
            x = nx;
            r = nr;
        } else {
            // The next pixel is further left, so the line is ended first, which puts x back to 0;
            // a later pass can still add a delta from there. After a full row x equals the width,
            // so this is the usual step to the next row.
            out.insert(out.end(), {0, 0});
            x = 0;
            ++r;
        }
    }
    out.insert(out.end(), {0, 1});
    return out;
}

const std::vector<Bgr> kRlePalette = {kBlue, kRed, {200, 0, 0}, {0, 0, 200}};

// The F in four colours, so runs break into absolute stretches, with gaps: the second stored row
// ends early, a delta skips from the third stored row into the fifth, and the last row is never
// reached.
struct RleF {
    BmpFile bmp;
    Bgra expected;
};

RleF MakeRleF(int bits, int width, int height, bool topDown) {
    auto rows = std::vector(std::size_t(height), std::vector<int>(std::size_t(width)));
    RleF out{{.width = width, .height = topDown ? -height : height, .bits = bits, .compression = bits == 8 ? 1u : 2u,
              .palette = kRlePalette},
             Bgra{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)}};
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        for (int x = 0; x < width; ++x) {
            // Of three neighbouring columns exactly one gets the 2, so no index repeats three
            // times in a row and the set pixels become absolute stretches, or runs of one where
            // fewer than three are left.
            int index = (InRedF(x, y, width, height) ? 1 : 0) + (x % 3 == 0 ? 2 : 0);
            const bool early = r == 1 && x >= width / 2;
            // At the larger sizes row 2 keeps only its first pixel and the next one set is at
            // column 3 of row 4, so from column 1 the encoder writes a delta of 2 right and 2 rows
            // on.
            const bool skipped = (r == 2 && x >= 1) || r == 3 || (r == 4 && x < 3);
            // A picture of one row keeps it, so that 1 x 1 still has a pixel to code.
            if (early || skipped || (height > 1 && r == height - 1)) index = -1;
            rows[std::size_t(r)][std::size_t(x)] = index;
            std::uint8_t* p = out.expected.At(x, y);
            if (index >= 0) std::copy_n(kRlePalette[std::size_t(index)].begin(), 3, p);
            p[3] = index >= 0 ? 255 : 0;
        }
    }
    out.bmp.pixels = EncodeRle(rows, bits);
    return out;
}

TEST_F(BmpReaderTest, RleGivesTheFWithItsGapsTransparent) {
    for (const int bits : {8, 4}) {
        for (const bool topDown : {false, true}) {
            for (const auto& [width, height] :
                 {std::pair{13, 7}, std::pair{16, 16}, std::pair{1, 1}, std::pair{5, 6}}) {
                SCOPED_TRACE("RLE" + std::to_string(bits) + (topDown ? " top-down" : "") + " at " +
                             std::to_string(width) + " x " + std::to_string(height));
                const RleF rle = MakeRleF(bits, width, height, topDown);
                ReaderOpenResult opened = Open(WriteBmp(rle.bmp));
                ASSERT_TRUE(opened.Ok()) << opened.Error();
                EXPECT_EQ(opened.Value()->Header().bitsPerPixel, bits);
                EXPECT_EQ(opened.Value()->BytesPerPixel(), 4);
                const std::optional<Bgra> picture = ReadAllRows(*opened.Value());
                ASSERT_TRUE(picture);
                EXPECT_TRUE(*picture == rle.expected);
            }
        }
    }
}

// Gaps were once left as whatever memory held: two pictures read in turn, then the first again.
TEST_F(BmpReaderTest, RleGapsDoNotDependOnMemory) {
    const Bytes first = WriteBmp(MakeRleF(8, 40, 30, false).bmp);
    BmpFile second{.width = 40, .height = 30, .bits = 8, .compression = 1, .palette = {{1, 2, 3}, {4, 5, 6}}};
    // Two full rows of index 1, then a delta of 0 right and 27 rows on and the end of bitmap, so
    // the other 28 rows hold no pixel.
    second.pixels = {40, 1, 0, 0, 40, 1, 0, 2, 0, 27, 0, 1};
    const std::optional<Bgra> once = Read(first);
    const std::optional<Bgra> other = Read(WriteBmp(second));
    const std::optional<Bgra> again = Read(first);
    ASSERT_TRUE(once && other && again);
    EXPECT_TRUE(*once == *again);
    // Only the two bottom rows are set.
    for (std::size_t i = 0; i < 40 * 28 * 4; ++i) ASSERT_EQ(other->pixels[i], 0) << i;
    EXPECT_EQ(other->pixels[40 * 28 * 4 + 3], 255);
}

// A few bytes of RLE may stand for the largest picture XQI holds; its rows
// are decoded one at a time from their own codes, not into a buffer of the
// whole picture (2 bytes a pixel would be 367 MB).
TEST_F(BmpReaderTest, SparseRleOfTheLargestSizeReadsInLittleMemory) {
    BmpFile bmp{.width = 65520, .height = 2800, .bits = 8, .compression = 1, .palette = {kBlue, kRed}};
    // 200, 1 is a run of 200 pixels of index 1, which is red; the count of pixels with alpha below
    // relies on it.
    bmp.pixels = {0, 2, 0, 255, 200, 1, 0, 1};  // a delta 255 rows up, one red pixel, end of bitmap
    ReaderOpenResult opened = Open(WriteBmp(bmp));
    ASSERT_TRUE(opened.Ok()) << opened.Error();
    // Taken after opening, so only the rows are measured. ru_maxrss is the peak so far and does
    // not fall again; on Linux it counts KiB.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::vector<std::uint8_t> row(65520 * 4);
    std::size_t set = 0;
    for (int y = 0; y < 2800; ++y) {
        ASSERT_TRUE(opened.Value()->ReadRow(row.data())) << opened.Value()->Error();
        for (std::size_t x = 0; x < 65520; ++x) set += row[4 * x + 3] != 0;
        // Stored row 255, counted from the bottom, is picture row 2800 - 1 - 255 = 2544.
        if (y == 2800 - 1 - 255) {
            EXPECT_EQ(row[2], 255) << "the red pixels at the left of their row";
        }
    }
    EXPECT_EQ(set, 200u);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // 64 * 1024 KiB is 64 MiB, ample for the row buffer of 262080 bytes and far below a decoded
    // copy of the picture.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}

TEST_F(BmpReaderTest, Rle4RunsAlternateHighThenLowNibble) {
    BmpFile bmp{.width = 7, .bits = 4, .compression = 2, .palette = {kBlue, kRed, {0, 255, 0}}};
    bmp.pixels = {5, 0x12, 0, 1};  // five pixels 1 2 1 2 1, then two never set
    const std::optional<Bgra> picture = Read(WriteBmp(bmp));
    ASSERT_TRUE(picture);
    // Both indices are packed in the one byte 0x12, the high nibble for pixels 0, 2 and 4. Pixels
    // 5 and 6 lie past the run and stay all zero, alpha included.
    const Bytes red = {0, 0, 255, 255}, green = {0, 255, 0, 255}, none = {0, 0, 0, 0};
    Bytes expected;
    for (const Bytes* p : {&red, &green, &red, &green, &red, &none, &none})
        expected.insert(expected.end(), p->begin(), p->end());
    EXPECT_EQ(picture->pixels, expected);
}

// --- Damaged files -----------------------------------------------------------------------------

Bytes Cut(Bytes bytes, std::size_t length) {
    // Works on its own copy, so one good file can serve many cases. The length must not exceed the
    // size, or resize would append zeros.
    bytes.resize(length);
    return bytes;
}

Bytes With32(Bytes bytes, std::size_t at, std::uint32_t value) {
    Patch32(bytes, at, value);
    return bytes;
}

Bytes With16(Bytes bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = std::uint8_t(value);
    bytes[at + 1] = std::uint8_t(value >> 8);
    return bytes;
}

// One palette entry puts the codes at byte 14 + 40 + 4 = 58. Nothing checks the data here, so it
// may break off anywhere.
Bytes Rle8(std::int32_t width, std::int32_t height, Bytes data) {
    return WriteBmp({.width = width, .height = height, .bits = 8, .compression = 1, .palette = {kBlue}, .pixels = data});
}

TEST_F(BmpReaderTest, DamagedFilesSayWhy) {
    // Byte positions counted from the start of the file. They hold for headers of 40 bytes and
    // more; in the 12-byte core header the width is two bytes at the same place, hence With16 for
    // it.
    constexpr std::size_t kPixelOffset = 10, kInfoSize = 14, kWidth = 18, kHeight = 22, kBits = 28, kCompression = 30;
    const Bytes bgr = WriteBmp(FBmp({.name = "24-bit"}, 13, 7));
    const Bytes indexed = WriteBmp(FBmp({.name = "8-bit", .bits = 8, .entries = 256}, 13, 7));
    // The three masks lie at bytes 54 to 65, so cutting this file to 60 bytes ends it inside the
    // second.
    const Bytes fields =
        WriteBmp(FBmp({.name = "5-6-5", .bits = 16, .compression = 3, .masks = Fields("RGB", {5, 6, 5})}, 13, 7));
    // In the 64-byte OS/2 header compression 3 means Huffman and 4 means RLE24, while in a 40-byte
    // header the same 4 means an embedded JPEG, so that number is tried on both kinds of file.
    const Bytes os2 = WriteBmp(FBmp({.name = "OS/2 2.x", .infoSize = 64, .bits = 1, .entries = 2}, 13, 7));
    const std::string cut = kCutShortMessage;
    const std::string past = "Damaged BMP: RLE pixels go past the end of a row";
    // Cutting one byte off the 8-bit file removes only padding, as 13 pixels are stored in 16
    // bytes, and still counts as cut short. The width 0xFFFFFFF3 is -13: a negative width is
    // refused, whereas a negative height only means top-down. RLE data that fills both rows is
    // refused as well when the end of bitmap is missing.
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases = {
        {"cut in the file header", Cut(bgr, 12), cut},
        {"cut in the info header", Cut(bgr, 40), cut},
        {"cut in the core header", Cut(WriteBmp({.infoSize = 12, .pixels = {1, 2, 3, 0}}), 20), cut},
        {"cut in the bit-field masks", Cut(fields, 60), cut},
        {"cut in the palette", Cut(indexed, 54 + 500), cut},
        {"cut at the pixel offset", Cut(indexed, 54 + 1024), cut},
        {"cut in the pixels", Cut(indexed, indexed.size() - 1), cut},
        {"24-bit cut in the pixels", Cut(bgr, bgr.size() - 3), cut},
        {"pixel offset past the end", With32(bgr, kPixelOffset, 1u << 20), cut},
        {"pixel offset inside the headers", With32(bgr, kPixelOffset, 50),
         "BMP pixel data offset 50 lies inside its headers"},
        {"header size 20", With32(bgr, kInfoSize, 20), "BMP header size 20 is not valid"},
        {"header size 0", With32(bgr, kInfoSize, 0), "BMP header size 0 is not valid"},
        {"header size beyond 2^31", With32(bgr, kInfoSize, 0xFFFFFFF0), "BMP header size 4294967280 is not valid"},
        {"width 0", With32(bgr, kWidth, 0), "BMP width or height is not valid"},
        {"width negative", With32(bgr, kWidth, 0xFFFFFFF3), "BMP width or height is not valid"},
        {"height 0", With32(bgr, kHeight, 0), "BMP width or height is not valid"},
        {"core width 0", With16(WriteBmp({.infoSize = 12, .pixels = {1, 2, 3, 0}}), kWidth, 0),
         "BMP width or height is not valid"},
        {"bit count 0", With16(bgr, kBits, 0), "BMP bit count 0 is not valid"},
        {"bit count 7", With16(bgr, kBits, 7), "BMP bit count 7 is not valid"},
        {"2 bits", With16(bgr, kBits, 2), "2-bit BMPs are not supported"},
        {"64 bits", With16(bgr, kBits, 64), "64-bit BMPs are not supported"},
        {"embedded JPEG", With32(With16(bgr, kBits, 0), kCompression, 4),
         "BMPs holding a JPEG picture are not supported"},
        {"embedded PNG", With32(With16(bgr, kBits, 0), kCompression, 5),
         "BMPs holding a PNG picture are not supported"},
        {"Huffman 1-bit", With32(os2, kCompression, 3), "Huffman-coded BMPs are not supported"},
        {"Huffman 1-bit, Windows header", With32(With16(bgr, kBits, 1), kCompression, 3),
         "Huffman-coded BMPs are not supported"},
        {"RLE24", With32(With16(os2, kBits, 24), kCompression, 4), "RLE24-coded BMPs are not supported"},
        {"compression 7", With32(bgr, kCompression, 7), "BMP compression 7 is not supported"},
        {"CMYK", With32(bgr, kCompression, 11), "BMP compression 11 is not supported"},
        {"RLE8 at 24 bits", With32(bgr, kCompression, 1), "BMP RLE8 compression needs 8 bits per pixel, not 24"},
        {"RLE4 at 8 bits", With32(indexed, kCompression, 2), "BMP RLE4 compression needs 4 bits per pixel, not 8"},
        {"bit fields at 24 bits", With32(bgr, kCompression, 3), "BMP bit fields need 16 or 32 bits per pixel, not 24"},
        {"alpha bit fields at 8 bits", With32(indexed, kCompression, 6),
         "BMP bit fields need 16 or 32 bits per pixel, not 8"},
        {"RLE without its end", Rle8(4, 2, {4, 0, 0, 0, 4, 0, 0, 0}), cut},
        {"RLE cut in a delta", Rle8(4, 2, {0, 2, 1}), cut},
        {"RLE cut in absolute pixels", Rle8(4, 2, {0, 4, 0, 0}), cut},
        {"RLE offset at the end", Cut(Rle8(4, 2, {0, 1}), 14 + 40 + 4), cut},
        {"RLE run past the row", Rle8(4, 2, {5, 0, 0, 1}), past},
        {"RLE run past the row after a delta", Rle8(4, 2, {0, 2, 2, 0, 3, 0, 0, 1}), past},
        {"RLE absolute run past the row", Rle8(4, 2, {2, 0, 0, 3, 0, 0, 0, 0, 0, 1}), past},
        {"RLE run past the last row", Rle8(4, 2, {4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 1}),
         "Damaged BMP: RLE pixels go past the last row"},
        {"RLE delta past the right", Rle8(4, 2, {0, 2, 5, 0, 0, 1}),
         "Damaged BMP: an RLE delta points outside the picture"},
        {"RLE delta past the top", Rle8(4, 2, {0, 2, 0, 2, 0, 1}),
         "Damaged BMP: an RLE delta points outside the picture"},
        {"red mask with a hole", WriteBmp({.bits = 16, .compression = 3, .masks = {0x0005, 0x07E0, 0x0018, 0}, .pixels = {0, 0, 0, 0}}),
         "BMP red mask 0x00000005 is not one run of bits"},
        {"green mask in two parts", WriteBmp({.infoSize = 124, .bits = 32, .compression = 3,
                                           .masks = {0xFF000000, 0x00F000F0, 0x00000F00, 0}, .pixels = {0, 0, 0, 0}}),
         "BMP green mask 0x00F000F0 is not one run of bits"},
        {"V5 alpha mask with a hole on 32-bit pixels", WriteBmp({.infoSize = 124, .bits = 32,
                                                             .masks = {0, 0, 0, 0x0F000001}, .pixels = {0, 0, 0, 0}}),
         "BMP alpha mask 0x0F000001 is not one run of bits"},
    };
    for (const auto& [name, bytes, message] : cases) {
        EXPECT_EQ(ErrorOf(bytes), message) << name;
    }
    // File size, image size, density and planes that make no sense are not the reader's business.
    EXPECT_EQ(ErrorOf(With16(With32(With32(With32(bgr, 2, 7), 34, 9), 38, 0xFFFFFFFF), 26, 0)), "");
}

// Sides beyond XQI are for the caller to refuse by the header, before the pixels are judged.
TEST_F(BmpReaderTest, LargeSidesOpenAndAreJudgedAtTheFirstRow) {
    const Bytes bgr = WriteBmp(FBmp({.name = "24-bit"}, 16, 16));
    struct Case {
        std::uint32_t width, height;
        std::int64_t openedWidth, openedHeight;
    };
    // 0x80000000 is the height -2^31, whose magnitude does not fit in 32 signed bits, so the
    // header has to hold sides in a wider type. The file's pixels are still those of 16 x 16.
    for (const Case& c : {Case{16, 0x80000000u, 16, 2147483648}, Case{100000, 100000, 100000, 100000},
                          Case{0x7FFFFFFF, 1, 0x7FFFFFFF, 1}}) {
        ReaderOpenResult opened = Open(With32(With32(bgr, 18, c.width), 22, c.height));
        ASSERT_TRUE(opened.Ok()) << opened.Error();
        EXPECT_EQ(opened.Value()->Header().width, c.openedWidth);
        EXPECT_EQ(opened.Value()->Header().height, c.openedHeight);
        // A row of 0x7FFFFFFF pixels would need over 6 GB, so that case is only opened. In the
        // 16-wide case the file does hold the first row, yet reading it fails, because the length
        // is judged for the whole picture.
        if (c.openedWidth <= 100000) {
            std::vector<std::uint8_t> row(std::size_t(c.openedWidth) * 3);
            EXPECT_FALSE(opened.Value()->ReadRow(row.data()));
            EXPECT_EQ(opened.Value()->Error(), kCutShortMessage);
        }
    }
}

// --- Qt's reader and writer, where they are right -----------------------------------------------

Bgra FromQt(const QImage& image) {
    // ARGB32 is not premultiplied, so colours come over unchanged beside their alpha. Pixels are
    // appended row by row from the top in Bgra order, so the result compares directly with what
    // Read gives.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Bgra out{argb.width(), argb.height(), {}};
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            out.pixels.insert(out.pixels.end(), {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c)),
                                                 std::uint8_t(qAlpha(c))});
        }
    }
    return out;
}

QImage QtF(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, InRedF(x, y, width, height) ? 0xFFFF0000 : 0xFF0000FF);
    }
    return image;
}

TEST_F(BmpReaderTest, AgreesWithQtWherePlain) {
    const QImage f = QtF(13, 7);
    QImage mono(13, 7, QImage::Format_Mono);
    // On a Mono image setPixel takes an index into this table and not a colour: 0 is blue, 1 is
    // red.
    mono.setColorTable({0xFF0000FF, 0xFFFF0000});
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 13; ++x) mono.setPixel(x, y, InRedF(x, y, 13, 7) ? 1 : 0);
    }
    // The same F in full colour, in 8-bit indices and in 1-bit indices, so Qt's writer supplies
    // both palette and direct pixels.
    for (const QImage& image : {f, f.convertToFormat(QImage::Format_Indexed8), mono}) {
        QByteArray saved;
        QBuffer buffer(&saved);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "BMP"));
        const std::optional<Bgra> picture = Read(Bytes(saved.begin(), saved.end()));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(*picture == RedFOnBlue(13, 7)) << image.depth();
    }
    // Qt's reader scales 5-bit fields by 8 (31 gives 248) and shifts short OS/2 palettes; it is
    // right for these.
    for (const Layout& layout :
         {Layout{.name = "8-bit", .bits = 8, .entries = 256, .redIndex = 0xC5, .blueIndex = 0x3A},
          Layout{.name = "V5 24-bit top-down", .infoSize = 124, .topDown = true}}) {
        const Bytes bytes = WriteBmp(FBmp(layout, 13, 7));
        QImage qt;
        ASSERT_TRUE(qt.loadFromData(bytes.data(), int(bytes.size()), "BMP")) << layout.name;
        const std::optional<Bgra> ours = Read(bytes);
        ASSERT_TRUE(ours);
        // Neither file declares an alpha mask, so both readers give 255 everywhere and whole
        // pixels can be compared.
        EXPECT_TRUE(*ours == FromQt(qt)) << layout.name;
    }
}

}  // namespace
}  // namespace ruvelo::testing
