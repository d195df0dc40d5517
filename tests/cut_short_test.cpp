// Tests for telling a picture file that ends before its data from a whole one.
#include "picture/cut_short.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <string>
#include <vector>

namespace ruvelo {
namespace {

// Checks IsCutShort on pictures held in memory, from two sides. One test takes whole files,
// encoded by Qt or read from the test data, and cuts them at every possible length. The other uses
// mostly hand-built headers and segments to reach single rules of the BMP, JPEG, PNG and GIF
// layouts. Both go through this helper, which gives the check a freshly opened buffer at position
// zero.
bool CutShort(const QByteArray& bytes, const char* format) {
    // QBuffer wants a pointer to a mutable array and reads from it while open, so the copy is
    // declared first and outlives the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
    return IsCutShort(buffer, format);
}

// A file that can't be opened is reported by name but still yields an empty array, so callers must
// not take the result as non-empty.
QByteArray ReadAll(const char* name) {
    QFile file(QStringLiteral(RUVELO_TEST_DATA "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Ramps with noise, so that the coded data is not trivially short.
QImage Scene(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    // Painted as RGB32 whatever format was asked for, because setPixel takes a colour here but a
    // palette index in an indexed image. The conversion comes last for that reason.
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps, and the fixed starting state gives the same noise on
            // every run. The top byte is used because the low bits of such a generator repeat
            // after short periods.
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(x % 256, y % 256, int(state >> 24)));
        }
    }
    return image.convertToFormat(format);
}

// A failed write is reported, yet the bytes written so far are still returned. The progressive
// flag matters just for formats whose writer supports it, here JPEG.
QByteArray Encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format;
    return data;
}

// Lowest byte first, as BMP stores its numbers: 54 in four bytes becomes 36 00 00 00. A height of
// -2, cast to unsigned, becomes fe ff ff ff. At most four bytes may be asked for, since a shift by
// 32 is undefined.
void PutLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i)));
}

// A BMP's file and info header with the given pixel offset, sides, depth and compression.
QByteArray BmpHeaders(std::uint32_t offset, std::int32_t width, std::int32_t height, int bits, int compression) {
    QByteArray out("BM");
    PutLe(out, 0, 4);  // file size: not trusted, not needed
    PutLe(out, 0, 4);
    PutLe(out, offset, 4);
    PutLe(out, 40, 4);
    PutLe(out, std::uint32_t(width), 4);
    PutLe(out, std::uint32_t(height), 4);
    PutLe(out, 1, 2);
    PutLe(out, std::uint32_t(bits), 2);
    PutLe(out, std::uint32_t(compression), 4);
    // Zeroes the rest of the 40-byte info header. With the 14 bytes of file header the result is
    // 54 bytes long, so an offset of 54 puts the pixels directly after it.
    out.append(QByteArray(20, '\0'));
    return out;
}

struct WholeFile {
    const char* name;
    QByteArray bytes;
    const char* format;
    qsizetype wholeFrom;  // the shortest cut that still holds all the data; the whole file when 0
};

// Every cut of a whole file short of its last data byte ends early; the
// whole file does not.
TEST(CutShort, EveryCutOfAWholeFileEndsEarly) {
    const QByteArray gif = ReadAll("colours-256.gif");
    const std::vector<WholeFile> cases = {
        {"BMP 24 bits, padded rows", Encoded(Scene(37, 23), "BMP"), "bmp", 0},
        {"BMP 8 bits", Encoded(Scene(37, 23, QImage::Format_Indexed8), "BMP"), "bmp", 0},
        {"BMP 1 bit", Encoded(Scene(37, 23, QImage::Format_Mono), "BMP"), "bmp", 0},
        {"PNG", Encoded(Scene(64, 48), "PNG"), "png", 0},
        {"JPEG baseline", Encoded(Scene(64, 48), "JPEG"), "jpeg", 0},
        {"JPEG progressive", Encoded(Scene(64, 48), "JPEG", true), "jpeg", 0},
        {"JPEG CMYK", ReadAll("cmyk-16x16.jpg"), "jpeg", 0},
        // A GIF's first image is whole before the trailer.
        {"GIF 256 colours", gif, "gif", gif.size() - 1},
        {"GIF transparent", ReadAll("transparent-3x2.gif"), "gif", ReadAll("transparent-3x2.gif").size() - 1},
    };
    for (const WholeFile& c : cases) {
        // For a GIF of 100 bytes wholeFrom is 99: cuts of 0 to 98 bytes must count as short, 99
        // and 100 as whole.
        const qsizetype wholeFrom = c.wholeFrom == 0 ? c.bytes.size() : c.wholeFrom;
        // Stops when a fixture or an encoding came back empty, which would otherwise leave the
        // loop almost nothing to test. An empty GIF gives -1 here, the others 0.
        ASSERT_GT(wholeFrom, 0) << c.name;
        for (qsizetype length = 0; length <= c.bytes.size(); ++length) {
            // ASSERT ends the test at the first wrong length, so one mistake doesn't print a
            // message for thousands of cuts.
            ASSERT_EQ(CutShort(c.bytes.left(length), c.format), length < wholeFrom)
                << c.name << " cut at " << length << " of " << c.bytes.size();
        }
    }
}

// A false cutShort doesn't mean the picture is valid. Damaged files, and formats the check doesn't
// judge, also expect false, since the question is just whether the data ends early.
struct StructureCase {
    const char* name;
    QByteArray bytes;
    const char* format;
    bool cutShort;
};

QByteArray WithSegmentAfterStart(const QByteArray& jpeg, const QByteArray& segment) {
    QByteArray out = jpeg;
    // Offset 2 is right behind the two-byte start-of-image marker, the first place where a segment
    // may stand.
    out.insert(2, segment);
    return out;
}

// The JPEG rows with the comment segment need a reader that skips by segment length: its length of
// 6 covers the two length bytes and four more, so both ffd9 pairs are body. Stopping at the first
// ffd9 would take the cut file for whole.
TEST(CutShort, FollowsEachFormatsStructure) {
    const QByteArray jpeg = Encoded(Scene(64, 64), "JPEG");
    // Holds an end-of-image marker in its body, before the scan.
    const QByteArray comment = QByteArray::fromHex("fffe0006ffd9ffd9");
    // Several of the reader's 64 KiB pieces.
    const QByteArray largeJpeg = Encoded(Scene(400, 300), "JPEG");
    // The noise in the blue channel hardly compresses, so some 120,000 bytes remain and the cut at
    // 70000 falls beyond the first 65536.
    const QByteArray largePng = Encoded(Scene(400, 300), "PNG");
    const QByteArray largeBmp = Encoded(Scene(400, 300), "BMP");
    // 5 x 2 pixels: rows of 15 bytes padded to 16.
    const QByteArray bmpHeaders = BmpHeaders(54, 5, 2, 24, 0);
    // The 5 x 2 BMP needs 2 rows of 16 bytes, so 32 bytes after the headers are whole and 31 are
    // not; an offset of 64 adds a gap of 10, hence 42. Bit fields put 12 bytes of masks before the
    // pixels, hence offset 66. Run-length data has no size that follows from the sides, so two
    // bytes pass and none fail. The PNG and TIFF rows give their lengths because a zero byte would
    // otherwise end the literal.
    const std::vector<StructureCase> cases = {
        {"BMP rows then more bytes", bmpHeaders + QByteArray(32, 'x'), "bmp", false},
        {"BMP one byte of the rows missing", bmpHeaders + QByteArray(31, 'x'), "bmp", true},
        {"BMP top-down rows", BmpHeaders(54, 5, -2, 24, 0) + QByteArray(32, 'x'), "bmp", false},
        {"BMP top-down, one row missing", BmpHeaders(54, 5, -2, 24, 0) + QByteArray(16, 'x'), "bmp", true},
        {"BMP pixels offset past the end", BmpHeaders(1 << 20, 5, 2, 24, 0) + QByteArray(32, 'x'), "bmp", true},
        {"BMP pixels after a gap", BmpHeaders(64, 5, 2, 24, 0) + QByteArray(42, 'x'), "bmp", false},
        {"BMP bit fields, rows missing", BmpHeaders(66, 4, 2, 32, 3) + QByteArray(12 + 31, 'x'), "bmp", true},
        {"BMP run-length data present", BmpHeaders(54, 400, 200, 8, 1) + QByteArray::fromHex("0001"), "bmp", false},
        {"BMP run-length data absent", BmpHeaders(54, 400, 200, 8, 1), "bmp", true},
        {"BMP zero width: the decoder's to judge", BmpHeaders(54, 0, 2, 24, 0), "bmp", false},
        {"JPEG over several pieces", largeJpeg, "jpeg", false},
        {"JPEG over several pieces, end marker missing", largeJpeg.chopped(2), "jpeg", true},
        {"PNG over several pieces", largePng, "png", false},
        {"PNG over several pieces, cut in the second", largePng.left(70000), "png", true},
        {"BMP over several pieces", largeBmp, "bmp", false},
        {"BMP over several pieces, last byte missing", largeBmp.chopped(1), "bmp", true},
        {"JPEG end marker in a segment before the scan, cut in the scan",
         WithSegmentAfterStart(jpeg, comment).chopped(10), "jpeg", true},
        {"JPEG end marker in a segment before the scan, whole", WithSegmentAfterStart(jpeg, comment), "jpeg",
         false},
        {"JPEG bytes after the end marker", jpeg + "trailing", "jpeg", false},
        {"JPEG damaged: no marker where one belongs", QByteArray::fromHex("ffd8ffe00004aabb0102"), "jpeg", false},
        {"JPEG end before any scan: damage", QByteArray::fromHex("ffd8ffd9"), "jpeg", false},
        {"JPEG segment longer than the file", QByteArray::fromHex("ffd8ffe0ffff00"), "jpeg", true},
        {"GIF trailer before any image: the decoder's to judge", QByteArray::fromHex("474946383961010001000000003b"),
         "gif", false},
        {"GIF cut inside an extension before the image",
         QByteArray::fromHex("47494638396101000100000000" "21fe10414243"), "gif", true},
        {"PNG chunk longer than the file", QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x10\x00IDATxx", 18), "png", true},
        {"TIFF is not judged", QByteArray("II*\0", 4), "tiff", false},
    };
    for (const StructureCase& c : cases) {
        // EXPECT lets the remaining rows run after a failure, as they are independent of each
        // other.
        EXPECT_EQ(CutShort(c.bytes, c.format), c.cutShort) << c.name;
    }
}

}  // namespace
}  // namespace ruvelo
