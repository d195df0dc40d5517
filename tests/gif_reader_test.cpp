// The GIF reader: layouts on the red F, against the expected pixels and Qt's reader, interlacing at every
// small height, real LZW streams, and every cut or damaged file refused with its reason.
#include "picture/gif_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/child_limits.h"
#include "tests/reader_fixtures.h"
#include "tests/test_names.h"
#include "tools/gif_writer.h"

namespace ruvelo {
namespace {

using testing::Bgra;
using testing::ReadAllRows;
using testing::RedFOnBlue;
using Bytes = std::vector<std::uint8_t>;

constexpr GifColour kBlue{0, 0, 255};
constexpr GifColour kRed{255, 0, 0};
constexpr GifColour kGreen{0, 255, 0};

// ---- A small GIF writer with every layout the reader must handle ----

// Codes packed least significant bit first.
class CodePacker {
public:
    void Put(int code, int bits) {
        pending_ |= std::uint32_t(code) << pendingBits_;
        pendingBits_ += bits;
        for (; pendingBits_ >= 8; pendingBits_ -= 8, pending_ >>= 8) bytes_.push_back(std::uint8_t(pending_));
    }
    Bytes Finish() {
        if (pendingBits_ > 0) bytes_.push_back(std::uint8_t(pending_));
        return bytes_;
    }

private:
    Bytes bytes_;
    std::uint32_t pending_ = 0;
    int pendingBits_ = 0;
};

// Codes as a decoder reads them: one wider each time its table reaches the
// next power of two, back to the start at a clear code.
class CodeWriter {
public:
    explicit CodeWriter(int codeSize) : codeSize_(codeSize) { Reset(); }

    int Clear() const { return 1 << codeSize_; }
    int End() const { return Clear() + 1; }

    void Put(int code) {
        packer_.Put(code, bits_);
        if (code == Clear()) {
            Reset();
        } else if (code != End()) {
            // Every code but the first after a clear adds an entry.
            if (!firstAfterClear_ && next_ < 4096 && ++next_ >= 1 << bits_ && bits_ < 12) ++bits_;
            firstAfterClear_ = false;
        }
    }
    Bytes Finish() { return packer_.Finish(); }

private:
    void Reset() {
        bits_ = codeSize_ + 1;
        next_ = Clear() + 2;
        firstAfterClear_ = true;
    }

    CodePacker packer_;
    const int codeSize_;
    int bits_ = 0;
    int next_ = 0;
    bool firstAfterClear_ = true;
};

Bytes Codes(std::initializer_list<int> codes, int codeSize = 4) {
    CodeWriter writer(codeSize);
    for (const int code : codes) writer.Put(code);
    return writer.Finish();
}

// A real LZW coder: strings of pixels become table codes, so the reader's
// table, code widths, the code defined by its own use and the full table are
// all exercised.
Bytes LzwCodes(const Bytes& pixels, int codeSize, bool clearWhenFull = true, bool endCode = true) {
    CodeWriter out(codeSize);
    std::map<std::pair<int, int>, int> strings;
    int next = 0;  // one ahead of the decoder's table, which learns each string a code later
    const auto clear = [&] {
        out.Put(out.Clear());
        next = out.Clear() + 2;
        strings.clear();
    };
    clear();
    int prefix = pixels.empty() ? -1 : pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const auto found = strings.find({prefix, pixels[i]});
        if (found != strings.end()) {
            prefix = found->second;
            continue;
        }
        out.Put(prefix);
        if (next < 4096) {
            strings[{prefix, pixels[i]}] = next++;
        } else if (clearWhenFull) {
            clear();
        }
        prefix = pixels[i];
    }
    if (prefix >= 0) out.Put(prefix);
    if (endCode) out.Put(out.End());
    return out.Finish();
}

struct GifShape {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<GifColour> global;  // a power of two from 2 to 256 colours, or none
    int background = 0;
    int transparent = -1;  // a graphic control extension when set
    int left = 0;
    int top = 0;
    int width = 0;  // 0: the screen's
    int height = 0;
    std::vector<GifColour> local;
    bool interlaced = false;
    Bytes indices;                 // the image's, rows top to bottom
    std::optional<Bytes> lzwData;  // instead of coding the indices
    int codeSize = 0;              // 0: from the table
    bool clearWhenFull = true;
    bool endCode = true;
};

struct BuiltGif {
    Bytes bytes;
    std::size_t imageDescriptor = 0;
    std::size_t imageData = 0;     // the first sub-block's length byte
    std::size_t imageDataEnd = 0;  // after the empty sub-block
};

int TableBits(std::size_t colours) {
    int bits = 1;
    while (std::size_t(1) << bits < colours) ++bits;
    return bits;
}

void PutTable(Bytes& b, const std::vector<GifColour>& table) {
    for (const GifColour& c : table) b.insert(b.end(), {c.r, c.g, c.b});
}

void Put16(Bytes& b, int value) { b.insert(b.end(), {std::uint8_t(value), std::uint8_t(value >> 8)}); }

// Rows in the order an interlaced file holds them.
Bytes InFileOrder(const GifShape& s, int width, int height) {
    if (!s.interlaced) return s.indices;
    Bytes out;
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < height; y += step) {
            const auto row = s.indices.begin() + std::ptrdiff_t(y) * width;
            out.insert(out.end(), row, row + width);
        }
    }
    return out;
}

BuiltGif BuildGif(const GifShape& s) {
    const int width = s.width ? s.width : s.screenWidth;
    const int height = s.height ? s.height : s.screenHeight;
    BuiltGif gif;
    Bytes& b = gif.bytes;
    b.insert(b.end(), {'G', 'I', 'F', '8', '9', 'a'});
    Put16(b, s.screenWidth);
    Put16(b, s.screenHeight);
    b.push_back(s.global.empty() ? 0 : std::uint8_t(0x80 | (TableBits(s.global.size()) - 1)));
    b.insert(b.end(), {std::uint8_t(s.background), 0});
    PutTable(b, s.global);
    b.insert(b.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});  // a comment, skipped
    if (s.transparent >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, std::uint8_t(s.transparent), 0});
    gif.imageDescriptor = b.size();
    b.push_back(0x2C);
    Put16(b, s.left);
    Put16(b, s.top);
    Put16(b, width);
    Put16(b, height);
    b.push_back(std::uint8_t((s.local.empty() ? 0 : 0x80 | (TableBits(s.local.size()) - 1)) |
                             (s.interlaced ? 0x40 : 0)));
    PutTable(b, s.local);
    const std::size_t colours = std::max(s.local.empty() ? s.global.size() : s.local.size(), std::size_t(4));
    const int codeSize = s.codeSize ? s.codeSize : TableBits(colours);
    b.push_back(std::uint8_t(codeSize));
    gif.imageData = b.size();
    const Bytes data =
        s.lzwData ? *s.lzwData : LzwCodes(InFileOrder(s, width, height), codeSize, s.clearWhenFull, s.endCode);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        b.push_back(std::uint8_t(length));
        b.insert(b.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + length));
    }
    b.push_back(0);
    gif.imageDataEnd = b.size();
    b.push_back(0x3B);
    return gif;
}

// ---- Reading ----

struct Read {
    bool opened = false;  // a refusal came from ReadRow, after the header
    std::optional<Bgra> picture;
    PictureHeader header;
    std::string error;
    std::vector<std::string> warnings;
};

// Warnings are a test failure unless `warnings` is true.
Read ReadGif(const Bytes& bytes, bool warnings = false) {
    testing::TemporaryFolder folder;
    const std::filesystem::path path = folder.Path() / "picture.gif";
    testing::WriteBytes(path, bytes);
    Read read;
    ReaderOpenResult opened = OpenGifReader(InputFile(path), [&](const std::string& warning) {
        if (!warnings) ADD_FAILURE() << "warning: " << warning;
        read.warnings.push_back(warning);
    });
    if (!opened.Ok()) {
        read.error = opened.Error();
        EXPECT_FALSE(read.error.empty());
        return read;
    }
    read.opened = true;
    read.header = opened.Value()->Header();
    EXPECT_EQ(opened.Value()->BytesPerPixel(), 4);
    // A screen beyond what the caller lets through gets its first row read only.
    if (read.header.width * read.header.height > (1 << 24)) {
        Bytes row(std::size_t(read.header.width) * 4);
        EXPECT_FALSE(opened.Value()->ReadRow(row.data())) << "a screen this large is for refusals only";
        read.error = opened.Value()->Error();
        return read;
    }
    read.picture = ReadAllRows(*opened.Value(), &read.error);
    return read;
}

// Qt's picture, converted to ARGB32 as the conversion road did.
std::optional<Bgra> QtReads(const Bytes& bytes) {
    QImage image;
    if (!image.loadFromData(bytes.data(), int(bytes.size()), "GIF")) return std::nullopt;
    image = image.convertToFormat(QImage::Format_ARGB32);
    Bgra out{image.width(), image.height(), Bytes(std::size_t(image.width()) * std::size_t(image.height()) * 4)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            std::uint8_t* o = out.At(x, y);
            o[0] = std::uint8_t(qBlue(p));
            o[1] = std::uint8_t(qGreen(p));
            o[2] = std::uint8_t(qRed(p));
            o[3] = std::uint8_t(qAlpha(p));
        }
    }
    return out;
}

const std::uint8_t* PixelAt(const Bgra& picture, int x, int y) {
    return &picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
}

// The first differing pixel, for a readable failure.
std::string FirstDifference(const Bgra& got, const Bgra& want) {
    if (got.width != want.width || got.height != want.height) {
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + " x " + std::to_string(want.height);
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const std::uint8_t* g = PixelAt(got, x, y);
            const std::uint8_t* w = PixelAt(want, x, y);
            if (!std::equal(g, g + 4, w)) {
                const auto bgra = [](const std::uint8_t* p) {
                    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                           std::to_string(p[3]);
                };
                return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " + bgra(g) + ", want " +
                       bgra(w);
            }
        }
    }
    return "same";
}

void Paint(std::uint8_t* p, GifColour c, std::uint8_t alpha = 255) {
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = alpha;
}

// The red F as indices of a table.
Bytes FIndices(int width, int height, std::uint8_t blue, std::uint8_t red) {
    Bytes indices;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) indices.push_back(testing::InRedF(x, y, width, height) ? red : blue);
    }
    return indices;
}

// `colours` distinct colours, blue at `blue` and red at `red`.
std::vector<GifColour> FTable(int colours, int blue, int red) {
    std::vector<GifColour> table;
    for (int i = 0; i < colours; ++i) table.push_back({std::uint8_t(i * 3 + 1), std::uint8_t(200 - i / 2), 7});
    table[std::size_t(blue)] = kBlue;
    table[std::size_t(red)] = kRed;
    return table;
}

// A screen of `outside` with the F of width x height drawn at (left, top), clipped.
Bgra FOnScreen(int screenWidth, int screenHeight, GifColour outside, std::uint8_t outsideAlpha, int left, int top,
               int width, int height) {
    Bgra screen{screenWidth, screenHeight, Bytes(std::size_t(screenWidth) * std::size_t(screenHeight) * 4)};
    for (int y = 0; y < screenHeight; ++y) {
        for (int x = 0; x < screenWidth; ++x) Paint(screen.At(x, y), outside, outsideAlpha);
    }
    Bgra f = RedFOnBlue(width, height);
    for (int y = 0; y < height && top + y < screenHeight; ++y) {
        for (int x = 0; x < width && left + x < screenWidth; ++x) {
            std::copy_n(f.At(x, y), 4, screen.At(left + x, top + y));
        }
    }
    return screen;
}

// ---- Layouts on the red F ----

struct LayoutCase {
    const char* name;
    GifShape shape;
    Bgra want;
    int bitsPerPixel;
    bool qtRight;  // Qt's reader gives the same pixels
};
// Named by its name alone, so the test's name stays the same from run to run.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

GifShape FullScreenF(int width, int height, int colours, int blue, int red) {
    GifShape s;
    s.screenWidth = width;
    s.screenHeight = height;
    s.global = FTable(colours, blue, red);
    s.indices = FIndices(width, height, std::uint8_t(blue), std::uint8_t(red));
    return s;
}

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    cases.push_back({"GlobalTwoColours13x7", FullScreenF(13, 7, 2, 0, 1), RedFOnBlue(13, 7), 1, true});
    cases.push_back({"GlobalSixteenColours16x16", FullScreenF(16, 16, 16, 9, 4), RedFOnBlue(16, 16), 4, true});
    cases.push_back({"Global256Colours1x1", FullScreenF(1, 1, 256, 200, 37), RedFOnBlue(1, 1), 8, true});
    cases.push_back({"Global256Colours37x23", FullScreenF(37, 23, 256, 200, 37), RedFOnBlue(37, 23), 8, true});
    {
        // The global table would paint it green on black.
        GifShape s = FullScreenF(13, 7, 16, 3, 11);
        s.local = s.global;
        s.global = {kGreen, {0, 0, 0}};
        cases.push_back({"LocalTableOverridesGlobal", s, RedFOnBlue(13, 7), 4, true});
    }
    {
        GifShape s = FullScreenF(13, 7, 4, 2, 1);
        s.transparent = 2;
        Bgra want = RedFOnBlue(13, 7);
        for (std::size_t i = 0; i < want.pixels.size(); i += 4) {
            if (want.pixels[i] == 255) want.pixels[i + 3] = 0;  // blue keeps its colour, alpha 0
        }
        cases.push_back({"TransparentBlue", s, want, 2, true});
    }
    {
        GifShape s = FullScreenF(8, 4, 4, 0, 1);
        s.global[3] = kGreen;
        s.screenWidth = 13;
        s.screenHeight = 7;
        s.left = 3;
        s.top = 2;
        s.width = 8;
        s.height = 4;
        s.background = 3;
        cases.push_back({"SmallerImageOnBackground", s, FOnScreen(13, 7, kGreen, 255, 3, 2, 8, 4), 2, true});
        s.transparent = 3;
        cases.push_back({"SmallerImageOnTransparent", s, FOnScreen(13, 7, kGreen, 0, 3, 2, 8, 4), 2, true});
    }
    {
        // 10 x 12 at (6, 3) on 13 x 7: the right 3 columns and the bottom 8 rows are off the screen.
        GifShape s = FullScreenF(10, 12, 4, 0, 1);
        s.global[2] = kGreen;
        s.background = 2;
        s.screenWidth = 13;
        s.screenHeight = 7;
        s.left = 6;
        s.top = 3;
        s.width = 10;
        s.height = 12;
        cases.push_back({"ImageStickingOut", s, FOnScreen(13, 7, kGreen, 255, 6, 3, 10, 12), 2, true});
        GifShape off = s;
        off.left = 13;
        cases.push_back({"ImageOffTheScreen", off, FOnScreen(13, 7, kGreen, 255, 13, 3, 10, 12), 2, true});
        // Qt restarts the passes at the screen's bottom, not the image's.
        s.interlaced = true;
        cases.push_back({"InterlacedImageStickingOut", s, FOnScreen(13, 7, kGreen, 255, 6, 3, 10, 12), 2, false});
    }
    struct Interlaced {
        const char* name;
        int width, height;
    };
    for (const Interlaced i : {Interlaced{"Interlaced13x7", 13, 7}, {"Interlaced16x16", 16, 16},
                               {"Interlaced1x1", 1, 1}, {"Interlaced5x3", 5, 3}}) {
        GifShape s = FullScreenF(i.width, i.height, 16, 9, 4);
        s.interlaced = true;
        // Qt's passes go wrong on images under 5 rows high.
        cases.push_back({i.name, s, RedFOnBlue(i.width, i.height), 4, i.height >= 5 || i.height == 1});
    }
    {
        // With no table every index is past it: opaque black, as in every format. Qt makes
        // the one just past the table's size white.
        GifShape s = FullScreenF(13, 7, 2, 0, 1);
        s.global.clear();
        s.indices = FIndices(13, 7, 0, 3);
        Bgra want = RedFOnBlue(13, 7);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) Paint(want.At(x, y), GifColour{0, 0, 0});
        }
        cases.push_back({"NoColourTable", s, want, 8, false});
    }
    {
        GifShape s = FullScreenF(13, 7, 2, 0, 1);
        s.indices = FIndices(13, 7, 0, 2);  // red drawn with the index just past the table
        Bgra want = RedFOnBlue(13, 7);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                if (testing::InRedF(x, y, 13, 7)) Paint(want.At(x, y), {0, 0, 0});
            }
        }
        // Qt makes it white, and clear when the picture has a transparent index.
        cases.push_back({"IndexPastTheTableIsBlack", s, want, 1, false});
        s.transparent = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                if (!testing::InRedF(x, y, 13, 7)) want.At(x, y)[3] = 0;  // blue is transparent
            }
        }
        cases.push_back({"IndexPastTheTableIsBlackWithTransparency", s, want, 1, false});
        // The transparent index is transparent also past the table (Qt's is white, ours black).
        s.transparent = 2;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) want.At(x, y)[3] = testing::InRedF(x, y, 13, 7) ? 0 : 255;
        }
        cases.push_back({"TransparentIndexPastTheTable", s, want, 1, false});
    }
    return cases;
}

class GifLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(GifLayouts, GiveThePixelsExpectedAndQtsWhereQtIsRight) {
    const LayoutCase& c = GetParam();
    const Bytes gif = BuildGif(c.shape).bytes;
    const Read read = ReadGif(gif);
    ASSERT_TRUE(read.picture) << read.error;
    EXPECT_EQ(read.header.width, c.shape.screenWidth);
    EXPECT_EQ(read.header.height, c.shape.screenHeight);
    EXPECT_EQ(read.header.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(read.header.orientation, 1);
    EXPECT_TRUE(*read.picture == c.want) << FirstDifference(*read.picture, c.want);
    const std::optional<Bgra> qt = QtReads(gif);
    ASSERT_TRUE(qt);
    if (c.qtRight) {
        EXPECT_TRUE(*read.picture == *qt) << "against Qt: " << FirstDifference(*read.picture, *qt);
    } else {
        EXPECT_FALSE(*read.picture == *qt) << "Qt is right now: mark the case so";
    }
}

INSTANTIATE_TEST_SUITE_P(RedF, GifLayouts, ::testing::ValuesIn(LayoutCases()), testing::NamedBy(&LayoutCase::name));

// Qt paints the screen around an image with a local table from that table
// before reading it; the background index is the global table's.
TEST(GifLayoutsQtLeavesUndefined, BackgroundAroundAnImageWithALocalTableIsTheGlobalOne) {
    GifShape s = FullScreenF(8, 4, 4, 0, 1);
    s.local = s.global;
    s.global = {kRed, kRed, kRed, kGreen};
    s.background = 3;
    s.screenWidth = 13;
    s.screenHeight = 7;
    s.left = 3;
    s.top = 2;
    s.width = 8;
    s.height = 4;
    const Read read = ReadGif(BuildGif(s).bytes);
    ASSERT_TRUE(read.picture) << read.error;
    const Bgra want = FOnScreen(13, 7, kGreen, 255, 3, 2, 8, 4);
    EXPECT_TRUE(*read.picture == want) << FirstDifference(*read.picture, want);
}

// ---- Interlacing and real LZW streams ----

// Opaque colours of `table` for `indices`, rows top to bottom.
Bgra FromIndices(int width, int height, const std::vector<GifColour>& table, const Bytes& indices) {
    Bgra out{width, height, Bytes(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) Paint(out.At(x, y), table[indices[std::size_t(y * width + x)]]);
    }
    return out;
}

// Seeded noise over `colours` indices, with runs so that strings repeat.
Bytes Noise(std::size_t count, int colours, std::uint32_t seed) {
    Bytes indices;
    std::uint32_t state = seed;
    while (indices.size() < count) {
        state = state * 1664525u + 1013904223u;
        const std::size_t run = 1 + (state >> 29);
        indices.insert(indices.end(), std::min(run, count - indices.size()), std::uint8_t((state >> 8) % colours));
    }
    return indices;
}

// LZW codes that cover `pixels` zeros (or more) at some 1500 a byte: after
// each clear the codes 0, 6, 7, ... 4095, each one zero longer than the last.
Bytes ZerosAsLongStrings(std::uint64_t pixels) {
    constexpr int kCodeSize = 2;
    CodeWriter out(kCodeSize);
    std::uint64_t covered = 0;
    while (covered < pixels) {
        out.Put(out.Clear());
        out.Put(0);
        covered += 1;
        for (int code = out.Clear() + 2; code < 4096 && covered < pixels; ++code) {
            out.Put(code);  // the string of the code before, and its first zero
            covered += std::uint64_t(code - out.Clear() - 1) + 1;
        }
    }
    out.Put(out.End());
    return out.Finish();
}

// A 65535 x 65535 first image on a 1 x 1 screen: 4.3 billion pixels in 2.9
// MB, of which the screen shows one. What the screen clips is not decoded,
// so reading it costs what that pixel costs: a child of at most 2 s of CPU
// time reads it (decoding every pixel takes several seconds). Interlaced,
// the one row shown comes first too.
TEST(GifReaderClipping, DecodesNoPixelTheScreenClips) {
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        GifShape shape;
        shape.screenWidth = shape.screenHeight = 1;
        shape.global = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
        shape.width = shape.height = 65535;
        shape.interlaced = interlaced;
        shape.codeSize = 2;
        shape.lzwData = ZerosAsLongStrings(std::uint64_t(65535) * 65535);
        const Bytes file = BuildGif(shape).bytes;
        EXPECT_TRUE(testing::HoldsUnderCpuTimeLimit(2, [&] {
            const Read read = ReadGif(file);
            if (!read.picture) std::fprintf(stderr, "refused: %s\n", read.error.c_str());
            return read.picture && read.picture->width == 1 && read.picture->height == 1 &&
                   std::equal(read.picture->pixels.begin(), read.picture->pixels.end(),
                              std::begin({std::uint8_t(30), std::uint8_t(20), std::uint8_t(10), std::uint8_t(255)}));
        }));
    }
}

TEST(GifInterlaced, EveryHeightFrom1To20EqualsItsPlainTwin) {
    for (int height = 1; height <= 20; ++height) {
        GifShape plain;
        plain.screenWidth = 3;
        plain.screenHeight = height;
        plain.global = FTable(16, 0, 1);
        plain.indices = Noise(std::size_t(3 * height), 16, std::uint32_t(height));
        GifShape interlaced = plain;
        interlaced.interlaced = true;
        const Read a = ReadGif(BuildGif(plain).bytes);
        const Read b = ReadGif(BuildGif(interlaced).bytes);
        ASSERT_TRUE(a.picture && b.picture) << a.error << b.error << " at height " << height;
        const Bgra want = FromIndices(3, height, plain.global, plain.indices);
        EXPECT_TRUE(*a.picture == want) << "plain, height " << height << ": " << FirstDifference(*a.picture, want);
        EXPECT_TRUE(*b.picture == want) << "interlaced, height " << height << ": "
                                        << FirstDifference(*b.picture, want);
    }
}

struct StreamCase {
    const char* name;
    int width;
    int height;
    int colours;
    Bytes indices;
    bool clearWhenFull;
};
// Named by its name alone, so the test's name stays the same from run to run.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// Long enough to fill the 4096-entry table many times, from 3-bit codes up.
std::vector<StreamCase> StreamCases() {
    return {
        {"TwoColoursFromThreeBitCodes", 301, 97, 2, Noise(301 * 97, 2, 1), true},
        {"FullTableClearedEachTime", 300, 200, 256, Noise(300 * 200, 256, 2), true},
        {"FullTableKeptWithoutClear", 300, 200, 256, Noise(300 * 200, 256, 3), false},
        {"OneColourLongStrings", 509, 61, 4, Bytes(509 * 61, 3), true},
        {"SixteenColoursOddWidth", 257, 33, 16, Noise(257 * 33, 16, 4), false},
    };
}

class GifStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(GifStreams, DecodeToTheirIndicesAsQtDoes) {
    const StreamCase& c = GetParam();
    GifShape s;
    s.screenWidth = c.width;
    s.screenHeight = c.height;
    s.global = FTable(c.colours, 0, 1);
    s.indices = c.indices;
    s.clearWhenFull = c.clearWhenFull;
    const Bytes gif = BuildGif(s).bytes;
    const Read read = ReadGif(gif);
    ASSERT_TRUE(read.picture) << read.error;
    const Bgra want = FromIndices(c.width, c.height, s.global, c.indices);
    EXPECT_TRUE(*read.picture == want) << FirstDifference(*read.picture, want);
    const std::optional<Bgra> qt = QtReads(gif);
    ASSERT_TRUE(qt);
    EXPECT_TRUE(*read.picture == *qt) << "against Qt: " << FirstDifference(*read.picture, *qt);
}

INSTANTIATE_TEST_SUITE_P(Lzw, GifStreams, ::testing::ValuesIn(StreamCases()), testing::NamedBy(&StreamCase::name));

std::optional<Bytes> FileBytes(const char* name) {
    const Bytes bytes = testing::ReadBytes(std::filesystem::path(RUVELO_TEST_DATA) / name);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Files from other writers: ImageMagick's fixtures and the tools' own writer.
TEST(GifFiles, OtherWritersFilesReadAsQtReadsThem) {
    const std::vector<GifColour> palette = FTable(256, 0, 1);
    const Bytes f = FIndices(13, 7, 0, 1);
    struct File {
        const char* name;
        std::optional<Bytes> bytes;
        int bitsPerPixel;
    };
    const std::vector<File> files = {
        {"colours-256.gif", FileBytes("colours-256.gif"), 8},
        {"transparent-3x2.gif", FileBytes("transparent-3x2.gif"), 2},
        {"gif_writer's F", WriteGif(13, 7, palette, f).bytes, 8},
    };
    for (const File& file : files) {
        ASSERT_TRUE(file.bytes) << file.name;
        const Read read = ReadGif(*file.bytes);
        ASSERT_TRUE(read.picture) << file.name << ": " << read.error;
        EXPECT_EQ(read.header.bitsPerPixel, file.bitsPerPixel) << file.name;
        const std::optional<Bgra> qt = QtReads(*file.bytes);
        ASSERT_TRUE(qt) << file.name;
        EXPECT_TRUE(*read.picture == *qt) << file.name << ": " << FirstDifference(*read.picture, *qt);
    }
    // Red, clear, blue / blue, red, clear: the alphas, and opaque red and blue.
    const Read clear = ReadGif(*files[1].bytes);
    ASSERT_TRUE(clear.picture);
    const int alphas[2][3] = {{255, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(*clear.picture, x, y)[3], alphas[y][x]) << x << ", " << y;
    }
    EXPECT_EQ(PixelAt(*clear.picture, 0, 0)[2], 255);
    EXPECT_EQ(PixelAt(*clear.picture, 2, 0)[0], 255);
    EXPECT_TRUE(*ReadGif(*files[2].bytes).picture == RedFOnBlue(13, 7));
}

// ---- Cut and damaged files ----

// The F with everything before its pixels that the reader walks: a global and
// a local table, a comment and a graphic control extension.
BuiltGif FullGif() {
    GifShape s = FullScreenF(13, 7, 16, 9, 4);
    s.local = s.global;
    s.global = FTable(4, 0, 1);
    s.transparent = 5;
    return BuildGif(s);
}

// Once the screen descriptor is whole, the header is told and the cut is
// refused at the first row, so that the caller can refuse a screen too large first.
TEST(GifCutShort, EveryCutBeforeTheImageDataEndsIsCutShort) {
    const BuiltGif gif = FullGif();
    ASSERT_TRUE(ReadGif(gif.bytes).picture);
    // Only the trailer may go.
    EXPECT_TRUE(ReadGif(Bytes(gif.bytes.begin(), gif.bytes.begin() + std::ptrdiff_t(gif.imageDataEnd))).picture);
    constexpr std::size_t kScreenDescriptorEnd = 13;
    for (std::size_t length = 6; length < gif.imageDataEnd; ++length) {
        const Read read = ReadGif(Bytes(gif.bytes.begin(), gif.bytes.begin() + std::ptrdiff_t(length)));
        EXPECT_FALSE(read.picture) << "cut at " << length;
        EXPECT_EQ(read.error, kCutShortMessage) << "cut at " << length;
        ASSERT_EQ(read.opened, length >= kScreenDescriptorEnd) << "cut at " << length;
        if (!read.opened) continue;
        EXPECT_EQ(read.header.width, 13);
        EXPECT_EQ(read.header.height, 7);
        // The global table's 4 colours, then the local table's 16 once the image's flags are in.
        EXPECT_EQ(read.header.bitsPerPixel, length > gif.imageDescriptor + 9 ? 4 : 2) << "cut at " << length;
    }
}

struct DamageCase {
    const char* name;
    std::function<Bytes()> file;
    std::string error;
};
// Named by its name alone, so the test's name stays the same from run to run.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

GifShape SmallF() { return FullScreenF(13, 7, 16, 9, 4); }

// The pixels one code each, with code 127 after the first `before` of them:
// by then the table holds 18 + before - 1 codes, so 127 is undefined up to
// 109 pixels, which covers the 91 of the small F.
Bytes LiteralCodesThenUndefined(const Bytes& pixels, std::size_t before) {
    CodeWriter writer(4);
    writer.Put(writer.Clear());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i == before) writer.Put(127);
        writer.Put(pixels[i]);
    }
    if (before == pixels.size()) writer.Put(127);
    writer.Put(writer.End());
    return writer.Finish();
}

Bytes WithSpec(const std::function<void(GifShape&)>& change) {
    GifShape s = SmallF();
    change(s);
    return BuildGif(s).bytes;
}

Bytes Patched(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    Bytes gif = BuildGif(SmallF()).bytes;
    std::copy(bytes.begin(), bytes.end(), gif.begin() + std::ptrdiff_t(offset));
    return gif;
}

std::vector<DamageCase> DamageCases() {
    const BuiltGif f = BuildGif(SmallF());
    const std::size_t descriptor = f.imageDescriptor;
    const Bytes pixels = SmallF().indices;
    const Bytes fewer(pixels.begin(), pixels.end() - 1);
    return {
        {"ImageZeroWide", [=] { return Patched(descriptor + 5, {0, 0}); },
         "Damaged GIF: the first image is 0 x 7 pixels"},
        {"ImageZeroHigh", [=] { return Patched(descriptor + 7, {0, 0}); },
         "Damaged GIF: the first image is 13 x 0 pixels"},
        {"TrailerBeforeAnyImage", [=] { return Patched(descriptor, {0x3B}); },
         "Damaged GIF: no image before the trailer"},
        {"UnknownBlock", [=] { return Patched(descriptor, {0x05}); },
         "Damaged GIF: unknown block type 0x05 at byte " + std::to_string(descriptor)},
        {"CodeSizeAbove8", [] { return WithSpec([](GifShape& s) { s.codeSize = 9; }); },
         "Damaged GIF: LZW minimum code size 9 is above 8"},
        // After a clear only the 16 single-pixel codes exist, then one more with each code.
        {"StringCodeRightAfterClear",
         [] { return WithSpec([](GifShape& s) { s.lzwData = Codes({16, 18}); }); },
         "Damaged GIF: undefined LZW code 18 in the image data"},
        {"CodePastTheNextEntry",
         [] { return WithSpec([](GifShape& s) { s.lzwData = Codes({16, 9, 9, 9, 21}); }); },
         "Damaged GIF: undefined LZW code 21 in the image data"},
        {"UndefinedCodeBeforeTheLastPixel",
         [=] {
             return WithSpec([=](GifShape& s) { s.lzwData = LiteralCodesThenUndefined(pixels, pixels.size() - 1); });
         },
         "Damaged GIF: undefined LZW code 127 in the image data"},
        {"CodeSize1", [] { return WithSpec([](GifShape& s) { s.codeSize = 1; }); },
         "Damaged GIF: LZW minimum code size 1 is below 2"},
        // The file is whole, its image data far too short for its pixels: not cut short.
        {"NoDataAtAll", [] { return WithSpec([](GifShape& s) { s.lzwData = Bytes{}; }); },
         "Damaged GIF: 0 bytes of image data cannot hold a 13 x 7 image"},
    };
}

class GifDamage : public ::testing::TestWithParam<DamageCase> {};

// Told by the first row: the screen's sides are good, and the caller may refuse them first.
TEST_P(GifDamage, IsRefusedWithItsReason) {
    const Read read = ReadGif(GetParam().file());
    EXPECT_FALSE(read.picture);
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(read.error, GetParam().error);
}

// 4 billion pixels claimed by a few bytes of data: refused as too short
// before anything is allocated for them. Decoding would take over 4 GB.
TEST(GifDamage, AHugeImageOnFewBytesAllocatesNothingForIt) {
    const Read read = ReadGif(WithSpec([](GifShape& s) {
        s.screenWidth = s.screenHeight = s.width = s.height = 65535;
        s.lzwData = Codes({16, 9, 9, 9, 17});
    }));
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(read.error, "Damaged GIF: 4 bytes of image data cannot hold a 65535 x 65535 image");
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "KiB at the peak";
}

// A screen side of 0 takes the first image's reach, as Qt, Chromium and ImageMagick show it;
// a file cut before the image's descriptor then has no sides to tell.
TEST(GifLenience, AScreenWithoutPixelsTakesTheImagesSides) {
    const BuiltGif f = BuildGif(SmallF());
    const Read whole = ReadGif(f.bytes);
    ASSERT_TRUE(whole.picture);
    for (const auto& [name, gif] : {std::pair{"0 wide", Patched(6, {0, 0})}, std::pair{"0 high", Patched(8, {0, 0})},
                                    std::pair{"0 x 0", Patched(6, {0, 0, 0, 0})}}) {
        SCOPED_TRACE(name);
        const Read read = ReadGif(gif);
        ASSERT_TRUE(read.picture) << read.error;
        EXPECT_TRUE(*read.picture == *whole.picture);
        const Read cut = ReadGif(Bytes(gif.begin(), gif.begin() + std::ptrdiff_t(f.imageDescriptor + 5)));
        EXPECT_FALSE(cut.opened);
        EXPECT_EQ(cut.error, kCutShortMessage);
    }
    // Placed 3 right and 2 down, the image reaches 16 x 9: the rest is the background.
    GifShape moved = SmallF();
    moved.width = moved.screenWidth;
    moved.height = moved.screenHeight;
    moved.screenWidth = moved.screenHeight = 0;
    moved.left = 3;
    moved.top = 2;
    const Read read = ReadGif(BuildGif(moved).bytes);
    ASSERT_TRUE(read.picture) << read.error;
    EXPECT_EQ(read.header.width, 16);
    EXPECT_EQ(read.header.height, 9);
}

INSTANTIATE_TEST_SUITE_P(Files, GifDamage, ::testing::ValuesIn(DamageCases()), testing::NamedBy(&DamageCase::name));

// A whole file whose image data ends (at an end code, or with its sub-blocks) before the last
// pixel: the pixels it leaves are transparent, as those a BMP's RLE data skips, with a warning.
TEST(GifLenience, ImageDataThatEndsTooSoonLeavesTheRestTransparent) {
    struct Case {
        const char* name;
        bool interlaced;
        std::size_t placed;  // pixels the data sets, in the order it sets them
        bool endCode;
    };
    for (const Case& c : {Case{"end code before the last pixel", false, 90, true},
                          Case{"sub-blocks end before the last pixel", false, 90, false},
                          Case{"end code mid-row", false, 33, true}, Case{"end code first", false, 0, true},
                          Case{"interlaced, in the third pass", true, 13 * 5 + 4, true}}) {
        SCOPED_TRACE(c.name);
        GifShape s = SmallF();
        s.interlaced = c.interlaced;
        // The rows in the order the data holds them: in pass order when interlaced.
        std::vector<int> order;
        const std::vector<std::pair<int, int>> passes =
            c.interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                         : std::vector<std::pair<int, int>>{{0, 1}};
        for (const auto& [start, step] : passes) {
            for (int y = start; y < 7; y += step) order.push_back(y);
        }
        Bytes stored;
        for (const int y : order) stored.insert(stored.end(), s.indices.begin() + y * 13, s.indices.begin() + (y + 1) * 13);
        s.lzwData = LzwCodes(Bytes(stored.begin(), stored.begin() + std::ptrdiff_t(c.placed)), 4, true, c.endCode);
        const Read read = ReadGif(BuildGif(s).bytes, true);
        ASSERT_TRUE(read.picture) << read.error;
        EXPECT_EQ(read.warnings,
                  std::vector<std::string>{"GIF image data ends before the image is full; the pixels it leaves are transparent"});
        Bgra want = RedFOnBlue(13, 7);
        for (std::size_t i = c.placed; i < order.size() * 13; ++i) {
            std::uint8_t* p = want.At(int(i % 13), order[i / 13]);
            std::fill_n(p, 4, std::uint8_t(0));
        }
        EXPECT_TRUE(*read.picture == want) << FirstDifference(*read.picture, want);
    }
}

// Codes read once the table is full add nothing, and may use its last entry.
TEST(GifLenience, AFullTableIsUsedToItsLastEntry) {
    // From the clear, 4091 single pixels 0, 1, 2, 3, ... fill entries 6 to 4095;
    // entry 4095 holds pixel 4089 and the first of pixel 4090: 1, 2.
    CodeWriter writer(2);
    writer.Put(writer.Clear());
    Bytes want;
    for (int i = 0; i < 4091; ++i) {
        writer.Put(i % 4);
        want.push_back(std::uint8_t(i % 4));
    }
    writer.Put(4095);
    writer.Put(writer.End());
    want.insert(want.end(), {1, 2});
    GifShape s;
    s.screenWidth = int(want.size());
    s.screenHeight = 1;
    s.global = FTable(4, 0, 1);
    s.lzwData = writer.Finish();
    const Bytes gif = BuildGif(s).bytes;
    const Read read = ReadGif(gif);
    ASSERT_TRUE(read.picture) << read.error;
    const Bgra expected = FromIndices(s.screenWidth, 1, s.global, want);
    EXPECT_TRUE(*read.picture == expected) << FirstDifference(*read.picture, expected);
    EXPECT_TRUE(*read.picture == QtReads(gif)) << "against Qt";
}

// Seeded damage anywhere past the screen's sides: a picture or a reason, never a crash, a
// hang or an unset byte (the sanitizer build runs this too).
TEST(GifDamage, SeededCorruptionsGiveAPictureOrAReason) {
    const Bytes gif = FullGif().bytes;
    std::uint32_t state = 12345;
    const auto random = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    int pictures = 0;
    for (int i = 0; i < 1500; ++i) {
        Bytes damaged = gif;
        // The screen's sides stay, so that every picture read is small.
        for (std::uint32_t n = 1 + random(4); n > 0; --n) {
            damaged[10 + random(std::uint32_t(damaged.size()) - 10)] = std::uint8_t(random(256));
        }
        const Read read = ReadGif(damaged, true);
        if (read.picture) {
            ++pictures;
            EXPECT_EQ(read.picture->width, read.header.width);
        } else {
            EXPECT_FALSE(read.error.empty()) << "case " << i;
        }
    }
    EXPECT_GT(pictures, 0);
    EXPECT_LT(pictures, 1500);
}

// What lies past the image's last pixel is not the image's: Qt reads these too.
TEST(GifLenience, DataPastTheLastPixelIsIgnored) {
    const Bytes pixels = SmallF().indices;
    Bytes more = pixels;
    more.insert(more.end(), 40, 3);
    const Bytes undefinedAfter = LiteralCodesThenUndefined(pixels, pixels.size());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"NoEndCode", LzwCodes(pixels, 4, true, false)},
        {"MorePixels", LzwCodes(more, 4)},
        {"CodesAfterTheLastPixel", undefinedAfter},
    };
    for (const auto& [name, data] : cases) {
        const Bytes& lzw = data;
        const Read read = ReadGif(WithSpec([&](GifShape& s) { s.lzwData = lzw; }));
        ASSERT_TRUE(read.picture) << name << ": " << read.error;
        EXPECT_TRUE(*read.picture == RedFOnBlue(13, 7)) << name;
    }
}

}  // namespace
}  // namespace ruvelo
