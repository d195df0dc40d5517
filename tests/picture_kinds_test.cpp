// The same pixels held in every kind of picture file give the same XQI bytes, whatever the heap held before.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/temporary_folder.h"
#include "tools/bmp_writer.h"
#include "tools/gif_writer.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kCli = fs::path(RUVELO_BIN_DIR) / "ruvelo-cli";

constexpr int kWidth = 13;
constexpr int kHeight = 7;

// A red F on blue, with a white pixel at (x, y) where `white` says.
struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb PixelAt(int x, int y, const std::function<bool(int, int)>& white) {
    if (white && white(x, y)) return {255, 255, 255};
    const int u = x * 16 / kWidth;
    const int v = y * 16 / kHeight;
    const bool f = (u >= 3 && u <= 5 && v >= 2 && v <= 13) || (v >= 2 && v <= 4 && u >= 3 && u <= 12) ||
                   (v >= 7 && v <= 8 && u >= 3 && u <= 9);
    return f ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
}

void Le(Bytes& out, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A bottom-up BMP: headers of `infoSize` bytes (40, or 124 for a V5 one),
// `masks` where the layout has them, `palette` entries, then `pixels` as stored.
Bytes Bmp(int bits, int compression, const std::vector<Rgb>& palette, const Bytes& pixels, int infoSize = 40,
          const std::vector<std::uint32_t>& masks = {}) {
    BmpFile bmp{.infoSize = std::uint32_t(infoSize), .width = kWidth, .height = kHeight, .bits = bits,
                .compression = std::uint32_t(compression), .coloursUsed = std::uint32_t(palette.size()), .pixels = pixels};
    for (std::size_t i = 0; i < masks.size(); ++i) bmp.masks[i] = masks[i];
    for (const Rgb& colour : palette) bmp.palette.push_back({colour.b, colour.g, colour.r});
    return WriteBmp(bmp);
}

// Rows bottom up, `pixel` appending each pixel's bytes, padded to 32 bits.
Bytes BmpRows(const std::function<void(Bytes&, int, int)>& pixel) {
    Bytes out;
    for (int y = kHeight - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < kWidth; ++x) pixel(out, x, y);
        while ((out.size() - start) % 4 != 0) out.push_back(0);
    }
    return out;
}

Bytes Bgr24() {
    return Bmp(24, 0, {}, BmpRows([](Bytes& out, int x, int y) {
                   const Rgb c = PixelAt(x, y, {});
                   out.insert(out.end(), {c.b, c.g, c.r});
               }));
}

const std::vector<Rgb> kPalette = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};
std::uint8_t IndexAt(int x, int y) { return PixelAt(x, y, {}) == Rgb{255, 0, 0} ? 1 : 0; }

Bytes Palette8() {
    return Bmp(8, 0, kPalette, BmpRows([](Bytes& out, int x, int y) { out.push_back(IndexAt(x, y)); }));
}

// RLE8: each row as runs of equal indices, ended by an end of line; the
// last by the end of the picture.
Bytes Rle8(bool withGaps) {
    Bytes data;
    for (int y = kHeight - 1; y >= 0; --y) {
        int x = 0;
        if (withGaps && y == 3) {  // a delta over the row's first three pixels
            data.insert(data.end(), {0, 2, 3, 0});
            x = 3;
        }
        const int end = withGaps && y == 5 ? kWidth - 4 : kWidth;  // an early end of line
        while (x < end) {
            int run = 1;
            while (x + run < end && IndexAt(x + run, y) == IndexAt(x, y)) ++run;
            data.insert(data.end(), {std::uint8_t(run), IndexAt(x, y)});
            x += run;
        }
        if (y > 0) data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return Bmp(8, 1, kPalette, data);
}
bool InRleGap(int x, int y) { return (y == 3 && x < 3) || (y == 5 && x >= kWidth - 4); }

Bytes Bgr24WithWhite(const std::function<bool(int, int)>& white) {
    return Bmp(24, 0, {}, BmpRows([&](Bytes& out, int x, int y) {
                   const Rgb c = PixelAt(x, y, white);
                   out.insert(out.end(), {c.b, c.g, c.r});
               }));
}

// 5-6-5 bit fields: full channels are 31 and 63, which must come out 255.
Bytes BitFields565() {
    return Bmp(16, 3, {}, BmpRows([](Bytes& out, int x, int y) {
                   const Rgb c = PixelAt(x, y, {});
                   Le(out, std::uint32_t(c.r >> 3) << 11 | std::uint32_t(c.g >> 2) << 5 | std::uint32_t(c.b >> 3), 2);
               }), 40, {0xF800, 0x07E0, 0x001F});
}

// 32 bits with a V5 header whose alpha mask is set while every fourth byte
// is 0: opaque, as common decoders show it.
Bytes V5AlphaAllZero() {
    return Bmp(32, 0, {}, BmpRows([](Bytes& pixels, int x, int y) {
                   const Rgb c = PixelAt(x, y, {});
                   pixels.insert(pixels.end(), {c.b, c.g, c.r, 0});
               }), 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
}

// The 12-byte OS/2 header with a palette of three 3-byte entries, fewer
// than 8 bits allow: the pixels still start at the offset the file gives.
Bytes Os2ShortPalette() {
    BmpFile bmp{.infoSize = 12, .width = kWidth, .height = kHeight, .bits = 8,
                .pixels = BmpRows([](Bytes& out, int x, int y) { out.push_back(IndexAt(x, y)); })};
    for (const Rgb& colour : kPalette) bmp.palette.push_back({colour.b, colour.g, colour.r});
    return WriteBmp(bmp);
}

// 10-10-10 bit fields: full channels are 1023, which must come out 255.
Bytes BitFields101010() {
    return Bmp(32, 3, {}, BmpRows([](Bytes& out, int x, int y) {
                   const Rgb c = PixelAt(x, y, {});
                   const auto wide = [](std::uint8_t v) { return std::uint32_t(v) * 1023 / 255; };
                   Le(out, wide(c.r) << 20 | wide(c.g) << 10 | wide(c.b), 4);
               }), 40, {0x3FF00000, 0x000FFC00, 0x000003FF});
}

void Be(Bytes& out, std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes chunk(type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : chunk) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    Bytes out;
    Be(out, std::uint32_t(data.size()), 4);
    out.insert(out.end(), chunk.begin(), chunk.end());
    Be(out, ~crc, 4);
    return out;
}

// 16-bit RGB with a tRNS chunk naming the blue: blue is transparent, so white.
Bytes Rgb16WithTrns() {
    QByteArray rows;
    for (int y = 0; y < kHeight; ++y) {
        rows.append('\0');  // no filter
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = PixelAt(x, y, {});
            for (std::uint8_t v : {c.r, c.g, c.b}) rows.append(2, char(v));  // v * 257, most significant first
        }
    }
    const QByteArray zlib = qCompress(rows).mid(4);  // without Qt's length prefix
    Bytes header;
    Be(header, kWidth, 4);
    Be(header, kHeight, 4);
    header.insert(header.end(), {16, 2, 0, 0, 0});
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {PngChunk("IHDR", header), PngChunk("tRNS", {0, 0, 0, 0, 0xFF, 0xFF}),
                               PngChunk("IDAT", Bytes(zlib.begin(), zlib.end())), PngChunk("IEND", {})}) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}
bool Blue(int x, int y) { return PixelAt(x, y, {}) == Rgb{0, 0, 255}; }

QImage FOnBlueImage(QImage::Format format) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = PixelAt(x, y, {});
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    }
    return image.convertToFormat(format);
}

Bytes Saved(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

Bytes Gif() {
    std::vector<GifColour> palette;
    for (const Rgb& c : kPalette) palette.push_back({c.r, c.g, c.b});
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) indices.push_back(IndexAt(x, y));
    }
    return WriteGif(kWidth, kHeight, palette, indices).bytes;
}

struct Kind {
    const char* name;
    std::function<Bytes()> file;
    std::function<bool(int, int)> white;  // pixels the file leaves transparent
};

const Kind kKinds[] = {
    {"bgr24.bmp", Bgr24, {}},
    {"palette8.bmp", Palette8, {}},
    {"rle8.bmp", [] { return Rle8(false); }, {}},
    {"rle8-gaps.bmp", [] { return Rle8(true); }, InRleGap},
    {"bitfields565.bmp", BitFields565, {}},
    {"bitfields101010.bmp", BitFields101010, {}},
    {"os2-short-palette.bmp", Os2ShortPalette, {}},
    {"v5-alpha-all-zero.bmp", V5AlphaAllZero, {}},
    {"rgb8.png", [] { return Saved(FOnBlueImage(QImage::Format_RGB888), "PNG"); }, {}},
    {"rgba16.png", [] { return Saved(FOnBlueImage(QImage::Format_RGBA64), "PNG"); }, {}},
    {"palette.png", [] { return Saved(FOnBlueImage(QImage::Format_Indexed8), "PNG"); }, {}},
    {"rgb16-trns.png", Rgb16WithTrns, Blue},
    {"plain.gif", Gif, {}},
};

class PictureKinds : public ::testing::Test {
protected:
    // Converts `names` in one batch, one picture after another on one
    // thread, with the heap filled with `perturb` on every allocation.
    void Convert(const std::vector<std::string>& names, const char* perturb, const fs::path& out) {
        fs::create_directories(out);
        std::vector<std::string> arguments{"convert", "-q", "2", "-b", "10", "-j", "1", "--threads", "1", "--quiet",
                                           "-d", out.string()};
        arguments.insert(arguments.end(), names.begin(), names.end());
        ::setenv("MALLOC_PERTURB_", perturb, 1);
        const testing::ProgramResult result = testing::RunProgram(kCli, arguments, folder_.Path());
        ::unsetenv("MALLOC_PERTURB_");
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    testing::TemporaryFolder folder_;
};

TEST_F(PictureKinds, TheSamePixelsGiveTheSameBytesInEveryKindOfFile) {
    std::vector<std::string> names;
    for (const Kind& kind : kKinds) {
        testing::WriteBytes(folder_.Path() / kind.name, kind.file());
        names.push_back(kind.name);
        if (kind.white) {
            const std::string twin = std::string(kind.name) + "-twin.bmp";
            testing::WriteBytes(folder_.Path() / twin, Bgr24WithWhite(kind.white));
            names.push_back(twin);
        }
    }
    for (const char* perturb : {"0", "85"}) {
        const fs::path out = folder_.Path() / (std::string("out-") + perturb);
        Convert(names, perturb, out);
        const Bytes reference = testing::ReadBytes(out / "bgr24.xqi");
        ASSERT_FALSE(reference.empty());
        for (const Kind& kind : kKinds) {
            const fs::path output = out / fs::path(kind.name).replace_extension(".xqi");
            const fs::path expected =
                kind.white ? out / (std::string(kind.name) + "-twin.xqi") : out / "bgr24.xqi";
            EXPECT_TRUE(testing::ReadBytes(output) == testing::ReadBytes(expected))
                << kind.name << " with MALLOC_PERTURB_=" << perturb;
        }
    }
}

// RLE gaps alone and after a noisy picture in the same batch: no pixel of the
// earlier picture shows through.
TEST_F(PictureKinds, RleGapsDoNotShowAnEarlierPicture) {
    QImage noise(64, 48, QImage::Format_RGB888);
    std::uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1103515245u + 12345u;
            noise.setPixel(x, y, qRgb(int(state >> 8) & 255, int(state >> 16) & 255, int(state >> 24) & 255));
        }
    }
    testing::WriteBytes(folder_.Path() / "noise.bmp", Saved(noise, "BMP"));
    testing::WriteBytes(folder_.Path() / "gaps.bmp", Rle8(true));
    Convert({"gaps.bmp"}, "0", folder_.Path() / "alone");
    Convert({"noise.bmp", "gaps.bmp"}, "170", folder_.Path() / "after");
    EXPECT_TRUE(testing::ReadBytes(folder_.Path() / "alone" / "gaps.xqi") ==
                testing::ReadBytes(folder_.Path() / "after" / "gaps.xqi"));
}

}  // namespace
}  // namespace ruvelo
