// PNG reader tests: every layout on the red F, Qt's decode as the oracle, cut and damaged files, warnings.
#include "picture/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_file.h"
#include "tests/child_limits.h"
#include "tests/reader_fixtures.h"
#include "tests/sanitizers.h"

namespace ruvelo {
namespace {

using testing::Bgra;
using testing::ReadAllRows;
using testing::RedFOnBlue;
using testing::TemporaryFolder;
using testing::WriteBytes;

using Bytes = std::vector<std::uint8_t>;

// A picture as the file stores it: samples at the file's depth, channels as
// the colour type has them (an index for palette pictures).
struct Stored {
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    // One value per channel, row after row from the top, each held in 16 bits whatever the depth,
    // so a 13 x 7 RGB picture has 273 of them. They are unpacked; WritePng does the packing into
    // bytes.
    std::vector<std::uint16_t> samples;
    std::vector<png_color> palette;
    // May be shorter than the palette: entry i goes with palette colour i, and colours past its
    // end are opaque.
    std::vector<std::uint8_t> paletteAlphas;  // tRNS of a palette picture
    // Its samples are at the file's depth, not scaled to 8 bits, and are compared with the stored
    // samples as they stand.
    std::optional<png_color_16> transparent;  // tRNS of a grey or RGB picture

    // Palette pictures fall to the default: their single channel is the index.
    int Channels() const {
        switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
        }
    }
    // Points at the first channel of the pixel. The rest of the row follows it in memory, which
    // WritePng relies on when it walks a row from At(0, y).
    const std::uint16_t* At(int x, int y) const {
        return &samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(Channels())];
    }
};

// The write callback given to libpng below. The io pointer is the Bytes that WritePng passed along
// with it, so the file grows in memory.
void AppendBytes(png_structp png, png_bytep data, std::size_t length) {
    auto& out = *static_cast<Bytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}

// Encodes the stored samples with libpng and returns the whole file, or fails the test and returns
// an empty one. It packs the samples itself and asks libpng for no transformations, so the file
// holds exactly the values in the picture.
Bytes WritePng(const Stored& picture) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here with a nonzero result, so the jump target
    // has to be in place before the calls that follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test picture";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.depth, picture.colourType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency must be set before png_write_info, since that call writes the
    // chunks that precede the pixel data.
    if (!picture.palette.empty()) png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.paletteAlphas.empty()) {
        png_set_tRNS(png, info, picture.paletteAlphas.data(), int(picture.paletteAlphas.size()), nullptr);
    }
    if (picture.transparent) png_set_tRNS(png, info, nullptr, 0, &*picture.transparent);
    png_write_info(png, info);
    const int channels = picture.Channels();
    // Rounded up to whole bytes, because each PNG row starts on a byte boundary: 13 pixels of 1
    // bit give (13 + 7) / 8 = 2 bytes.
    const std::size_t rowBytes = (std::size_t(picture.width) * std::size_t(channels * picture.depth) + 7) / 8;
    // Made at full size at once, so the row pointers collected below stay valid. The zero fill
    // matters too: packed samples are ORed in, and unused bits at a row's end stay 0.
    std::vector<Bytes> rows(std::size_t(picture.height), Bytes(rowBytes, 0));
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < picture.height; ++y) {
        Bytes& row = rows[std::size_t(y)];
        for (int i = 0; i < picture.width * channels; ++i) {
            const std::uint16_t sample = picture.At(0, y)[i];
            if (picture.depth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[std::size_t(i) * 2] = std::uint8_t(sample >> 8);
                row[std::size_t(i) * 2 + 1] = std::uint8_t(sample);
            } else {
                const int bit = i * picture.depth;
                // The leftmost sample takes the highest bits of its byte. At depth 2, sample 5
                // starts at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4. At depth 8 the shift is
                // always 0.
                row[std::size_t(bit / 8)] |= std::uint8_t(sample << (8 - picture.depth - bit % 8));
            }
        }
        rowPointers.push_back(row.data());
    }
    // Takes full rows even for Adam7; libpng picks out the pixels of each pass and makes the
    // passes itself.
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Pixels as Qt's reader gave them (converted to 8-bit ARGB32), written out
// independently of the reader.
int To8Bits(int sample, int depth) {
    // Rounds to the nearest level instead of dropping the low byte: 128 becomes 65407 / 65535 = 0,
    // while 129 becomes 65662 / 65535 = 1.
    if (depth == 16) return (sample * 255 + 32767) / 65535;
    // The division is exact, since the top levels 1, 3, 15 and 255 all divide 255: level 1 of 2
    // bits gives 85, level 5 of 4 bits also 85.
    return sample * 255 / ((1 << depth) - 1);
}

// Works out the 8-bit pixels straight from the stored samples without going through a file. That
// gives the tests a second oracle, also usable where Qt's decode is known to differ.
Bgra Expected(const Stored& picture) {
    Bgra out{picture.width, picture.height, std::vector<std::uint8_t>(std::size_t(picture.width * picture.height) * 4)};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint16_t* s = picture.At(x, y);
            // Opaque black is the starting value; the palette case leaves the switch early for an
            // index out of range and so keeps it.
            int blue = 0, green = 0, red = 0, alpha = 255;
            const int d = picture.depth;
            switch (picture.colourType) {
            case PNG_COLOR_TYPE_PALETTE: {
                // An index beyond the palette is opaque black, as in every format.
                const std::size_t index = s[0];
                if (index >= picture.palette.size()) break;
                red = picture.palette[index].red;
                green = picture.palette[index].green;
                blue = picture.palette[index].blue;
                if (index < picture.paletteAlphas.size()) alpha = picture.paletteAlphas[index];
                break;
            }
            case PNG_COLOR_TYPE_GRAY:
                red = green = blue = To8Bits(s[0], d);
                // Compared at the file's depth, before scaling. At 16 bits many levels share one
                // 8-bit value, and only the exact one is transparent.
                if (picture.transparent && picture.transparent->gray == s[0]) {
                    alpha = 0;
                    // Qt's grey tables made the transparent level black but in 1-bit pictures.
                    if (d != 1 && d != 16) red = green = blue = 0;
                }
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                red = green = blue = To8Bits(s[0], d);
                alpha = To8Bits(s[1], d);
                break;
            default:
                red = To8Bits(s[0], d);
                green = To8Bits(s[1], d);
                blue = To8Bits(s[2], d);
                if (picture.colourType == PNG_COLOR_TYPE_RGB_ALPHA) alpha = To8Bits(s[3], d);
                // The three samples must match at full depth. The colour itself is kept and only
                // alpha becomes 0, unlike the grey case above.
                if (picture.transparent && picture.transparent->red == s[0] && picture.transparent->green == s[1] &&
                    picture.transparent->blue == s[2]) {
                    alpha = 0;
                }
            }
            std::uint8_t* p = out.At(x, y);
            p[0] = std::uint8_t(blue);
            p[1] = std::uint8_t(green);
            p[2] = std::uint8_t(red);
            p[3] = std::uint8_t(alpha);
        }
    }
    return out;
}

// Returns nothing when Qt refuses the file; compared for equality with a decoded picture, that
// counts as a difference.
std::optional<Bgra> QtDecode(const Bytes& file) {
    QImage image = QImage::fromData(file.data(), int(file.size()), "PNG");
    if (image.isNull()) return std::nullopt;
    // ARGB32 keeps colours unmultiplied by alpha and holds each pixel as a 32-bit word, whose
    // bytes on a little-endian machine are blue, green, red, alpha. That is the order Expected
    // writes, so rows can be copied as they are.
    image = image.convertToFormat(QImage::Format_ARGB32);
    Bgra out{image.width(), image.height(), std::vector<std::uint8_t>(std::size_t(image.width() * image.height()) * 4)};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.At(0, y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return out;
}

// Either the reader is set and the error empty, or the reader is null and the error says why the
// file was refused.
struct Opened {
    std::unique_ptr<PictureReader> reader;
    std::string error;
};

// Writes the bytes to a file in the folder and opens it. Leaving out the warnings list means none
// are expected: a warning then fails the test. A list that is passed in has to outlive the reader,
// because the sink keeps a pointer to it and rows are read after this returns.
Opened Open(const TemporaryFolder& folder, const Bytes& file, std::vector<std::string>* warnings = nullptr) {
    const auto path = folder.Path() / "picture.png";
    WriteBytes(path, file);
    ReaderOpenResult result = OpenPngReader(InputFile(path), [warnings](const std::string& warning) {
        if (warnings) warnings->push_back(warning);
        if (!warnings) ADD_FAILURE() << "warning: " << warning;
    });
    if (!result.Ok()) return {nullptr, result.Error()};
    return {std::move(result.Value()), {}};
}

// What a whole read comes to: the open's refusal, or the rows' failure, or the pixels.
struct Outcome {
    // Empty when the file opened. If it is set, the rows were not tried, so rowError is empty and
    // pixels holds nothing.
    std::string openError;
    std::string rowError;
    std::optional<Bgra> pixels;
    std::vector<std::string> warnings;
};

// Opens the file and reads it to the end, collecting warnings from both stages. The folder is
// declared before the reader and so is destroyed after it.
Outcome ReadPng(const Bytes& file) {
    TemporaryFolder folder;
    Outcome outcome;
    Opened opened = Open(folder, file, &outcome.warnings);
    outcome.openError = opened.error;
    if (opened.reader) outcome.pixels = ReadAllRows(*opened.reader, &outcome.rowError);
    return outcome;
}

// The red F on blue at the layout's depth: the F at the top level of each
// channel, the background at other levels, so that swapped channels,
// wrong scaling and unpacked bits all show.
struct Layout {
    const char* name;
    int colourType;
    int depth;
    bool transparency;  // tRNS: the F's colour (grey, RGB) or the first palette entry half transparent
};

// Draws the F in the layout's own samples. The result serves both as input to WritePng and,
// through Expected, as the answer the reader has to give.
Stored RedF(const Layout& layout, int width, int height, bool interlaced) {
    Stored picture{width, height, layout.colourType, layout.depth, interlaced, {}, {}, {}, {}};
    // At 8 bits this gives top 255, third 85 and half 128; at 4 bits 15, 5 and 8. For 1-bit grey
    // the F is 1 and the background 0.
    const int top = (1 << layout.depth) - 1;
    const int third = top / 3;  // 0 for 1-bit samples
    const int half = top / 2 + 1;
    const Bgra f = RedFOnBlue(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The model picture is in BGRA order, so offset 2 is the red byte: 255 inside the F,
            // something else on the blue.
            const bool red = f.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 2] == 255;
            std::vector<int> samples;
            switch (layout.colourType) {
            // The F uses the first index and the background the last, so the indices touch both
            // ends of the palette at each depth.
            case PNG_COLOR_TYPE_PALETTE: samples = {red ? 0 : top}; break;
            case PNG_COLOR_TYPE_GRAY: samples = {red ? top : third}; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: samples = {red ? top : third, red ? top : half}; break;
            case PNG_COLOR_TYPE_RGB: samples = {red ? top : 0, red ? half : third, red ? 0 : top}; break;
            default: samples = {red ? top : 0, red ? half : third, red ? 0 : top, red ? top : half}; break;
            }
            for (int s : samples) picture.samples.push_back(std::uint16_t(s));
        }
    }
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        // Fills as many entries as the depth can index. The multipliers are odd, so before the
        // ends are replaced no two of up to 256 entries share a value in a channel, and a misread
        // index shows as a wrong colour.
        for (int i = 0; i <= top; ++i)
            picture.palette.push_back({std::uint8_t(i * 37), std::uint8_t(i * 91), std::uint8_t(i * 53)});
        picture.palette.front() = {255, 0, 0};
        picture.palette.back() = {0, 0, 255};
        // One alpha for the whole palette: index 0, the F, is half transparent, and the background
        // relies on the rule that entries beyond tRNS are opaque.
        if (layout.transparency) picture.paletteAlphas = {0x80};
    } else if (layout.transparency) {
        // Takes the transparent colour from the samples of the first F pixel, so it is exact at
        // the file's depth. The pointer goes into picture.samples, which must not grow while it is
        // in use.
        const std::uint16_t* fColour = nullptr;
        for (int i = 0; i < width * height && !fColour; ++i) {
            if (f.pixels[std::size_t(i) * 4 + 2] == 255)
                fColour = &picture.samples[std::size_t(i * picture.Channels())];
        }
        png_color_16 colour{};
        if (fColour) {
            // Grey pictures look at the grey field and RGB ones at red, so the first sample can go
            // into both.
            colour.gray = colour.red = fColour[0];
            if (layout.colourType == PNG_COLOR_TYPE_RGB) {
                colour.green = fColour[1];
                colour.blue = fColour[2];
            }
        }
        picture.transparent = colour;
    }
    return picture;
}

// The fifteen pairs of colour type and depth that PNG allows, with a tRNS variant for the eleven
// without an alpha channel; PNG forbids tRNS where there is one.
constexpr Layout kLayouts[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false},
    {"grey 1 tRNS", PNG_COLOR_TYPE_GRAY, 1, true},
    {"grey 2 tRNS", PNG_COLOR_TYPE_GRAY, 2, true},
    {"grey 4 tRNS", PNG_COLOR_TYPE_GRAY, 4, true},
    {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, true},
    {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, true},
    {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
    {"RGB 8 tRNS", PNG_COLOR_TYPE_RGB, 8, true},
    {"RGB 16 tRNS", PNG_COLOR_TYPE_RGB, 16, true},  // misread by Qt
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false},
    {"palette 1 tRNS", PNG_COLOR_TYPE_PALETTE, 1, true},
    {"palette 2 tRNS", PNG_COLOR_TYPE_PALETTE, 2, true},
    {"palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true},
    {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true},
};

TEST(PngReader, ReadsEveryLayoutAsQtDid) {
    // A 13-pixel row ends inside a byte at 1, 2 and 4 bits, a 16-pixel row fills its bytes
    // exactly, and a 1 x 1 interlaced picture leaves every Adam7 pass but the first empty.
    const std::array<std::array<int, 2>, 3> sides = {{{13, 7}, {16, 16}, {1, 1}}};
    for (const Layout& layout : kLayouts) {
        for (const auto& [width, height] : sides) {
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(width) + " x " + std::to_string(height) +
                             (interlaced ? " interlaced" : ""));
                const Stored picture = RedF(layout, width, height, interlaced);
                const Bytes file = WritePng(picture);
                TemporaryFolder folder;
                Opened opened = Open(folder, file);
                ASSERT_TRUE(opened.reader) << opened.error;
                const PictureHeader& header = opened.reader->Header();
                EXPECT_EQ(header.width, width);
                EXPECT_EQ(header.height, height);
                // The header describes the file, not the output: a 4-bit palette picture says 4
                // and a 16-bit RGBA one 64, though rows come out at 3 or 4 bytes a pixel.
                EXPECT_EQ(header.bitsPerPixel, layout.depth * picture.Channels());
                // The mask finds an alpha channel in the colour type. tRNS needs the second test,
                // as it adds alpha to types without one, and the reader must then give four bytes.
                const bool alpha = (layout.colourType & PNG_COLOR_MASK_ALPHA) || layout.transparency;
                EXPECT_EQ(opened.reader->BytesPerPixel(), alpha ? 4 : 3);
                std::string error;
                const std::optional<Bgra> pixels = ReadAllRows(*opened.reader, &error);
                ASSERT_TRUE(pixels) << error;
                EXPECT_EQ(*pixels, Expected(picture));
                // 16-bit RGB with tRNS is judged by Expected alone, since Qt's decode of it cannot
                // serve as an oracle.
                if (layout.colourType != PNG_COLOR_TYPE_RGB || layout.depth != 16 || !layout.transparency) {
                    EXPECT_EQ(*pixels, QtDecode(file));
                }
            }
        }
    }
}

// Qt kept 16-bit pictures at 16 bits and rounded them to 8 on conversion.
TEST(PngReader, RoundsEverySixteenBitSampleAsQtDid) {
    // 256 x 256 is 65536 pixels, one for each 16-bit value. Grey counts up while alpha counts
    // down, so both channels go through the full range and a swap of the two would show.
    Stored picture{256, 256, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}, {}, {}, {}};
    for (int value = 0; value < 65536; ++value) {
        picture.samples.push_back(std::uint16_t(value));
        picture.samples.push_back(std::uint16_t(65535 - value));
    }
    const Bytes file = WritePng(picture);
    const Outcome outcome = ReadPng(file);
    ASSERT_TRUE(outcome.pixels) << outcome.openError << outcome.rowError;
    EXPECT_EQ(*outcome.pixels, QtDecode(file));
    EXPECT_EQ(*outcome.pixels, Expected(picture));
}

// Qt read these with three samples a pixel into a four-sample buffer.
TEST(PngReader, SixteenBitRgbIsTransparentWhereItsColourIsTheTrnsColourToTheLastBit) {
    // The fields are index, red, green, blue and grey; for an RGB picture the middle three count.
    const png_color_16 key{0, 0x1234, 0x5678, 0x9ABC, 0};
    Stored picture{16, 16, PNG_COLOR_TYPE_RGB, 16, false, {}, {}, {}, key};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Outside the F only the lowest bit of blue differs: the same colour at 8 bits.
            const bool inF = testing::InRedF(x, y, 16, 16);
            // 0x9ABC and 0x9ABD both become 0x9A at 8 bits. A reader that compared after scaling
            // would make the whole picture transparent instead of just the F.
            picture.samples.insert(picture.samples.end(), {0x1234, 0x5678, std::uint16_t(inF ? 0x9ABC : 0x9ABD)});
        }
    }
    const Outcome outcome = ReadPng(WritePng(picture));
    ASSERT_TRUE(outcome.pixels) << outcome.openError << outcome.rowError;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = outcome.pixels->At(x, y);
            // Blue comes first. The transparent pixels must keep their colour: the F and its
            // background differ in alpha alone.
            EXPECT_EQ(std::vector<int>(p, p + 4),
                      (std::vector<int>{0x9A, 0x56, 0x12, testing::InRedF(x, y, 16, 16) ? 0 : 255}))
                << x << ", " << y;
        }
    }
}

// A PNG taken apart into chunks, to damage and put together again.
struct Chunk {
    std::string type;
    Bytes data;
};

// Splits a file into its chunks and drops the checksums, which Join computes afresh. It needs a
// whole, well-formed file, such as WritePng gives, because it takes each length field as it
// stands.
std::vector<Chunk> Chunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    // Starts behind the 8-byte signature. A chunk has 12 bytes besides its data: length, type and
    // checksum, four each.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        chunks.push_back({std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                          Bytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + length))});
        at += length + 12;
    }
    return chunks;
}

// Most significant byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
void AppendU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// Puts the signature and the chunks back together with correct lengths and checksums. A change
// made to a chunk beforehand therefore reaches the check it is meant for; to damage a checksum,
// change the joined bytes instead.
Bytes Join(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& chunk : chunks) {
        AppendU32(out, std::uint32_t(chunk.data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        // The checksum covers the type and the data but not the length, hence the start at typeAt.
        AppendU32(out, std::uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
    }
    return out;
}

// Finds the first chunk of the type, so for the split pixel data it gives the first IDAT. When
// there is none it fails the test but still returns an index, and the caller goes on.
std::size_t IndexOf(const std::vector<Chunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type) return i;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Where in the file a chunk starts (its length field).
std::size_t OffsetOf(const std::vector<Chunk>& chunks, const std::string& type) {
    // In the base picture IHDR takes 13 + 12 bytes, so the text chunk starts at 8 + 25 = 33 and
    // the first IDAT at 33 + 7 + 12 = 52.
    std::size_t at = 8;
    for (std::size_t i = 0; i < IndexOf(chunks, type); ++i) at += chunks[i].data.size() + 12;
    return at;
}

// The 13 x 7 red F as RGB with a text chunk, its pixel data split over two IDAT chunks.
std::vector<Chunk> BaseChunks() {
    const Layout rgb{"RGB 8", PNG_COLOR_TYPE_RGB, 8, false};
    std::vector<Chunk> chunks = Chunks(WritePng(RedF(rgb, 13, 7, false)));
    const std::size_t idat = IndexOf(chunks, "IDAT");
    Bytes& data = chunks[idat].data;
    // The second half must be copied before the first is cut. The reference to the data is not
    // used after the inserts below, which can move the chunks.
    Chunk second{"IDAT", Bytes(data.begin() + long(data.size() / 2), data.end())};
    data.resize(data.size() / 2);
    // This insert comes before that of the text chunk, which moves the pixel data along by one and
    // would make the index stale.
    chunks.insert(chunks.begin() + long(idat) + 1, second);
    chunks.insert(chunks.begin() + 1, Chunk{"tEXt", {'T', 'i', 't', 'l', 'e', 0, 'F'}});
    return chunks;
}

Bytes Cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// Replaces the header alone, with a correct checksum. The pixel data stays that of the 13 x 7 RGB
// picture, so the header can claim sides and layouts that the file does not hold.
Bytes WithIhdr(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0) {
    std::vector<Chunk> chunks = BaseChunks();
    Bytes& ihdr = chunks[IndexOf(chunks, "IHDR")].data;
    ihdr.clear();
    AppendU32(ihdr, width);
    AppendU32(ihdr, height);
    ihdr.insert(ihdr.end(), {std::uint8_t(depth), std::uint8_t(colourType), 0, 0, std::uint8_t(interlace)});
    return Join(chunks);
}

struct Damage {
    const char* name;
    Bytes file;
    const char* openError;  // empty when the header reads and the rows fail
    // Looked at only when the file opens; otherwise left empty.
    const char* rowError;
};

constexpr const char* kCut = kCutShortMessage;

std::vector<Damage> Damages() {
    const std::vector<Chunk> base = BaseChunks();
    const Bytes whole = Join(base);
    std::vector<Damage> damages;
    damages.push_back({"signature only", Cut(whole, 8), kCut, ""});
    // Twenty bytes are the signature, the length and type of IHDR, and its width: the height is
    // already missing.
    damages.push_back({"cut in IHDR", Cut(whole, 20), kCut, ""});
    // Cut pixel data shows at the first row, once the caller has judged the sides.
    damages.push_back({"cut in the first IDAT", Cut(whole, OffsetOf(base, "IDAT") + 12), "", kCut});
    // OffsetOf finds the first IDAT only, so the second is reached from behind: the start of IEND
    // less the full size of the chunk before it.
    const std::size_t secondIdat = OffsetOf(base, "IEND") - (base[IndexOf(base, "IEND") - 1].data.size() + 12);
    damages.push_back({"cut between IDATs", Cut(whole, secondIdat), "", kCut});
    damages.push_back({"no IEND", Cut(whole, OffsetOf(base, "IEND")), "", kCut});
    damages.push_back({"IEND without its checksum", Cut(whole, whole.size() - 4), "", kCut});

    Bytes longText = whole;
    const std::size_t text = OffsetOf(base, "tEXt");
    // The length was 7 and becomes 0x7F000007, still within the 2^31 - 1 that PNG allows, so the
    // file is refused for ending too soon and not for the number. With 0x80 below, the number
    // itself is out of range.
    longText[text] = 0x7F;  // 2 GiB less a little
    damages.push_back({"text chunk claiming 2 GiB", longText, kCut, ""});
    Bytes endlessText = whole;
    endlessText[text] = 0x80;
    damages.push_back(
        {"chunk length over 2^31 - 1", endlessText, "Damaged PNG: PNG unsigned integer out of range", ""});

    Bytes badIdatCrc = whole;
    // Skips the chunk's length and type, then its data, and flips a bit in the first checksum
    // byte. The pixel data is intact, so the checksum alone is at fault.
    badIdatCrc[OffsetOf(base, "IDAT") + 8 + base[IndexOf(base, "IDAT")].data.size()] ^= 1;
    damages.push_back({"IDAT checksum", badIdatCrc, "", "Damaged PNG: IDAT: CRC error"});
    Bytes badIhdrCrc = whole;
    badIhdrCrc[8 + 8 + 13] ^= 1;
    damages.push_back({"IHDR checksum", badIhdrCrc, "Damaged PNG: IHDR: CRC error", ""});

    damages.push_back({"zero width", WithIhdr(0, 7, 8, 2), "Damaged PNG: Image width is zero in IHDR", ""});
    damages.push_back({"zero height", WithIhdr(13, 0, 8, 2), "Damaged PNG: Image height is zero in IHDR", ""});
    // The last two arguments are depth and colour type; type 2 is RGB, which PNG allows at 8 and
    // 16 bits only.
    damages.push_back({"RGB of 4 bits", WithIhdr(13, 7, 4, 2),
                       "Damaged PNG: Invalid color type/bit depth combination in IHDR", ""});
    damages.push_back({"colour type 5", WithIhdr(13, 7, 8, 5), "Damaged PNG: Invalid color type in IHDR", ""});

    std::vector<Chunk> noPalette = base;
    // Byte 9 of IHDR is the colour type, after four bytes each of width and height and one of
    // depth. Eight bits is valid for a palette, so the missing PLTE is the first thing wrong.
    noPalette[0].data[9] = PNG_COLOR_TYPE_PALETTE;
    damages.push_back(
        {"palette picture without PLTE", Join(noPalette), "Damaged PNG: IDAT: Missing PLTE before IDAT", ""});

    std::vector<Chunk> unknownCritical = base;
    // A capital first letter marks a chunk as critical, which a reader that does not know it must
    // not skip.
    unknownCritical.insert(unknownCritical.begin() + 1, Chunk{"ABCD", {1, 2, 3}});
    damages.push_back(
        {"unknown critical chunk", Join(unknownCritical), "Damaged PNG: ABCD: unhandled critical chunk", ""});

    // The first three rows of pixel data, compressed whole.
    std::vector<Chunk> shortData = base;
    // A row is 13 x 3 bytes and a filter byte, 40 in all, so this is 120 bytes where the header
    // promises seven rows. The zlib stream is complete, which makes the error one of missing rows
    // and not of a file cut short.
    Bytes raw(3 * (13 * 3 + 1), 0);
    Bytes packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    const std::size_t idat = IndexOf(shortData, "IDAT");
    // The second IDAT has to go: it holds the rest of the old stream, which does not belong behind
    // the new one.
    shortData.erase(shortData.begin() + long(idat) + 1);
    shortData[idat].data = packed;
    damages.push_back({"too little pixel data", Join(shortData), "", "Damaged PNG: Not enough image data"});

    // 60000 x 2800 interlaced in a few hundred bytes: refused before a whole-picture buffer is allocated.
    damages.push_back({"interlaced picture larger than the file can hold", WithIhdr(60000, 2800, 8, 2, 1), "", kCut});
    return damages;
}

TEST(PngReader, RefusesCutAndDamagedFilesSayingWhy) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        TemporaryFolder folder;
        std::vector<std::string> warnings;
        // The list is passed so that libpng's warnings about these files do not fail the test; its
        // content is not checked.
        Opened opened = Open(folder, damage.file, &warnings);
        EXPECT_EQ(opened.error, damage.openError);
        if (!opened.reader) continue;
        // One row at a time: the pictures claim sides far larger than their files.
        const PictureHeader& header = opened.reader->Header();
        // One row is the largest buffer the test itself needs, even for the 60000 x 2800 picture,
        // whose pixels would take 504,000,000 bytes at three a pixel.
        std::vector<std::uint8_t> row(std::size_t(header.width) * std::size_t(opened.reader->BytesPerPixel()));
        std::int64_t y = 0;
        while (y < header.height && opened.reader->ReadRow(row.data())) ++y;
        // Reading must have stopped at a failed row. A reader that made up the missing rows would
        // reach the full height.
        EXPECT_LT(y, header.height);
        EXPECT_EQ(opened.reader->Error(), damage.rowError);
    }
}

// Interlaced pictures are decoded whole, at a byte an index: eight times
// the stored bits of a 1-bit picture. Each file below is large enough for
// its stored bits (a text chunk pads it) but not for that buffer, and is
// refused at the first row within a few MB more memory, before the buffer
// (183 MB for the largest picture XQI holds, 1 GiB for the largest one
// --fit scales) is allocated; scaled down, the same.
TEST(PngReader, RefusesInterlacedPicturesItsFileCannotFillBeforeTheirBuffer) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::optional<PictureSize> fit;
    };
    const Case cases[] = {
        {"1-bit, the largest XQI holds", 65520, 2800, std::nullopt},
        {"1-bit, 2^30 pixels scaled to fit", 32768, 32768, PictureSize{640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Chunk> chunks = Chunks(WithIhdr(c.width, c.height, 1, PNG_COLOR_TYPE_GRAY, 1));
        // A row is its packed bits and a filter byte. For the first case that is 8191 x 2800 =
        // 22,934,800 bytes, and a text chunk of 22223 + 1000 bytes. By the same ratio the
        // 183,456,000 bytes of the unpacked buffer would need over 177,000, so the file lies
        // between the two.
        const std::uint64_t storedBytes = (std::uint64_t(c.width) / 8 + 1) * c.height;
        chunks.insert(chunks.begin() + 1, Chunk{"tEXt", Bytes(std::size_t(storedBytes / 1032 + 1000), 'x')});
        TemporaryFolder folder;
        const auto path = folder.Path() / "interlaced.png";
        WriteBytes(path, Join(chunks));
        // True only for this one refusal, and only at the first row: a failed open, a row that
        // reads or another message all give false. An unexpected message goes to stderr, as a bool
        // cannot carry it.
        const auto check = [&] {
            OpenedPicture opened = OpenPicture(path, {.fit = c.fit, .warn = {}, .keepColours = false});
            if (!opened.reader) return false;
            // Four bytes a pixel is the most a reader gives, so the row is large enough with or
            // without alpha. The width is read from the opened reader because scaling to fit may
            // have changed it.
            std::vector<std::uint8_t> row(std::size_t(opened.reader->Header().width) * 4);
            if (opened.reader->ReadRow(row.data())) return false;
            if (opened.reader->Error() == "PNG holds too little data for an interlaced picture of its size") return true;
            std::fprintf(stderr, "refused: %s\n", opened.reader->Error().c_str());
            return false;
        };
        // AddressSanitizer reserves more address space than any cap allows; there only the refusal is checked.
        EXPECT_TRUE(RUVELO_ADDRESS_SANITIZER ? testing::HoldsInChild([] {}, check)
                                             : testing::HoldsWithinMoreMemory(16u << 20, check));
    }
}

TEST(PngReader, ReadsWhatFollowsTheChunksItUses) {
    const Layout rgb{"RGB 8", PNG_COLOR_TYPE_RGB, 8, false};
    std::vector<Chunk> chunks = BaseChunks();
    // Longer than libpng holds by default; skipped unread.
    chunks.insert(chunks.begin() + 1, Chunk{"zTXt", Bytes(9'000'000, 'x')});
    Bytes trailing = Join(chunks);
    // Bytes after IEND are not part of the picture and must neither fail the read nor raise a
    // warning.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    const Outcome outcome = ReadPng(trailing);
    ASSERT_TRUE(outcome.pixels) << outcome.openError << outcome.rowError;
    EXPECT_EQ(*outcome.pixels, Expected(RedF(rgb, 13, 7, false)));
    EXPECT_TRUE(outcome.warnings.empty());
}

// The caller refuses sides too large for XQI itself, by the header alone;
// the reader allocates nothing for them first.
TEST(PngReader, GivesTheSidesOfPicturesTooLargeToConvert) {
    // The second width is just over libpng's default limit of 1,000,000, and the third pair is the
    // largest PNG allows, where the size in bytes at 8 a pixel no longer fits in 64 bits.
    const std::array<std::array<std::uint32_t, 2>, 3> sides = {{{70000, 1}, {1'000'001, 3}, {0x7FFFFFFF, 0x7FFFFFFF}}};
    for (const auto& [width, height] : sides) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        TemporaryFolder folder;
        Opened opened = Open(folder, WithIhdr(width, height, 16, PNG_COLOR_TYPE_RGB_ALPHA));
        ASSERT_TRUE(opened.reader) << opened.error;
        EXPECT_EQ(opened.reader->Header().width, width);
        EXPECT_EQ(opened.reader->Header().height, height);
        // Four channels of 16 bits in the file, yet four bytes a pixel in the rows: samples are
        // handed out at 8 bits.
        EXPECT_EQ(opened.reader->Header().bitsPerPixel, 64);
        EXPECT_EQ(opened.reader->BytesPerPixel(), 4);
    }
}

TEST(PngReader, PassesLibpngsWarningsToTheSinkAlone) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> warnings;
    };
    std::vector<Chunk> badTextCrc = BaseChunks();
    Bytes badText = Join(badTextCrc);
    // Past the length and type and the seven bytes of text lies the checksum. The text chunk is
    // not critical, so damage there is a warning and the picture still reads, unlike the IDAT and
    // IHDR checksums above.
    badText[OffsetOf(badTextCrc, "tEXt") + 8 + 7] ^= 1;

    // Index 5 of a two-colour palette: opaque black, as in every format (Qt gives the first colour).
    Stored outOfRange{5, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 5, 1, 0}, {}, {}, {}};
    // Written with six colours so that index 5 is valid for libpng's writer. Only afterwards is
    // PLTE cut to 6 bytes, which is two colours.
    outOfRange.palette.assign(6, {0, 0, 0});
    outOfRange.palette[0] = {255, 0, 0};
    outOfRange.palette[1] = {0, 0, 255};
    std::vector<Chunk> outOfRangeChunks = Chunks(WritePng(outOfRange));
    outOfRangeChunks[IndexOf(outOfRangeChunks, "PLTE")].data.resize(6);
    // Brings the model in line with the cut file, so that Expected sees index 5 as out of range
    // too.
    outOfRange.palette.resize(2);
    const Bytes outOfRangeFile = Join(outOfRangeChunks);

    const std::vector<Case> cases = {
        {"text checksum", badText, {"tEXt: CRC error"}},
        {"palette index beyond the palette", outOfRangeFile, {"IDAT: Read palette index exceeding num_palette"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const Outcome outcome = ReadPng(c.file);
        // libpng prints warnings to stderr unless told otherwise; nothing may appear there, as the
        // sink is the one place for them.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(outcome.pixels) << outcome.openError << outcome.rowError;
        // The whole list is compared, so a repeated or an extra warning fails as well.
        EXPECT_EQ(outcome.warnings, c.warnings);
    }
    const Outcome outcome = ReadPng(outOfRangeFile);
    ASSERT_TRUE(outcome.pixels);
    EXPECT_EQ(*outcome.pixels, Expected(outOfRange));
    // Qt's answer differs here on purpose; if the two ever agreed, the exception for such indices
    // would no longer be needed.
    EXPECT_NE(*outcome.pixels, QtDecode(outOfRangeFile));
}

}  // namespace
}  // namespace ruvelo
