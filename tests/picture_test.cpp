// Tests for opening picture files of every format, their stored facts, the orientation, and the stretched bands the encoder pulls.
#include <gtest/gtest.h>


#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture_file.h"
#include "encoder/bgr_pixels.h"
#include "encoder/xqi_format.h"
#include "picture/stretched_bands.h"
#include "tools/bmp_writer.h"

namespace ruvelo {
namespace {

// Fixtures in RUVELO_TEST_DATA, made once with ImageMagick from its plain-text
// pixel lists ("# ImageMagick pixel enumeration: W,H,255,srgb[a]" then
// "x,y: (r,g,b[,a])" lines):
//   colours-256.gif      16x16, (x * 17, y * 17, 255 - (7x + 13y) % 256), 256 distinct colours:
//                        convert txt:in.txt +dither -colors 256 gif:out.gif
//   transparent-3x2.gif  red, clear, blue / blue, red, clear: convert txt:in.txt gif:out.gif
//   cmyk-16x16.jpg       the 256-colour picture: convert txt:in.txt -colorspace CMYK -quality 90 jpg:out.jpg
QString DataFile(const char* name) { return QStringLiteral(RUVELO_TEST_DATA "/") + QString::fromUtf8(name); }

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

PictureLoadResult Load(const QString& path) { return LoadPictureFile(QFile::encodeName(path).toStdString()); }

QImage ImageOf(const LoadedPicture& picture) {
    const BgrPixels& pixels = picture.pixels;
    return QImage(pixels.pixels.data(), pixels.width, pixels.height, 3 * pixels.width, QImage::Format_BGR888)
        .convertToFormat(QImage::Format_RGB32);
}

// A picture in memory as a reader hands it out: blue, green, red, alpha.
class ImageRows final : public PictureReader {
public:
    explicit ImageRows(const QImage& image) : image_(image.convertToFormat(QImage::Format_ARGB32)) {
        header_.width = image_.width();
        header_.height = image_.height();
        header_.bitsPerPixel = 32;
        bytesPerPixel_ = 4;
    }
    bool ReadRow(std::uint8_t* pixels) override {
        // ARGB32 words hold blue, green, red, alpha in memory on little-endian machines.
        const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(nextRow_++));
        for (int x = 0; x < image_.width(); ++x) {
            pixels[4 * x] = std::uint8_t(qBlue(line[x]));
            pixels[4 * x + 1] = std::uint8_t(qGreen(line[x]));
            pixels[4 * x + 2] = std::uint8_t(qRed(line[x]));
            pixels[4 * x + 3] = std::uint8_t(qAlpha(line[x]));
        }
        return true;
    }

private:
    QImage image_;
    int nextRow_ = 0;
};

// Every band of `bands` in one picture; empty pixels when a band fails.
BgrPixels ReadAllBands(StretchedBands& bands) {
    BgrPixels input{bands.Width(), bands.Height(), {}};
    const std::size_t bandBytes = 16 * 3 * std::size_t(bands.Width());
    input.pixels.resize(bandBytes * std::size_t(bands.Height() / 16));
    for (int band = 0; band < bands.Height() / 16; ++band) {
        std::uint8_t* scratch = input.pixels.data() + bandBytes * std::size_t(band);
        if (bands.Band(band, scratch) == nullptr) return {bands.Width(), bands.Height(), {}};
    }
    return input;
}

// What the encoder gets from a picture with these pixels.
BgrPixels Stretched(const QImage& image) {
    ImageRows rows(image);
    StretchedBands bands(rows);
    return ReadAllBands(bands);
}

void PutLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>(value >> (8 * i) & 0xFF));
}
void PutBe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>(value >> (8 * i) & 0xFF));
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return data;
}

// An uncompressed BMP (top-down for a negative height), with a grey palette below 16 bits;
// `withPixels` false ends the file after the header, so only the header can tell its size.
QByteArray BmpBytes(std::int32_t width, std::int32_t height, int bitCount, bool withPixels = true) {
    BmpFile bmp{.width = width, .height = height, .bits = bitCount};
    const std::uint32_t entries = bitCount <= 8 ? 1u << bitCount : 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const auto grey = static_cast<std::uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        bmp.palette.push_back({grey, grey, grey});
    }
    const std::size_t stride = static_cast<std::size_t>((std::int64_t{width} * bitCount + 31) / 32 * 4);
    if (withPixels) bmp.pixels.assign(stride * static_cast<std::size_t>(height < 0 ? -height : height), 0x40);
    const std::vector<std::uint8_t> bytes = WriteBmp(bmp);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

std::uint32_t Crc32(const QByteArray& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk(type);
    chunk.append(data);
    QByteArray out;
    PutBe(out, static_cast<std::uint32_t>(data.size()), 4);
    out.append(chunk);
    PutBe(out, Crc32(chunk), 4);
    return out;
}

QByteArray PngSignatureAndHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    QByteArray header;
    PutBe(header, width, 4);
    PutBe(header, height, 4);
    header.append(static_cast<char>(depth));
    header.append(static_cast<char>(colourType));
    header.append(QByteArray(3, '\0'));
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header);
}

// The header, then only the start of an image data chunk: a reader needs to see that
// to know the header is complete.
QByteArray PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType) {
    QByteArray out = PngSignatureAndHeader(width, height, depth, colourType);
    PutBe(out, 1000, 4);
    out.append("IDAT");
    return out;
}

// An 8-bit grey PNG, black but for a white pixel at the bottom right.
QByteArray GreyPng(std::uint32_t width, std::uint32_t height) {
    QByteArray rows(static_cast<qsizetype>(width + 1) * height, '\0');  // each row: filter 0, then pixels
    rows[rows.size() - 1] = '\xFF';
    const QByteArray zlib = qCompress(rows).mid(4);  // without Qt's length prefix
    rows.clear();
    return PngSignatureAndHeader(width, height, 8, 0) + PngChunk("IDAT", zlib) + PngChunk("IEND", {});
}

// A 1x1 GIF with a 2-entry global table and an 8-entry local one; the pixel is index 0 (green).
QByteArray GifWithLocalTable() {
    QByteArray out("GIF89a");
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    out.append('\x80');  // global table, 2 entries
    out.append(QByteArray(2, '\0'));
    out.append(QByteArray::fromHex("000000ffffff"));
    out.append(QByteArray::fromHex("2c000000000100010082"));  // image descriptor, local table of 8
    out.append(QByteArray::fromHex("00ff00"));
    out.append(QByteArray(21, '\0'));
    // LZW, minimum code size 3: clear (8), index 0, end (9) in 4-bit codes.
    out.append(QByteArray::fromHex("0302080900"));
    out.append(';');
    return out;
}

// A TIFF structure as EXIF stores it, little-endian: IFD0, and IFD1 (the thumbnail's) when
// given, each with an orientation {type, value} (3 SHORT, 4 LONG) or, without one, another tag.
using OrientationEntry = std::optional<std::pair<int, std::uint32_t>>;
QByteArray ExifTiff(OrientationEntry ifd0, std::optional<OrientationEntry> ifd1 = std::nullopt) {
    QByteArray tiff("II*\0", 4);
    PutLe(tiff, 8, 4);  // IFD0
    const auto putIfd = [&](const OrientationEntry& entry, std::uint32_t next) {
        PutLe(tiff, 1, 2);  // one entry
        PutLe(tiff, entry ? 0x0112 : 0x0100, 2);  // orientation, or the image width
        PutLe(tiff, entry ? std::uint32_t(entry->first) : 3, 2);
        PutLe(tiff, 1, 4);
        PutLe(tiff, entry ? entry->second : 48, 4);  // a SHORT's value fills the first two bytes
        PutLe(tiff, next, 4);
    };
    putIfd(ifd0, ifd1 ? 26 : 0);
    if (ifd1) putIfd(*ifd1, 0);
    return tiff;
}

QByteArray ExifApp1(const QByteArray& tiff) { return QByteArray("Exif\0\0", 6) + tiff; }

// APP1 segments with these payloads, inserted right after the start marker.
QByteArray WithApp1(const QByteArray& jpeg, const std::vector<QByteArray>& payloads) {
    QByteArray segments;
    for (const QByteArray& payload : payloads) {
        segments.append("\xFF\xE1", 2);
        PutBe(segments, static_cast<std::uint32_t>(2 + payload.size()), 2);
        segments.append(payload);
    }
    QByteArray out = jpeg;
    out.insert(2, segments);
    return out;
}

QByteArray WithExifOrientation(const QByteArray& jpeg, int orientation) {
    return WithApp1(jpeg, {ExifApp1(ExifTiff({{3, static_cast<std::uint32_t>(orientation)}}))});
}

// An eXIf chunk holding `tiff`, right after the IHDR chunk.
QByteArray WithExifChunk(const QByteArray& png, const QByteArray& tiff) {
    QByteArray out = png;
    out.insert(8 + 25, PngChunk("eXIf", tiff));  // signature, IHDR
    return out;
}

QImage Filled(int width, int height, QImage::Format format, QRgb colour) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

QImage Indexed(int width, int height, int colours) {
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorCount(colours);
    for (int i = 0; i < colours; ++i) image.setColor(i, qRgb(i, 255 - i, i / 2));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, static_cast<uint>((x + y * width) % colours));
    }
    return image;
}

QImage Mono(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    image.fill(1);
    return image;
}

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);

// An "F" in a 16x16 square, which no flip or rotation maps onto itself.
bool InF(int x, int y) {
    const bool stem = x >= 3 && x <= 5 && y >= 2 && y <= 13;
    const bool top = y >= 2 && y <= 4 && x >= 3 && x <= 12;
    const bool middle = y >= 7 && y <= 8 && x >= 3 && x <= 9;
    return stem || top || middle;
}

QImage RedFOnBlue(QImage::Format format = QImage::Format_RGB32) {
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, InF(x, y) ? kRed : kBlue);
    }
    return image.convertToFormat(format);
}

class PictureFileTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& data) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(data), data.size());
        return path;
    }

    QTemporaryDir dir_;
};

// --- Loading: what the file says about itself ---------------------------------------------

struct InfoCase {
    const char* name;
    std::function<QByteArray()> file;
    int width;
    int height;
    int bits;
};

TEST_F(PictureFileTest, ReportsSizeAndStoredDepth) {
    const std::vector<InfoCase> cases = {
        {"BMP 24-bit", [] { return Encoded(Filled(7, 5, QImage::Format_RGB888, kRed), "BMP"); }, 7, 5, 24},
        {"BMP 8-bit", [] { return Encoded(Indexed(7, 5, 256), "BMP"); }, 7, 5, 8},
        {"BMP 4-bit", [] { return Encoded(Indexed(7, 5, 16), "BMP"); }, 7, 5, 4},
        {"BMP 1-bit", [] { return Encoded(Mono(7, 5), "BMP"); }, 7, 5, 1},
        {"BMP 16-bit", [] { return BmpBytes(7, 5, 16); }, 7, 5, 16},
        {"BMP 32-bit", [] { return BmpBytes(7, 5, 32); }, 7, 5, 32},
        {"BMP top-down", [] { return BmpBytes(7, -5, 24); }, 7, 5, 24},
        {"GIF 256 colours", [] { return ReadAll(DataFile("colours-256.gif")); }, 16, 16, 8},
        {"GIF 4 colours, transparent", [] { return ReadAll(DataFile("transparent-3x2.gif")); }, 3, 2, 2},
        {"GIF local table", [] { return GifWithLocalTable(); }, 1, 1, 3},
        {"JPEG colour", [] { return Encoded(Filled(7, 5, QImage::Format_RGB32, kRed), "JPEG"); }, 7, 5, 24},
        {"JPEG grey", [] { return Encoded(Filled(7, 5, QImage::Format_Grayscale8, kRed), "JPEG"); }, 7, 5, 8},
        {"JPEG CMYK", [] { return ReadAll(DataFile("cmyk-16x16.jpg")); }, 16, 16, 32},
        {"PNG RGB", [] { return Encoded(Filled(7, 5, QImage::Format_RGB888, kRed), "PNG"); }, 7, 5, 24},
        {"PNG RGBA", [] { return Encoded(Filled(7, 5, QImage::Format_ARGB32, kRed), "PNG"); }, 7, 5, 32},
        {"PNG RGBA 16-bit", [] { return Encoded(Filled(7, 5, QImage::Format_RGBA64, kRed), "PNG"); }, 7, 5, 64},
        {"PNG palette", [] { return Encoded(Indexed(7, 5, 100), "PNG"); }, 7, 5, 8},
        {"PNG 1-bit", [] { return Encoded(Mono(7, 5), "PNG"); }, 7, 5, 1},
        {"PNG grey 8", [] { return Encoded(Filled(7, 5, QImage::Format_Grayscale8, kRed), "PNG"); }, 7, 5, 8},
        {"PNG grey 16", [] { return Encoded(Filled(7, 5, QImage::Format_Grayscale16, kRed), "PNG"); }, 7, 5, 16},
    };
    for (const InfoCase& c : cases) {
        const PictureLoadResult result = Load(Write(QStringLiteral("picture"), c.file()));
        ASSERT_TRUE(result.picture) << c.name << ": " << result.failure.error;
        EXPECT_EQ(result.picture->info.width, c.width) << c.name;
        EXPECT_EQ(result.picture->info.height, c.height) << c.name;
        EXPECT_EQ(result.picture->info.planes, 1) << c.name;
        EXPECT_EQ(result.picture->info.bitsPerPixel, c.bits) << c.name;
        EXPECT_EQ(ImageOf(*result.picture).size(), QSize(c.width, c.height)) << c.name;
    }
}

// Lossless files come back pixel for pixel: no flip, no mirror, no swapped channels,
// whatever name the file has.
TEST_F(PictureFileTest, FormatComesFromTheContentNotTheName) {
    struct NameCase {
        const char* format;
        const char* fileName;
        int bits;
    };
    const std::vector<NameCase> cases = {
        {"BMP", "bmp-named.jpg", 24},
        {"PNG", "png-named.bmp", 24},
        {"PNG", "png-named.gif", 24},
        {"BMP", "bmp-without-suffix", 24},
    };
    const QImage original = RedFOnBlue(QImage::Format_RGB888);
    for (const NameCase& c : cases) {
        const PictureLoadResult result =
            Load(Write(QString::fromUtf8(c.fileName), Encoded(original, c.format)));
        ASSERT_TRUE(result.picture) << c.fileName << ": " << result.failure.error;
        EXPECT_EQ(result.picture->info.bitsPerPixel, c.bits) << c.fileName;
        EXPECT_EQ(ImageOf(*result.picture).convertToFormat(QImage::Format_RGB888), original) << c.fileName;
    }
}

// The clear pixels come out as the encoder sees them: white.
TEST_F(PictureFileTest, TransparentGifIsFlattenedOverWhite) {
    const PictureLoadResult result = Load(DataFile("transparent-3x2.gif"));
    ASSERT_TRUE(result.picture) << result.failure.error;
    const QImage image = ImageOf(*result.picture);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(2, 1), qRgb(255, 255, 255));
}

// A 48 x 32 JPEG, red in the top-left 16 x 16 block and blue elsewhere, tagged with each
// orientation: the picture comes upright, the red block where a viewer shows it.
TEST_F(PictureFileTest, AppliesTheExifOrientation) {
    struct OrientationCase {
        int orientation;
        int width;
        int height;
        int redColumn;  // of the 16 x 16 blocks, upright
        int redRow;
    };
    const std::vector<OrientationCase> cases = {
        {1, 48, 32, 0, 0},  // as stored
        {2, 48, 32, 2, 0},  // mirrored
        {3, 48, 32, 2, 1},  // half a turn
        {4, 48, 32, 0, 1},  // flipped
        {5, 32, 48, 0, 0},  // transposed
        {6, 32, 48, 1, 0},  // a quarter turn clockwise
        {7, 32, 48, 1, 2},  // transversed
        {8, 32, 48, 0, 2},  // a quarter turn anticlockwise
        {9, 48, 32, 0, 0},  // not an orientation: as stored
    };
    QImage stored = Filled(48, 32, QImage::Format_RGB32, kBlue);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) stored.setPixel(x, y, kRed);
    }
    const QByteArray jpeg = Encoded(stored, "JPEG", 95);
    for (const OrientationCase& c : cases) {
        const PictureLoadResult result =
            Load(Write(QStringLiteral("turned.jpg"), WithExifOrientation(jpeg, c.orientation)));
        ASSERT_TRUE(result.picture) << c.orientation << ": " << result.failure.error;
        EXPECT_EQ(result.picture->info.width, c.width) << c.orientation;
        EXPECT_EQ(result.picture->info.height, c.height) << c.orientation;
        EXPECT_EQ(result.picture->info.bitsPerPixel, 24) << c.orientation;
        const QImage image = ImageOf(*result.picture);
        ASSERT_EQ(image.size(), QSize(c.width, c.height)) << c.orientation;
        for (int row = 0; row < c.height / 16; ++row) {
            for (int column = 0; column < c.width / 16; ++column) {
                const QRgb centre = image.pixel(column * 16 + 8, row * 16 + 8);
                const bool red = qRed(centre) > 200 && qBlue(centre) < 60;
                const bool blue = qBlue(centre) > 200 && qRed(centre) < 60;
                const bool wantRed = column == c.redColumn && row == c.redRow;
                EXPECT_TRUE(wantRed ? red : blue)
                    << "orientation " << c.orientation << ", block " << column << "," << row;
            }
        }
    }
}

// The orientation comes from the first APP1 segment that is EXIF, from IFD0 alone, and only as
// the SHORT EXIF defines; a PNG's eXIf chunk is read by the same rule. Each file gives exactly
// the pixels of its picture without EXIF, turned as the rule says.
TEST_F(PictureFileTest, EveryExifLayoutGivesItsUprightPicture) {
    QImage stored = Filled(48, 32, QImage::Format_RGB32, kBlue);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) stored.setPixel(x, y, InF(x, y) ? kRed : kBlue);
    }
    const QByteArray jpeg = Encoded(stored, "JPEG", 95);
    const QByteArray png = Encoded(stored, "PNG");
    const QByteArray exif6 = ExifApp1(ExifTiff({{3, 6}}));
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41);
    struct Case {
        const char* name;
        QByteArray file;
        const char* extension;
        int turn;  // clockwise degrees of the orientation that must count
    };
    const std::vector<Case> cases = {
        {"EXIF 6", WithApp1(jpeg, {exif6}), "jpg", 90},
        {"XMP, EXIF 6", WithApp1(jpeg, {xmp, exif6}), "jpg", 90},
        {"other APP1, EXIF 6", WithApp1(jpeg, {QByteArray("Other\0 payload", 14), exif6}), "jpg", 90},
        {"EXIF 8, EXIF 6", WithApp1(jpeg, {ExifApp1(ExifTiff({{3, 8}})), exif6}), "jpg", 270},
        {"IFD0 none, IFD1 6", WithApp1(jpeg, {ExifApp1(ExifTiff(std::nullopt, OrientationEntry{{3, 6}}))}), "jpg", 0},
        {"IFD0 3, IFD1 8", WithApp1(jpeg, {ExifApp1(ExifTiff({{3, 3}}, OrientationEntry{{3, 8}}))}), "jpg", 180},
        {"LONG orientation 6", WithApp1(jpeg, {ExifApp1(ExifTiff({{4, 6}}))}), "jpg", 0},
        {"PNG eXIf 6", WithExifChunk(png, ExifTiff({{3, 6}})), "png", 90},
        {"PNG eXIf IFD0 3, IFD1 8", WithExifChunk(png, ExifTiff({{3, 3}}, OrientationEntry{{3, 8}})), "png", 180},
        {"PNG eXIf LONG 6", WithExifChunk(png, ExifTiff({{4, 6}})), "png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString extension = QString::fromLatin1(c.extension);
        const PictureLoadResult plain = Load(Write(QStringLiteral("plain.") + extension, c.extension == std::string("jpg") ? jpeg : png));
        const PictureLoadResult turned = Load(Write(QStringLiteral("turned.") + extension, c.file));
        ASSERT_TRUE(plain.picture && turned.picture) << turned.failure.error;
        const QImage expected = ImageOf(*plain.picture).transformed(QTransform().rotate(c.turn));
        EXPECT_EQ(turned.picture->info.width, expected.width());
        EXPECT_EQ(turned.picture->info.height, expected.height());
        EXPECT_TRUE(ImageOf(*turned.picture) == expected);
    }
}

// A GIF of a small global table: the screen, then the first image at (left, top), its indices
// in LZW codes of constant width (a clear code before every two), then the trailer. `codes`
// replaces the coded indices; `codeSize` the minimum code size of 2.
struct SmallGif {
    int screenWidth = 1;
    int screenHeight = 1;
    std::vector<QRgb> table;  // 2 or 4 colours
    int background = 0;
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::vector<int> indices = {};
    bool endCodeAfterIndices = true;
    int codeSize = 2;
};

QByteArray Written(const SmallGif& g) {
    QByteArray out("GIF89a");
    PutLe(out, static_cast<std::uint32_t>(g.screenWidth), 2);
    PutLe(out, static_cast<std::uint32_t>(g.screenHeight), 2);
    out.append(static_cast<char>(0x80 | (g.table.size() == 4 ? 1 : 0)));
    out.append(static_cast<char>(g.background));
    out.append('\0');
    for (const QRgb c : g.table) {
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append('\x2c');
    for (const int v : {g.left, g.top, g.width, g.height}) PutLe(out, static_cast<std::uint32_t>(v), 2);
    out.append('\0');
    out.append(static_cast<char>(g.codeSize));
    // 3-bit codes: clear 4, end 5; two literals after each clear keep the width.
    std::vector<int> codes;
    for (std::size_t i = 0; i < g.indices.size(); ++i) {
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(g.indices[i]);
    }
    if (g.endCodeAfterIndices) codes.push_back(5);
    QByteArray data;
    std::uint32_t pending = 0;
    int bits = 0;
    for (const int code : codes) {
        pending |= static_cast<std::uint32_t>(code) << bits;
        for (bits += 3; bits >= 8; bits -= 8, pending >>= 8) data.append(static_cast<char>(pending & 0xFF));
    }
    if (bits > 0) data.append(static_cast<char>(pending & 0xFF));
    if (!data.isEmpty()) {
        out.append(static_cast<char>(data.size()));
        out.append(data);
    }
    out.append('\0');
    out.append(';');
    return out;
}

QByteArray Bytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// An 8-bit palette PNG of one row.
QByteArray PalettePng(const std::vector<QRgb>& palette, const std::vector<std::uint8_t>& indices) {
    QByteArray plte;
    for (const QRgb c : palette) {
        plte.append(static_cast<char>(qRed(c)));
        plte.append(static_cast<char>(qGreen(c)));
        plte.append(static_cast<char>(qBlue(c)));
    }
    QByteArray row(1, '\0');  // no filter
    for (const std::uint8_t index : indices) row.append(static_cast<char>(index));
    return PngSignatureAndHeader(static_cast<std::uint32_t>(indices.size()), 1, 8, 3) + PngChunk("PLTE", plte) +
           PngChunk("IDAT", qCompress(row).mid(4)) + PngChunk("IEND", {});
}

// Where the formats leave a choice, one rule for all of them: each file against the pixels it
// must give once loaded (flattened over white), or its refusal.
TEST_F(PictureFileTest, EachChoiceTheFormatsLeaveHasOneRule) {
    constexpr QRgb kGreen = qRgb(0, 255, 0);
    constexpr QRgb kBlack = qRgb(0, 0, 0);
    constexpr QRgb kWhite = qRgb(255, 255, 255);
    const std::vector<BmpBgr> redGreen = {{0, 0, 255}, {0, 255, 0}};
    struct Case {
        const char* name;
        QByteArray file;
        const char* extension;
        int width = 0;  // of the pixels below, rows top to bottom
        std::vector<QRgb> pixels;
        std::string refusal = {};  // instead of pixels
    };
    BmpFile rle{.width = 3, .height = 2, .bits = 8, .compression = 1, .palette = redGreen,
                .pixels = {1, 0, 1, 1, 1, 7, 0, 0, 2, 1, 0, 1}};  // red, green, index 7; two greens, the last skipped
    BmpFile topDownRle = rle;
    topDownRle.height = -2;
    BmpFile v5Alpha{.infoSize = 124, .width = 2, .bits = 32, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    v5Alpha.pixels = {0, 0, 255, 0x80, 255, 0, 0, 0xFF};  // red at half alpha, opaque blue
    BmpFile holes{.bits = 16, .compression = 3, .masks = {0xF0F0, 0x0F00, 0x000F, 0}, .pixels = {0, 0, 0, 0}};
    BmpFile longTable{.width = 3, .bits = 8, .palette = redGreen, .coloursUsed = 16, .pixels = {0, 1, 2, 0}};
    const std::vector<QRgb> four = {kRed, kGreen, kBlue, kWhite};
    const std::vector<Case> cases = {
        // An index beyond the colours the file gives: opaque black.
        {"BMP 8-bit index beyond the palette", Bytes(WriteBmp({.width = 3, .bits = 8, .palette = redGreen,
                                                               .pixels = {0, 1, 2, 0}})), "bmp", 3, {kRed, kGreen, kBlack}},
        {"BMP 4-bit index beyond the palette", Bytes(WriteBmp({.width = 3, .bits = 4, .palette = redGreen,
                                                               .pixels = {0x01, 0x50, 0, 0}})), "bmp", 3, {kRed, kGreen, kBlack}},
        {"BMP RLE index beyond the palette, and a gap", Bytes(WriteBmp(rle)), "bmp", 3,
         {kGreen, kGreen, kWhite, kRed, kGreen, kBlack}},
        {"GIF index beyond the table", Written({.screenWidth = 3, .table = {kRed, kGreen}, .width = 3, .indices = {0, 1, 2}}),
         "gif", 3, {kRed, kGreen, kBlack}},
        {"PNG index beyond the palette", PalettePng({kRed, kGreen}, {0, 1, 2}), "png", 3, {kRed, kGreen, kBlack}},
        // Pixels the data leaves unset: transparent, so white.
        {"GIF image data that ends early", Written({.screenWidth = 3, .table = {kRed, kGreen}, .width = 3, .indices = {1}}),
         "gif", 3, {kGreen, kWhite, kWhite}},
        // RLE in a top-down BMP: read top-down.
        {"BMP RLE top-down", Bytes(WriteBmp(topDownRle)), "bmp", 3, {kRed, kGreen, kBlack, kGreen, kGreen, kWhite}},
        // 32-bit BI_RGB under a V5 alpha mask: the alpha counts.
        {"BMP 32-bit with a V5 alpha mask", Bytes(WriteBmp(v5Alpha)), "bmp", 2, {qRgb(255, 127, 127), kBlue}},
        {"BMP mask with holes", Bytes(WriteBmp(holes)), "bmp", 0, {}, "BMP red mask 0x0000F0F0 is not one run of bits"},
        {"BMP colour table into the pixels", Bytes(WriteBmp(longTable)), "bmp", 0, {},
         "BMP colour table of 16 colours runs into the pixel data at byte 62"},
        // A GIF's first image on its screen.
        {"GIF image smaller than the screen", Written({.screenWidth = 3, .table = four, .background = 2, .left = 1,
                                                       .indices = {1}}), "gif", 3, {kBlue, kGreen, kBlue}},
        {"GIF image past the screen", Written({.screenWidth = 2, .table = four, .width = 3, .indices = {0, 1, 3}}),
         "gif", 2, {kRed, kGreen}},
        {"GIF screen of 0 x 0", Written({.screenWidth = 0, .screenHeight = 0, .table = four, .left = 1, .width = 2,
                                         .indices = {1, 3}}), "gif", 3, {kRed, kGreen, kWhite}},
        {"GIF image of 0 x 0", Written({.table = four, .width = 0, .height = 0}), "gif", 0, {},
         "Damaged GIF: the first image is 0 x 0 pixels"},
        {"GIF code size 1", Written({.table = four, .indices = {0}, .codeSize = 1}), "gif", 0, {},
         "Damaged GIF: LZW minimum code size 1 is below 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureLoadResult result = Load(Write(QStringLiteral("policy.") + QString::fromLatin1(c.extension), c.file));
        if (!c.refusal.empty()) {
            EXPECT_FALSE(result.picture);
            EXPECT_EQ(result.failure.error, c.refusal);
            continue;
        }
        ASSERT_TRUE(result.picture) << result.failure.error;
        const QImage image = ImageOf(*result.picture);
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.width() * image.height(), static_cast<int>(c.pixels.size()));
        for (int i = 0; i < static_cast<int>(c.pixels.size()); ++i) {
            EXPECT_EQ(image.pixel(i % c.width, i / c.width), c.pixels[static_cast<std::size_t>(i)]) << "pixel " << i;
        }
    }
}

// Header-only files (no pixel data) are refused by their declared size, which proves the
// refusal comes before decoding; pictures right at the limits load. A JPEG's limits apply
// to it upright.
TEST_F(PictureFileTest, RefusesPicturesBeyondTheFormatFromTheHeader) {
    struct SizeCase {
        const char* name;
        std::function<QByteArray()> file;
        const char* error;  // null: loads, this size
        QSize loaded;
    };
    const QByteArray wideJpeg = Encoded(Filled(2801, 16, QImage::Format_RGB32, kRed), "JPEG");
    const QByteArray tallJpeg = Encoded(Filled(16, 2801, QImage::Format_RGB32, kRed), "JPEG");
    const std::vector<SizeCase> cases = {
        {"BMP too wide", [] { return BmpBytes(70000, 16, 1, false); },
         "Picture is 70000 x 16 pixels; XQI holds at most 65520 x 2800", {}},
        {"BMP rounds up past the width", [] { return BmpBytes(65521, 16, 1, false); },
         "Picture is 65521 x 16 pixels; XQI holds at most 65520 x 2800", {}},
        {"BMP rounds up past the height", [] { return BmpBytes(16, 2801, 1, false); },
         "Picture is 16 x 2801 pixels; XQI holds at most 65520 x 2800", {}},
        {"BMP top-down too high", [] { return BmpBytes(16, -3000, 1, false); },
         "Picture is 16 x 3000 pixels; XQI holds at most 65520 x 2800", {}},
        {"PNG too high", [] { return PngHeader(16, 2801, 8, 2); },
         "Picture is 16 x 2801 pixels; XQI holds at most 65520 x 2800", {}},
        {"PNG too wide", [] { return PngHeader(70000, 1, 8, 2); },
         "Picture is 70000 x 1 pixels; XQI holds at most 65520 x 2800", {}},
        {"JPEG too high once upright", [&] { return WithExifOrientation(wideJpeg, 6); },
         "Picture is 16 x 2801 pixels; XQI holds at most 65520 x 2800", {}},
        {"BMP widest", [] { return BmpBytes(65520, 16, 1); }, nullptr, {65520, 16}},
        {"BMP highest", [] { return BmpBytes(16, 2800, 1); }, nullptr, {16, 2800}},
        {"BMP top-down highest", [] { return BmpBytes(16, -2800, 1); }, nullptr, {16, 2800}},
        {"JPEG stored too high, fits upright", [&] { return WithExifOrientation(tallJpeg, 6); }, nullptr,
         {2801, 16}},
        {"JPEG half a turn keeps its sides", [&] { return WithExifOrientation(wideJpeg, 3); }, nullptr,
         {2801, 16}},
    };
    for (const SizeCase& c : cases) {
        const PictureLoadResult result = Load(Write(QStringLiteral("large"), c.file()));
        if (c.error) {
            EXPECT_FALSE(result.picture) << c.name;
            EXPECT_EQ(result.failure.error, c.error) << c.name;
        } else {
            ASSERT_TRUE(result.picture) << c.name << ": " << result.failure.error;
            EXPECT_EQ(QSize(result.picture->info.width, result.picture->info.height), c.loaded) << c.name;
        }
    }
}

// A refusal for size says what fitting would give, unless the picture is too large to scale;
// scaled to fit, such a picture is refused by its header too.
TEST_F(PictureFileTest, OversizedPicturesSayWhatScalingToFitGives) {
    struct OversizedCase {
        const char* name;
        QByteArray file;
        std::optional<OversizedPicture> oversized;
        const char* fitError;  // null: opens scaled to fit
    };
    const OversizedCase cases[] = {
        {"too wide", BmpBytes(70000, 16, 1, false), OversizedPicture{{70000, 16}, {65520, 15}}, nullptr},
        {"too high", BmpBytes(30, -3000, 1, false), OversizedPicture{{30, 3000}, {28, 2800}}, nullptr},
        {"too wide to scale", BmpBytes(300000, 16, 1, false), std::nullopt,
         "Picture is 300000 x 16 pixels: too large to scale down (at most 262144 pixels a side and 1073741824 in all)"},
        {"too many pixels to scale", PngHeader(40000, 30000, 8, 2), std::nullopt,
         "Picture is 40000 x 30000 pixels: too large to scale down (at most 262144 pixels a side and 1073741824 in all)"},
    };
    for (const OversizedCase& c : cases) {
        const std::string path = Write(QStringLiteral("large"), c.file).toStdString();
        const OpenedPicture refused = OpenPicture(path);
        ASSERT_FALSE(refused.reader) << c.name;
        EXPECT_TRUE(refused.failure.error.starts_with("Picture is ")) << c.name;
        ASSERT_EQ(refused.failure.oversized.has_value(), c.oversized.has_value()) << c.name;
        if (c.oversized) {
            EXPECT_EQ(refused.failure.oversized->size, c.oversized->size) << c.name;
            EXPECT_EQ(refused.failure.oversized->fitted, c.oversized->fitted) << c.name;
        }
        PictureOpenOptions fit;
        fit.fit = kXqiBox;
        const OpenedPicture scaled = OpenPicture(path, fit);
        if (c.fitError) {
            EXPECT_FALSE(scaled.reader) << c.name;
            EXPECT_EQ(scaled.failure.error, c.fitError) << c.name;
        } else {
            ASSERT_TRUE(scaled.reader) << c.name << ": " << scaled.failure.error;
            EXPECT_EQ(scaled.reader->Header().width, c.oversized->fitted.width) << c.name;
            EXPECT_EQ(scaled.reader->Header().height, c.oversized->fitted.height) << c.name;
            EXPECT_EQ(scaled.info.width, c.oversized->size.width) << c.name;
        }
    }
}

// A photo beyond the format both as stored and upright: the refusal, the size
// it would be scaled to and the scaled picture's information all name the
// upright sides, for every orientation.
TEST_F(PictureFileTest, EveryOrientationNamesTheUprightSizeBeyondTheFormat) {
    const QByteArray jpeg = Encoded(Filled(2900, 2816, QImage::Format_RGB32, kBlue), "JPEG");
    const PictureSize stored{2900, 2816};
    const PictureSize turned{2816, 2900};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const PictureSize upright = orientation >= 5 ? turned : stored;
        const PictureSize fitted = orientation >= 5 ? PictureSize{2719, 2800} : PictureSize{2884, 2800};
        const std::string path =
            Write(QStringLiteral("photo.jpg"), WithExifOrientation(jpeg, orientation)).toStdString();
        const OpenedPicture refused = OpenPicture(path);
        ASSERT_FALSE(refused.reader) << orientation;
        EXPECT_EQ(refused.failure.error, "Picture is " + std::to_string(upright.width) + " x " +
                                             std::to_string(upright.height) + " pixels; XQI holds at most 65520 x 2800")
            << orientation;
        ASSERT_TRUE(refused.failure.oversized) << orientation;
        EXPECT_EQ(refused.failure.oversized->size, upright) << orientation;
        EXPECT_EQ(refused.failure.oversized->fitted, fitted) << orientation;
        PictureOpenOptions fit;
        fit.fit = kXqiBox;
        const OpenedPicture scaled = OpenPicture(path, fit);
        ASSERT_TRUE(scaled.reader) << orientation << ": " << scaled.failure.error;
        EXPECT_EQ((PictureSize{scaled.info.width, scaled.info.height}), upright) << orientation;
        EXPECT_EQ((PictureSize{scaled.reader->Header().width, scaled.reader->Header().height}), fitted) << orientation;
    }
}

// A JPEG scaled to fit a box: reduced by its own DCT, filtered the rest of the way, and upright,
// the red top-left third of the stored picture where a viewer shows it. Its information stays the file's.
TEST_F(PictureFileTest, FitScalesAJpegUprightThroughItsOwnReduction) {
    struct FitCase {
        int orientation;
        QSize info;
        QSize scaled;
        QPoint red;   // inside the red part, upright and scaled
        QPoint blue;  // outside it
    };
    const FitCase cases[] = {
        {1, {480, 320}, {100, 67}, {16, 16}, {80, 50}},
        {6, {320, 480}, {67, 100}, {50, 16}, {16, 80}},  // a quarter turn clockwise: the corner goes top right
        {8, {320, 480}, {67, 100}, {16, 83}, {50, 16}},  // anticlockwise: bottom left
        {3, {480, 320}, {100, 67}, {83, 50}, {16, 16}},  // half a turn: bottom right
    };
    QImage stored = Filled(480, 320, QImage::Format_RGB32, kBlue);
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 160; ++x) stored.setPixel(x, y, kRed);
    }
    const QByteArray jpeg = Encoded(stored, "JPEG", 95);
    PictureOpenOptions fit;
    fit.fit = PictureSize{100, 100};
    for (const FitCase& c : cases) {
        const QString path = Write(QStringLiteral("photo.jpg"), WithExifOrientation(jpeg, c.orientation));
        const PictureLoadResult result = LoadPictureFile(QFile::encodeName(path).toStdString(), fit);
        ASSERT_TRUE(result.picture) << c.orientation << ": " << result.failure.error;
        EXPECT_EQ(QSize(result.picture->info.width, result.picture->info.height), c.info) << c.orientation;
        const QImage image = ImageOf(*result.picture);
        ASSERT_EQ(image.size(), c.scaled) << c.orientation;
        EXPECT_GT(qRed(image.pixel(c.red)), 200) << c.orientation;
        EXPECT_LT(qBlue(image.pixel(c.red)), 60) << c.orientation;
        EXPECT_GT(qBlue(image.pixel(c.blue)), 200) << c.orientation;
        EXPECT_LT(qRed(image.pixel(c.blue)), 60) << c.orientation;
    }
}

// The largest picture XQI holds streams through in bands: the last band has the white pixel.
// Once the run is asked to stop, each reader's decoding ends at its next
// read of the file or its decoder's next look at the flag, and the row
// fails: nothing of a whole-picture decode (GIF, interlaced PNG, JPEG of
// several scans) is done first.
TEST_F(PictureFileTest, AStopFlagEndsEveryReadersDecodingAtItsNextLook) {
    const QImage picture = Filled(64, 48, QImage::Format_RGB888, kRed);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(picture));
    }
    const struct {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"BMP", Encoded(picture, "BMP")},
        {"GIF", ReadAll(DataFile("colours-256.gif"))},
        {"PNG", Encoded(picture, "PNG")},
        {"JPEG", Encoded(picture, "JPEG")},
        {"progressive JPEG", progressive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        PictureOpenOptions options;
        options.cancel = &stop;
        const OpenedPicture opened = OpenPicture(Write(QStringLiteral("stop"), c.file).toStdString(), options);
        ASSERT_TRUE(opened.reader) << opened.failure.error;
        stop = true;
        std::vector<std::uint8_t> row(64 * 4);
        EXPECT_FALSE(opened.reader->ReadRow(row.data()));
        EXPECT_FALSE(opened.reader->Error().empty());
    }
}

TEST_F(PictureFileTest, StreamsTheLargestPictureTheFormatHolds) {
    const OpenedPicture opened = OpenPicture(Write(QStringLiteral("largest.png"), GreyPng(65520, 2800)).toStdString());
    ASSERT_TRUE(opened.reader) << opened.failure.error;
    EXPECT_EQ(opened.info.width, 65520);
    EXPECT_EQ(opened.info.height, 2800);
    EXPECT_EQ(opened.info.bitsPerPixel, 8);
    StretchedBands bands(*opened.reader);
    ASSERT_EQ(bands.Width(), 65520);
    ASSERT_EQ(bands.Height(), 2800);
    std::vector<std::uint8_t> scratch(16 * 3 * 65520);
    const std::uint8_t* band = nullptr;
    for (int i = 0; i < 2800 / 16; ++i) {
        band = bands.Band(i, scratch.data());
        ASSERT_NE(band, nullptr) << bands.Error().value_or("");
    }
    const std::uint8_t* lastRow = band + 15 * 3 * 65520;
    EXPECT_EQ(std::vector<std::uint8_t>(lastRow + 3 * 65518, lastRow + 3 * 65520),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}));
}

TEST_F(PictureFileTest, RefusesOtherFormats) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"PPM", Encoded(RedFOnBlue(), "PPM")},
        {"TIFF", Encoded(RedFOnBlue(), "TIFF")},
        {"XPM", Encoded(RedFOnBlue(), "XPM")},
        {"ICO", Encoded(RedFOnBlue(), "ICO")},
        {"text", QByteArray("Not a picture at all, just some words.\n")},
    };
    for (const auto& [name, data] : cases) {
        const PictureLoadResult result = Load(Write(QStringLiteral("other.png"), data));
        EXPECT_FALSE(result.picture) << name;
        EXPECT_EQ(result.failure.error, "Not a GIF, BMP, JPEG, PNG or XQI file") << name;
    }
    const PictureLoadResult empty = Load(Write(QStringLiteral("empty.png"), {}));
    EXPECT_FALSE(empty.picture);
    EXPECT_EQ(empty.failure.error, "File is empty");
}

// A folder opens for reading like a file, so it must be caught before a decoder sees it.
TEST_F(PictureFileTest, MissingFileOrFolderGivesTheSystemsReason) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.png")));
    const std::vector<std::pair<QString, const char*>> cases = {
        {dir_.filePath(QStringLiteral("missing.png")), "No such file or directory"},
        {dir_.filePath(QStringLiteral("folder.png")), "Is a directory"},
    };
    for (const auto& [path, message] : cases) {
        const PictureLoadResult result = Load(path);
        EXPECT_FALSE(result.picture) << message;
        EXPECT_EQ(result.failure.error, message);
    }
}

// libpng writes its complaints straight to the standard error stream.
class StderrSilenced {
public:
    StderrSilenced() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_;
};

QByteArray PseudoRandomBytes(int count) {
    QByteArray out;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        out.append(static_cast<char>(state >> 16));
    }
    return out;
}

TEST_F(PictureFileTest, DamagedFilesGiveAnErrorNotACrash) {
    const QByteArray png = Encoded(RedFOnBlue(), "PNG");
    const QByteArray bmp = Encoded(RedFOnBlue(), "BMP");
    const QByteArray gif = ReadAll(DataFile("colours-256.gif"));
    const QByteArray jpeg = Encoded(RedFOnBlue(), "JPEG");
    const StderrSilenced quiet;
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"random bytes", PseudoRandomBytes(4000)},
        {"PNG signature only", png.left(8)},
        {"PNG cut in its data", png.left(png.size() / 2)},
        {"PNG zero width", PngHeader(0, 16, 8, 2)},
        {"PNG width beyond 2^31", PngHeader(0x80000000u, 16, 8, 2)},
        {"BMP cut in its header", bmp.left(20)},
        {"BMP zero size", BmpBytes(0, 0, 24)},
        {"GIF cut in its header", gif.left(11)},
        {"GIF cut in its colour table", gif.left(100)},
        {"GIF declaring 65535 x 65535", QByteArray::fromHex("474946383961ffffffff0000")},
        {"JPEG start marker only", jpeg.left(2)},
        {"JPEG cut before the frame", jpeg.left(jpeg.indexOf("\xFF\xC0"))},
    };
    for (const auto& [name, data] : cases) {
        const PictureLoadResult result = Load(Write(QStringLiteral("damaged"), data));
        EXPECT_FALSE(result.picture) << name;
        EXPECT_FALSE(result.failure.error.empty()) << name;
    }
}

// Decoders differ on what to make of a cut file (a cut JPEG comes back grey at the bottom),
// so every cut must give either a whole picture or a reason.
TEST_F(PictureFileTest, EveryCutOfAFileLoadsOrGivesAReason) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"GIF", ReadAll(DataFile("transparent-3x2.gif"))},
        {"BMP", Encoded(RedFOnBlue(QImage::Format_Indexed8), "BMP")},
        {"PNG", Encoded(RedFOnBlue(), "PNG")},
        {"JPEG", Encoded(Filled(16, 16, QImage::Format_RGB32, kRed), "JPEG")},
    };
    const StderrSilenced quiet;  // the decoders complain about every cut
    for (const auto& [name, data] : cases) {
        for (qsizetype length = 0; length < data.size(); ++length) {
            const PictureLoadResult result = Load(Write(QStringLiteral("cut"), data.left(length)));
            if (result.picture) {
                EXPECT_FALSE(ImageOf(*result.picture).isNull()) << name << " cut at " << length;
            } else {
                EXPECT_FALSE(result.failure.error.empty()) << name << " cut at " << length;
            }
        }
    }
}

// --- Encoder input --------------------------------------------------------------------------

std::array<std::uint8_t, 3> BgrAt(const BgrPixels& input, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(input.width) +
                            static_cast<std::size_t>(x)) * 3;
    return {input.pixels[at], input.pixels[at + 1], input.pixels[at + 2]};
}

using Bgr = std::array<std::uint8_t, 3>;
constexpr Bgr kRedBgr = {0, 0, 255};
constexpr Bgr kBlueBgr = {255, 0, 0};
constexpr Bgr kWhiteBgr = {255, 255, 255};

TEST(StretchedBands, SidesGoUpToMultiplesOf16) {
    struct SizeCase {
        int width, height, encodedWidth, encodedHeight;
    };
    const std::vector<SizeCase> cases = {
        {640, 480, 640, 480}, {100, 75, 112, 80}, {1, 1, 16, 16},
        {17, 33, 32, 48},     {15, 16, 16, 16},   {4080, 2800, 4080, 2800},
    };
    for (const SizeCase& c : cases) {
        const BgrPixels input = Stretched(Filled(c.width, c.height, QImage::Format_RGB32, kRed));
        EXPECT_EQ(input.width, c.encodedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(input.height, c.encodedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(input.pixels.size(), static_cast<std::size_t>(c.encodedWidth) * c.encodedHeight * 3)
            << c.width << "x" << c.height;
    }
}

TEST(StretchedBands, OnePixelFillsTheWholeBlock) {
    const BgrPixels input = Stretched(Filled(1, 1, QImage::Format_RGB32, qRgb(10, 20, 30)));
    ASSERT_EQ(input.pixels.size(), 16u * 16u * 3u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(BgrAt(input, x, y), (Bgr{30, 20, 10})) << x << "," << y;
    }
}

// A 16 x 16 picture maps 1:1, in blue-green-red order with rows top to bottom, whatever
// form the image is held in.
TEST(StretchedBands, SixteenBySixteenMapsPixelForPixel) {
    const std::vector<std::pair<const char*, QImage::Format>> formats = {
        {"RGB32", QImage::Format_RGB32},
        {"ARGB32", QImage::Format_ARGB32},
        {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied},
        {"RGB888", QImage::Format_RGB888},
        {"BGR888", QImage::Format_BGR888},
        {"RGBA8888", QImage::Format_RGBA8888},
        {"RGBA64", QImage::Format_RGBA64},
        {"Indexed8", QImage::Format_Indexed8},
    };
    for (const auto& [name, format] : formats) {
        const BgrPixels input = Stretched(RedFOnBlue(format));
        ASSERT_EQ(input.width, 16) << name;
        ASSERT_EQ(input.height, 16) << name;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                EXPECT_EQ(BgrAt(input, x, y), InF(x, y) ? kRedBgr : kBlueBgr) << name << " at " << x << "," << y;
            }
        }
    }
}

TEST(StretchedBands, ChannelsComeOutBlueGreenRed) {
    const std::vector<std::pair<QRgb, Bgr>> cases = {
        {qRgb(255, 0, 0), {0, 0, 255}},
        {qRgb(0, 255, 0), {0, 255, 0}},
        {qRgb(0, 0, 255), {255, 0, 0}},
        {qRgb(1, 2, 3), {3, 2, 1}},
    };
    for (const auto& [colour, bgr] : cases) {
        const BgrPixels input = Stretched(Filled(3, 5, QImage::Format_RGB888, colour));
        EXPECT_EQ(BgrAt(input, 0, 0), bgr) << std::hex << colour;
        EXPECT_EQ(BgrAt(input, 15, 15), bgr) << std::hex << colour;
    }
}

// Source columns numbered 0..n-1 in distinct colours, stretched to the next multiple of 16:
// how many destination columns each takes, left to right. The same along rows.
TEST(StretchedBands, NearestNeighbourSpreadsWholeSourcePixels) {
    struct SpreadCase {
        int side;
        std::vector<int> runs;
    };
    const std::vector<SpreadCase> cases = {
        {1, {16}},
        {2, {8, 8}},
        {3, {6, 5, 5}},
        {5, {4, 3, 3, 3, 3}},
        {15, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {17, {2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 1}},
    };
    auto colourOf = [](int index) { return qRgb(index * 10, 255 - index * 10, index % 2 ? 0 : 255); };
    auto bgrOf = [&](int index) {
        const QRgb c = colourOf(index);
        return Bgr{static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                   static_cast<std::uint8_t>(qRed(c))};
    };
    for (const SpreadCase& c : cases) {
        QImage row(c.side, 1, QImage::Format_RGB32);
        QImage column(1, c.side, QImage::Format_RGB32);
        for (int i = 0; i < c.side; ++i) {
            row.setPixel(i, 0, colourOf(i));
            column.setPixel(0, i, colourOf(i));
        }
        const BgrPixels across = Stretched(row);
        const BgrPixels down = Stretched(column);
        std::vector<Bgr> expected;
        for (int i = 0; i < c.side; ++i) expected.insert(expected.end(), c.runs[static_cast<std::size_t>(i)], bgrOf(i));
        ASSERT_EQ(static_cast<int>(expected.size()), across.width) << c.side;
        ASSERT_EQ(static_cast<int>(expected.size()), down.height) << c.side;
        for (int d = 0; d < across.width; ++d) {
            for (int other = 0; other < 16; ++other) {
                EXPECT_EQ(BgrAt(across, d, other), expected[static_cast<std::size_t>(d)])
                    << "side " << c.side << ", column " << d << ", row " << other;
                EXPECT_EQ(BgrAt(down, other, d), expected[static_cast<std::size_t>(d)])
                    << "side " << c.side << ", row " << d << ", column " << other;
            }
        }
    }
}

// Band by band, every output row shows source row floor(y * h / H), across band boundaries too.
TEST(StretchedBands, EveryHeightStreamsAsTheWholePictureStretches) {
    for (int height = 1; height <= 70; ++height) {
        QImage column(3, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) column.setPixel(1, y, qRgb(y, 255 - y, y * 3 % 256));
        const BgrPixels input = Stretched(column);
        ASSERT_EQ(input.height, int(RoundUpTo16(height)));
        for (int y = 0; y < input.height; ++y) {
            const int source = int(std::int64_t{y} * height / input.height);
            const QRgb colour = column.pixel(1, source);
            EXPECT_EQ(BgrAt(input, 7, y), (Bgr{std::uint8_t(qBlue(colour)), std::uint8_t(qGreen(colour)),
                                              std::uint8_t(qRed(colour))}))
                << "height " << height << ", row " << y;
        }
    }
}

// c' = (c * a + 255 * (255 - a) + 127) / 255 per channel, over white.
TEST(StretchedBands, TransparencyIsFlattenedOverWhite) {
    struct AlphaCase {
        QRgb colour;
        Bgr bgr;
    };
    const std::vector<AlphaCase> cases = {
        {qRgba(10, 200, 30, 255), {30, 200, 10}},
        {qRgba(10, 200, 30, 0), {255, 255, 255}},
        {qRgba(255, 0, 0, 128), {127, 127, 255}},
        {qRgba(0, 0, 255, 128), {255, 127, 127}},
        {qRgba(0, 0, 0, 1), {254, 254, 254}},
        {qRgba(0, 0, 0, 254), {1, 1, 1}},
        {qRgba(100, 100, 100, 64), {216, 216, 216}},
        {qRgba(0, 255, 0, 100), {155, 255, 155}},
        // Cut off rather than rounded, or rounded up from 127/255, these come out one less or more.
        {qRgba(60, 200, 127, 100), {205, 233, 179}},
        {qRgba(127, 0, 254, 1), {255, 254, 254}},
        {qRgba(200, 60, 30, 200), {79, 102, 212}},
    };
    ASSERT_EQ(std::vector<std::uint8_t>(std::begin(kTransparencyBackground), std::end(kTransparencyBackground)),
              (std::vector<std::uint8_t>{255, 255, 255}));
    for (const AlphaCase& c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, c.colour);
        const BgrPixels input = Stretched(image);
        EXPECT_EQ(BgrAt(input, 7, 9), c.bgr) << std::hex << c.colour;
    }
}

TEST(StretchedBands, TransparentGifBecomesWhiteWhereClear) {
    const OpenedPicture opened = OpenPicture(DataFile("transparent-3x2.gif").toStdString());
    ASSERT_TRUE(opened.reader) << opened.failure.error;
    StretchedBands bands(*opened.reader);
    const BgrPixels input = ReadAllBands(bands);
    ASSERT_EQ(input.width, 16);
    ASSERT_EQ(input.height, 16);
    // 3 columns spread 6, 5, 5 and 2 rows 8, 8.
    const std::array<std::array<Bgr, 3>, 2> source = {{{kRedBgr, kWhiteBgr, kBlueBgr}, {kBlueBgr, kRedBgr, kWhiteBgr}}};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int column = x < 6 ? 0 : x < 11 ? 1 : 2;
            EXPECT_EQ(BgrAt(input, x, y), source[static_cast<std::size_t>(y / 8)][static_cast<std::size_t>(column)])
                << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace ruvelo
