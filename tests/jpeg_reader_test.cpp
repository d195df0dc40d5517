// JPEG reader tests: every layout against Qt's decode of the same file, cut and damaged files, EXIF orientation.
#include "picture/jpeg_reader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/jpeg_compressor.h"
#include "picture/picture_file.h"
#include "tests/child_limits.h"
#include "tests/reader_fixtures.h"
#include "tests/sanitizers.h"
#include "tests/test_names.h"

namespace ruvelo {
namespace {

using testing::Bgra;
using testing::ReadAllRows;
using testing::RedFOnBlue;
using testing::TemporaryFolder;
using testing::WriteBytes;

enum class Colour { YCbCr, Rgb, Grey, Cmyk, CmykNoAdobe, Ycck };
enum class Scans { Baseline, Progressive, OneComponentEach };

struct Layout {
    const char* name;
    int width;
    int height;
    Colour colour = Colour::YCbCr;
    int lumaH = 2;  // sampling of the first component; the others 1 x 1
    int lumaV = 2;
    Scans scans = Scans::Baseline;
    bool arithmetic = false;
    int restartRows = 0;
};

// A JPEG written by libjpeg (the writer Qt's reader was used on), from the
// picture's blue, green, red; CMYK and YCCK files hold Adobe's inverted CMYK
// with a black channel that varies, so that the K scaling shows.
std::vector<std::uint8_t> EncodeJpeg(const Bgra& picture, const Layout& layout,
                                     const std::vector<std::vector<std::uint8_t>>& app1 = {}) {
    testing::JpegCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    const bool grey = layout.colour == Colour::Grey;
    const bool cmyk = layout.colour == Colour::Cmyk || layout.colour == Colour::CmykNoAdobe ||
                      layout.colour == Colour::Ycck;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (layout.colour == Colour::Rgb) jpeg_set_colorspace(&info, JCS_RGB);
    if (layout.colour == Colour::Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
    if (layout.colour == Colour::CmykNoAdobe) info.write_Adobe_marker = FALSE;
    info.comp_info[0].h_samp_factor = layout.lumaH;
    info.comp_info[0].v_samp_factor = layout.lumaV;
    for (int c = 1; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.arith_code = layout.arithmetic;
    info.restart_in_rows = layout.restartRows;
    std::vector<jpeg_scan_info> oneEach;
    if (layout.scans == Scans::Progressive) jpeg_simple_progression(&info);
    if (layout.scans == Scans::OneComponentEach) {
        for (int c = 0; c < info.num_components; ++c) oneEach.push_back({1, {c, 0, 0, 0}, 0, 63, 0, 0});
        info.scan_info = oneEach.data();
        info.num_scans = int(oneEach.size());
    }
    jpeg_start_compress(&info, TRUE);
    for (const auto& segment : app1) {
        jpeg_write_marker(&info, JPEG_APP0 + 1, segment.data(), unsigned(segment.size()));
    }
    std::vector<JSAMPLE> row(std::size_t(picture.width) * std::size_t(info.input_components));
    Bgra source = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = source.At(x, y);
            JSAMPLE* out = &row[std::size_t(x) * std::size_t(info.input_components)];
            if (grey) {
                out[0] = JSAMPLE((p[0] + 2 * p[2]) / 3);
            } else if (cmyk) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                out[3] = JSAMPLE(255 - (x * 16 + y * 8) % 160);
            } else {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    return compressor.Finish();
}

// What Qt's reader made of the file, converted to RGB32, as blue, green, red, alpha.
Bgra QtDecode(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
    const std::size_t pixels = std::size_t(image.width()) * std::size_t(image.height());
    Bgra picture{image.width(), image.height(), std::vector<std::uint8_t>(pixels * 4)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = image.pixel(x, y);
            std::uint8_t* p = picture.At(x, y);
            p[0] = std::uint8_t(qBlue(rgb));
            p[1] = std::uint8_t(qGreen(rgb));
            p[2] = std::uint8_t(qRed(rgb));
            p[3] = 255;
        }
    }
    return picture;
}

// The reader's verdict on a file: its pixels, or the refusal, and what it warned of.
struct Outcome {
    std::optional<Bgra> picture;
    std::string error;  // from opening or from a row
    std::vector<std::string> warnings;
    PictureHeader header;
};

Outcome ReadJpeg(const std::filesystem::path& path) {
    Outcome outcome;
    ReaderOpenResult opened =
        OpenJpegReader(InputFile(path), [&](const std::string& warning) { outcome.warnings.push_back(warning); });
    if (!opened.Ok()) {
        outcome.error = opened.Error();
        return outcome;
    }
    outcome.header = opened.Value()->Header();
    EXPECT_EQ(opened.Value()->BytesPerPixel(), 3);
    outcome.picture = ReadAllRows(*opened.Value(), &outcome.error);
    return outcome;
}

Outcome ReadJpegBytes(const std::vector<std::uint8_t>& bytes) {
    TemporaryFolder folder;
    WriteBytes(folder.Path() / "picture.jpg", bytes);
    return ReadJpeg(folder.Path() / "picture.jpg");
}

// Where a marker starts, after `from`; the file's size when there is none.
std::size_t FindMarker(const std::vector<std::uint8_t>& file, std::uint8_t marker, std::size_t from = 2) {
    for (std::size_t i = from; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == marker) return i;
    }
    return file.size();
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t size) {
    file.resize(size);
    return file;
}

// Named by its name alone, so the test's name stays the same from run to run.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class JpegLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(JpegLayoutTest, GivesQtsPixelsAndTheStoredHeader) {
    const Layout& layout = GetParam();
    TemporaryFolder folder;
    const auto path = folder.Path() / "picture.jpg";
    WriteBytes(path, EncodeJpeg(RedFOnBlue(layout.width, layout.height), layout));

    const Outcome outcome = ReadJpeg(path);
    ASSERT_TRUE(outcome.picture) << outcome.error;
    const Bgra expected = QtDecode(path);
    ASSERT_EQ(expected.width, layout.width);
    EXPECT_TRUE(*outcome.picture == expected);
    EXPECT_TRUE(outcome.warnings.empty());
    const bool grey = layout.colour == Colour::Grey;
    const bool cmyk = layout.colour == Colour::Cmyk || layout.colour == Colour::CmykNoAdobe ||
                      layout.colour == Colour::Ycck;
    EXPECT_EQ(outcome.header.width, layout.width);
    EXPECT_EQ(outcome.header.height, layout.height);
    EXPECT_EQ(outcome.header.bitsPerPixel, grey ? 8 : cmyk ? 32 : 24);
    EXPECT_EQ(outcome.header.orientation, 1);
    // Qt's decode is the oracle only if it is the picture: red where the F is, blue elsewhere.
    if (!grey && !cmyk && layout.width >= 13) {
        const std::uint8_t* stem = outcome.picture->At(layout.width * 4 / 16, layout.height / 2);
        const std::uint8_t* corner = outcome.picture->At(layout.width - 1, layout.height - 1);
        EXPECT_GT(stem[2], stem[0]);
        EXPECT_GT(corner[0], corner[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegLayoutTest,
    ::testing::Values(Layout{"Baseline420_13x7", 13, 7}, Layout{"Baseline420_16x16", 16, 16},
                      Layout{"Baseline420_1x1", 1, 1}, Layout{"Chroma444", 13, 7, Colour::YCbCr, 1, 1},
                      Layout{"Chroma422", 17, 9, Colour::YCbCr, 2, 1}, Layout{"Chroma440", 13, 19, Colour::YCbCr, 1, 2},
                      Layout{"Chroma411", 37, 7, Colour::YCbCr, 4, 1}, Layout{"Chroma410", 37, 19, Colour::YCbCr, 4, 2},
                      Layout{"Rgb", 13, 7, Colour::Rgb, 1, 1},
                      Layout{"Progressive", 33, 21, Colour::YCbCr, 2, 2, Scans::Progressive},
                      Layout{"ProgressiveArithmetic", 33, 21, Colour::YCbCr, 2, 2, Scans::Progressive, true},
                      Layout{"Arithmetic", 13, 7, Colour::YCbCr, 2, 2, Scans::Baseline, true},
                      Layout{"OneScanPerComponent", 29, 17, Colour::YCbCr, 2, 2, Scans::OneComponentEach},
                      Layout{"RestartEveryRow", 40, 40, Colour::YCbCr, 2, 2, Scans::Baseline, false, 1},
                      Layout{"Grey", 13, 7, Colour::Grey, 1, 1},
                      Layout{"GreyProgressive", 13, 7, Colour::Grey, 1, 1, Scans::Progressive},
                      Layout{"CmykAdobe", 13, 7, Colour::Cmyk, 1, 1},
                      Layout{"CmykNoAdobeMarker", 13, 7, Colour::CmykNoAdobe, 1, 1},
                      Layout{"Ycck", 17, 9, Colour::Ycck, 2, 2}),
    testing::NamedBy(&Layout::name));

TEST(JpegReaderTest, CmykFixtureGivesQtsPixels) {
    const auto path = std::filesystem::path(RUVELO_TEST_DATA) / "cmyk-16x16.jpg";
    const Outcome outcome = ReadJpeg(path);
    ASSERT_TRUE(outcome.picture) << outcome.error;
    EXPECT_EQ(outcome.header.bitsPerPixel, 32);
    EXPECT_TRUE(*outcome.picture == QtDecode(path));
}

// ReduceTo has libjpeg decode at the strongest of 1/8..8/8 still at least
// twice the size asked for (ceil(side x M / 8)), leaving the filter the
// rest; every reduced row reads, and the picture is still the picture.
TEST(JpegReaderTest, ReducesByTheStrongestEighthsStillTwiceTheSize) {
    struct ReduceCase {
        const char* name;
        Layout layout;
        int askWidth;
        int askHeight;
        int width;
        int height;
    };
    const ReduceCase cases[] = {
        {"twice the size at a quarter", Layout{"", 400, 300}, 50, 37, 100, 75},
        {"a pixel more takes 3/8", Layout{"", 400, 300}, 51, 37, 150, 113},
        {"the height decides", Layout{"", 400, 300}, 10, 100, 300, 225},
        {"at most 1/8", Layout{"", 400, 300}, 1, 1, 50, 38},
        {"more than half keeps every pixel", Layout{"", 400, 300}, 201, 150, 400, 300},
        {"nothing to reduce", Layout{"", 400, 300}, 400, 300, 400, 300},
        {"progressive", Layout{"", 333, 250, Colour::YCbCr, 2, 2, Scans::Progressive}, 100, 60, 209, 157},
        {"CMYK", Layout{"", 64, 48, Colour::Cmyk, 1, 1}, 10, 10, 32, 24},
        {"grey", Layout{"", 64, 48, Colour::Grey, 1, 1}, 15, 10, 32, 24},
    };
    for (const ReduceCase& c : cases) {
        TemporaryFolder folder;
        const auto path = folder.Path() / "picture.jpg";
        WriteBytes(path, EncodeJpeg(RedFOnBlue(c.layout.width, c.layout.height), c.layout));
        ReaderOpenResult opened = OpenJpegReader(InputFile(path), {});
        ASSERT_TRUE(opened.Ok()) << c.name << ": " << opened.Error();
        opened.Value()->ReduceTo(c.askWidth, c.askHeight);
        EXPECT_EQ(opened.Value()->Header().width, c.width) << c.name;
        EXPECT_EQ(opened.Value()->Header().height, c.height) << c.name;
        std::string error;
        const std::optional<Bgra> picture = ReadAllRows(*opened.Value(), &error);
        ASSERT_TRUE(picture) << c.name << ": " << error;
        if (c.layout.colour == Colour::YCbCr) {
            const std::uint8_t* stem = picture->At(c.width * 4 / 16, c.height / 2);
            const std::uint8_t* corner = picture->At(c.width - 1, c.height - 1);
            EXPECT_GT(stem[2], stem[0]) << c.name;
            EXPECT_GT(corner[0], corner[2]) << c.name;
        }
    }
}

// A file that ends before its end-of-image marker, wherever: refused, and
// nothing said of the end-of-image libjpeg was shown in its place.
TEST(JpegReaderTest, RefusesEveryCutFileAsCutShort) {
    const std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> baseline = EncodeJpeg(RedFOnBlue(64, 48), Layout{"", 64, 48}, {exif});
    const std::vector<std::uint8_t> progressive =
        EncodeJpeg(RedFOnBlue(64, 48), Layout{"", 64, 48, Colour::YCbCr, 2, 2, Scans::Progressive});
    const std::size_t firstScan = FindMarker(baseline, 0xDA);
    const std::size_t firstProgressiveScan = FindMarker(progressive, 0xDA);
    const std::size_t secondScan = FindMarker(progressive, 0xDA, firstProgressiveScan + 2);
    const std::size_t tableBetween = FindMarker(progressive, 0xC4, firstProgressiveScan + 2);
    ASSERT_LT(tableBetween, secondScan);
    ASSERT_LT(secondScan, progressive.size());
    // A comment, which libjpeg skips rather than reads.
    std::vector<std::uint8_t> commented = baseline;
    std::vector<std::uint8_t> comment = {0xFF, 0xFE, 0x00, 0x42};
    comment.resize(0x44, 'c');
    commented.insert(commented.begin() + 2, comment.begin(), comment.end());
    // The scan's data ends at a marker, so only reading on to the end-of-image finds the cut.
    std::vector<std::uint8_t> commentLast(baseline.begin(), baseline.end() - 2);
    commentLast.insert(commentLast.end(), comment.begin(), comment.end());
    struct Case {
        const char* where;
        std::vector<std::uint8_t> file;
    };
    const std::vector<Case> cases = {
        {"after the start-of-image", Cut(baseline, 2)},
        {"in the EXIF segment", Cut(baseline, FindMarker(baseline, 0xE1) + 10)},
        {"in a comment", Cut(commented, 40)},
        {"in a quantisation table", Cut(baseline, FindMarker(baseline, 0xDB) + 20)},
        {"in the frame header", Cut(baseline, FindMarker(baseline, 0xC0) + 6)},
        {"in a Huffman table", Cut(baseline, FindMarker(baseline, 0xC4) + 10)},
        {"in the scan header", Cut(baseline, firstScan + 5)},
        {"at the start of the entropy-coded data", Cut(baseline, firstScan + 14)},
        {"in the entropy-coded data", Cut(baseline, (firstScan + baseline.size()) / 2)},
        {"without the end-of-image marker", Cut(baseline, baseline.size() - 2)},
        {"in the end-of-image marker", Cut(baseline, baseline.size() - 1)},
        {"after a comment that follows the scan", commentLast},
        {"in the first progressive scan", Cut(progressive, firstProgressiveScan + 16)},
        {"in a table between progressive scans", Cut(progressive, tableBetween + 8)},
        {"between progressive scans", Cut(progressive, secondScan)},
        {"without the progressive end-of-image marker", Cut(progressive, progressive.size() - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const Outcome outcome = ReadJpegBytes(c.file);
        EXPECT_FALSE(outcome.picture);
        EXPECT_EQ(outcome.error, kCutShortMessage);
        EXPECT_TRUE(outcome.warnings.empty()) << outcome.warnings.front();
    }
    EXPECT_TRUE(ReadJpegBytes(baseline).picture);
    EXPECT_TRUE(ReadJpegBytes(commented).picture);
    EXPECT_TRUE(ReadJpegBytes(progressive).picture);
}

TEST(JpegReaderTest, PassesOnLibjpegsCorruptDataWarningAndStillReads) {
    std::vector<std::uint8_t> file = EncodeJpeg(RedFOnBlue(13, 7), Layout{"", 13, 7});
    const std::size_t frame = FindMarker(file, 0xC0);
    file.insert(file.begin() + std::ptrdiff_t(frame), {0x00, 0x11, 0x22});
    // More damage further on: libjpeg reports only its first warning, and so did Qt.
    const std::size_t scan = FindMarker(file, 0xDA);
    file.insert(file.begin() + std::ptrdiff_t(scan), {0x33, 0x44});
    TemporaryFolder folder;
    WriteBytes(folder.Path() / "stray.jpg", file);

    const Outcome outcome = ReadJpeg(folder.Path() / "stray.jpg");
    ASSERT_TRUE(outcome.picture) << outcome.error;
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{"Corrupt JPEG data: 3 extraneous bytes before marker 0xc0"});
    EXPECT_TRUE(*outcome.picture == QtDecode(folder.Path() / "stray.jpg"));
}

// Sets a big-endian 16-bit field of the file.
void Put16(std::vector<std::uint8_t>& file, std::size_t at, unsigned value) {
    file[at] = std::uint8_t(value >> 8);
    file[at + 1] = std::uint8_t(value);
}

TEST(JpegReaderTest, RefusesWhatLibjpegCannotReadWithItsReason) {
    const std::vector<std::uint8_t> baseline = EncodeJpeg(RedFOnBlue(13, 7), Layout{"", 13, 7});
    const std::size_t frame = FindMarker(baseline, 0xC0);  // FF C0, length, precision, height, width
    std::vector<std::uint8_t> twelveBit = baseline;
    twelveBit[frame + 4] = 12;
    std::vector<std::uint8_t> noWidth = baseline;
    Put16(noWidth, frame + 7, 0);
    std::vector<std::uint8_t> notJpeg = baseline;
    notJpeg[1] = 0xD9;

    // Two components: neither grey nor colour.
    testing::JpegCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 2;
    info.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16, 128);
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < 8; ++y) jpeg_write_scanlines(&info, rows, 1);
    const std::vector<std::uint8_t> twoComponents = compressor.Finish();

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"12-bit samples", twelveBit, "Unsupported JPEG data precision 12"},
        {"no width", noWidth, "Empty JPEG image (DNL not supported)"},
        {"no start-of-image", notJpeg, "Not a JPEG file: starts with 0xff 0xd9"},
        {"two components", twoComponents, "JPEG with 2 colour components is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = ReadJpegBytes(c.file);
        EXPECT_FALSE(outcome.picture);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// A frame header may claim sides its data cannot fill. The caller refuses by
// the sides before the first row, so the header is read without allocating
// for them; a file of several scans, which libjpeg holds whole, is refused
// before it does when it is far too small for its sides.
TEST(JpegReaderTest, ReadsTheHeaderOfAHugeFrameAndRefusesAMultiScanFileTooSmallForIt) {
    for (const bool arithmetic : {false, true}) {
        SCOPED_TRACE(arithmetic ? "arithmetic" : "Huffman");
        std::vector<std::uint8_t> file =
            EncodeJpeg(RedFOnBlue(16, 16), Layout{"", 16, 16, Colour::YCbCr, 2, 2, Scans::Progressive, arithmetic});
        const std::size_t frame = FindMarker(file, arithmetic ? 0xCA : 0xC2);
        ASSERT_LT(frame, file.size());
        Put16(file, frame + 5, 2800);
        Put16(file, frame + 7, 65500);
        TemporaryFolder folder;
        WriteBytes(folder.Path() / "huge.jpg", file);
        ReaderOpenResult opened = OpenJpegReader(InputFile(folder.Path() / "huge.jpg"), {});
        ASSERT_TRUE(opened.Ok()) << opened.Error();
        EXPECT_EQ(opened.Value()->Header().width, 65500);
        EXPECT_EQ(opened.Value()->Header().height, 2800);
        std::vector<std::uint8_t> row(65500 * 3);
        EXPECT_FALSE(opened.Value()->ReadRow(row.data()));
        EXPECT_EQ(opened.Value()->Error(),
                  arithmetic ? "JPEG holds too little data for a picture of its size" : kCutShortMessage);
    }
}

// A grey (one component) or YCbCr 4:4:4 JPEG of a flat picture with a scan script of its own.
std::vector<std::uint8_t> EncodeWithScans(int width, int height, int components,
                                          const std::vector<jpeg_scan_info>& scans) {
    testing::JpegCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.scan_info = scans.data();
    info.num_scans = int(scans.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
    for (int x = 0; x < width * components; ++x) row[std::size_t(x)] = JSAMPLE(x * 7 % 256);
    for (int y = 0; y < height; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    return compressor.Finish();
}

// Every coefficient of every component in scans of its own, first its
// upper bits, then its last: each scan adds bits, so the file is valid.
std::vector<jpeg_scan_info> EveryCoefficientAndBitApart(int components) {
    std::vector<jpeg_scan_info> scans;
    jpeg_scan_info dc{components, {0, 1, 2, 0}, 0, 0, 0, 1};
    scans.push_back(dc);
    for (int al : {1, 0}) {
        for (int c = 0; c < components; ++c) {
            for (int k = 1; k < 64; ++k) scans.push_back({1, {c, 0, 0, 0}, k, k, al == 0 ? 1 : 0, al});
        }
        if (al == 1) scans.push_back({components, {0, 1, 2, 0}, 0, 0, 1, 0});
    }
    return scans;
}

// Each scan may cost a pass over every block, however short. A scan that
// codes no bit not coded before is refused when its header is read, and so
// is one beyond 256 scans or beyond 32 passes over the picture's blocks,
// rather than read for minutes.
TEST(JpegReaderTest, RefusesScansThatAddNothingOrAreMoreThanThePictureNeeds) {
    const std::vector<std::uint8_t> progressive =
        EncodeJpeg(RedFOnBlue(16, 16), Layout{"", 16, 16, Colour::YCbCr, 2, 2, Scans::Progressive});
    // The file with its last scan `times` times more.
    const auto lastScanAgain = [](const std::vector<std::uint8_t>& file, int times) {
        std::size_t last = 2;
        for (std::size_t at = FindMarker(file, 0xDA); at < file.size(); at = FindMarker(file, 0xDA, at + 2)) last = at;
        const std::vector<std::uint8_t> scan(file.begin() + std::ptrdiff_t(last), file.end() - 2);
        std::vector<std::uint8_t> longer(file.begin(), file.end() - 2);
        for (int i = 0; i < times; ++i) longer.insert(longer.end(), scan.begin(), scan.end());
        longer.insert(longer.end(), {0xFF, 0xD9});
        return longer;
    };
    // A first scan of the AC coefficients again: libjpeg finds nothing wrong with that.
    const jpeg_scan_info dc{1, {0, 0, 0, 0}, 0, 0, 0, 0};
    const jpeg_scan_info ac{1, {0, 0, 0, 0}, 1, 63, 0, 0};

    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string error;  // empty: read
    } cases[] = {
        {"the last scan 300 times again", lastScanAgain(progressive, 300), "JPEG has a scan that adds nothing (scan 11)"},
        {"the AC coefficients twice", lastScanAgain(EncodeWithScans(16, 16, 1, {dc, ac}), 1),
         "JPEG has a scan that adds nothing (scan 3)"},
        {"every coefficient and bit apart, 128 scans", EncodeWithScans(16, 16, 1, EveryCoefficientAndBitApart(1)), ""},
        {"every coefficient and bit apart, 380 scans", EncodeWithScans(16, 16, 3, EveryCoefficientAndBitApart(3)),
         "JPEG has more than 256 scans"},
        // 2048 x 2048: 128 passes over its blocks, refused at the 33rd.
        {"every coefficient and bit apart, 2048 x 2048",
         EncodeWithScans(2048, 2048, 1, EveryCoefficientAndBitApart(1)),
         "JPEG has more scans than its size needs (they go over its blocks more than 32 times)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = ReadJpegBytes(c.file);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.picture.has_value(), c.error.empty());
    }
}

// A progressive 16 x 16 JPEG of `layout` claiming `width` x `height`, its
// last scan `repeats` times more, with comment markers enough to make the
// file large enough for its blocks.
std::vector<std::uint8_t> LargeMultiScanFile(const Layout& layout, unsigned width, unsigned height, int repeats) {
    std::vector<std::uint8_t> file = EncodeJpeg(RedFOnBlue(16, 16), layout);
    std::size_t last = 2;
    for (std::size_t at = FindMarker(file, 0xDA); at < file.size(); at = FindMarker(file, 0xDA, at + 2)) last = at;
    const std::vector<std::uint8_t> scan(file.begin() + std::ptrdiff_t(last), file.end() - 2);
    file.resize(file.size() - 2);
    for (int i = 0; i < repeats; ++i) file.insert(file.end(), scan.begin(), scan.end());
    file.insert(file.end(), {0xFF, 0xD9});
    const std::size_t frame = FindMarker(file, 0xC2);
    EXPECT_LT(frame, file.size());
    Put16(file, frame + 5, height);
    Put16(file, frame + 7, width);
    std::vector<std::uint8_t> comment = {0xFF, 0xFE, 0xFF, 0xFF};
    comment.resize(2 + 0xFFFF, ' ');
    const std::size_t comments = std::size_t(width) * height / 64 * 4 / 8 / 0xFFFD + 1;
    for (std::size_t i = 0; i < comments; ++i) file.insert(file.begin() + 2, comment.begin(), comment.end());
    return file;
}

// The first row of the file opened as a picture fails with `error`, in a
// child whose memory may grow by 64 MiB: far less than libjpeg's buffer
// for the file's coefficients.
bool RefusedWithinLittleMemory(const std::vector<std::uint8_t>& file, std::optional<PictureSize> fit,
                               const std::string& error) {
    TemporaryFolder folder;
    const auto path = folder.Path() / "large.jpg";
    WriteBytes(path, file);
    const auto check = [&] {
        OpenedPicture opened = OpenPicture(path, {.fit = fit, .warn = {}, .keepColours = false});
        if (!opened.reader) return false;
        std::vector<std::uint8_t> row(std::size_t(opened.reader->Header().width) * 4);
        if (opened.reader->ReadRow(row.data())) return false;
        if (opened.reader->Error() == error) return true;
        std::fprintf(stderr, "refused: %s\n", opened.reader->Error().c_str());
        return false;
    };
    // AddressSanitizer reserves more address space than any cap allows; there only the refusal is checked.
    return RUVELO_ADDRESS_SANITIZER ? testing::HoldsInChild([] {}, check)
                                    : testing::HoldsWithinMoreMemory(64u << 20, check);
}

// A file of several scans is held whole, 128 bytes a block, at most 1280
// MiB: beyond, it is refused with the limit, before the memory is taken,
// also scaled down to fit (libjpeg keeps every coefficient then too).
TEST(JpegReaderTest, RefusesAMultiScanFileWhoseCoefficientsPassTheLimit) {
    const Layout cmyk{"", 16, 16, Colour::Cmyk, 1, 1, Scans::Progressive};
    EXPECT_TRUE(RefusedWithinLittleMemory(
        LargeMultiScanFile(cmyk, 65500, 2800, 0), std::nullopt,
        "JPEG of several scans needs 1400 MiB to hold its coefficients, more than the limit of 1280 MiB"))
        << "CMYK of 65500 x 2800";
    const Layout ycbcr{"", 16, 16, Colour::YCbCr, 2, 2, Scans::Progressive};
    EXPECT_TRUE(RefusedWithinLittleMemory(
        LargeMultiScanFile(ycbcr, 30000, 30000, 0), PictureSize{640, 480},
        "JPEG of several scans needs 2575 MiB to hold its coefficients, more than the limit of 1280 MiB"))
        << "YCbCr 4:2:0 of 30000 x 30000 scaled to fit";
}

// The scans' headers are read ahead and judged before libjpeg decodes the
// first (and takes 550 MiB for the coefficients of 65500 x 2800).
TEST(JpegReaderTest, RefusesScansBeforeTakingTheMemoryForTheirCoefficients) {
    const Layout ycbcr{"", 16, 16, Colour::YCbCr, 2, 2, Scans::Progressive};
    EXPECT_TRUE(RefusedWithinLittleMemory(LargeMultiScanFile(ycbcr, 65500, 2800, 300), std::nullopt,
                                          "JPEG has a scan that adds nothing (scan 11)"));
}

// An EXIF APP1 payload: the TIFF header in the byte order given, then IFD0
// with `entries` (tag, type, count, value) and the offset of the next IFD.
struct ExifEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint16_t value;
};

std::vector<std::uint8_t> Exif(bool little, const std::vector<ExifEntry>& entries, std::uint32_t nextIfd = 0,
                               std::uint32_t firstIfd = 8) {
    std::vector<std::uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = little ? 8 * i : 8 * (size - 1 - i);
            bytes.push_back(std::uint8_t(value >> shift));
        }
    };
    put(little ? 0x4949 : 0x4D4D, 2);
    put(0x2A, 2);
    put(firstIfd, 4);
    while (bytes.size() < 6 + firstIfd) bytes.push_back(0);
    put(std::uint32_t(entries.size()), 2);
    for (const ExifEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.type, 2);
        put(entry.count, 4);
        put(entry.value, 2);
        put(0, 2);
    }
    put(nextIfd, 4);
    return bytes;
}

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Qt agrees on most layouts; where it does not, the picture viewers' and
// browsers' rule stands: only IFD0 counts, and the first APP1 that is EXIF.
TEST(JpegReaderTest, ReadsTheExifOrientationOfIfd0InTheFirstExifSegment) {
    constexpr std::uint16_t kOrientation = 0x0112;
    constexpr std::uint16_t kShort = 3;
    const ExifEntry other{0x010F, 2, 4, 0};  // the camera's maker, before the orientation
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> app1;
        int orientation;
        bool qtAgrees = true;
    };
    std::vector<Case> cases;
    for (std::uint16_t value = 1; value <= 8; ++value) {
        cases.push_back({"big-endian", {Exif(false, {other, {kOrientation, kShort, 1, value}})}, value});
        cases.push_back({"little-endian", {Exif(true, {{kOrientation, kShort, 1, value}})}, value});
    }
    // The same field in IFD1 (the thumbnail's), reached through IFD0's next-IFD offset.
    std::vector<std::uint8_t> secondIfd = Exif(true, {other}, 26);
    const std::vector<std::uint8_t> ifd1 = {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    secondIfd.insert(secondIfd.end(), ifd1.begin(), ifd1.end());
    // IFD0 beyond the first APP1 segment, in the next one: Qt joins the segments; the EXIF segment is one.
    const std::vector<std::uint8_t> joined = Exif(false, {}, 0, 8);
    std::vector<std::uint8_t> head(joined.begin(), joined.end() - 6);  // without IFD0
    std::vector<std::uint8_t> tail = Exif(false, {{kOrientation, kShort, 1, 3}});
    tail.erase(tail.begin(), tail.begin() + 14);  // IFD0 alone
    // IFD0 without the field, its next-IFD offset back to an earlier IFD that has it.
    std::vector<std::uint8_t> backwards = Exif(false, {{kOrientation, kShort, 1, 6}});
    backwards[13] = 26;
    const std::vector<std::uint8_t> laterIfd0 = {0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 8};
    backwards.insert(backwards.end(), laterIfd0.begin(), laterIfd0.end());
    std::vector<std::uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', 0};
    cases.insert(cases.end(), {
        {"an IFD offset backwards", {backwards}, 1},
        {"only in IFD1", {secondIfd}, 1, false},
        {"IFD0 in the second APP1 segment", {head, tail}, 1, false},
        {"no EXIF", {}, 1},
        {"zero", {Exif(false, {{kOrientation, kShort, 1, 0}})}, 1},
        {"nine", {Exif(false, {{kOrientation, kShort, 1, 9}})}, 1},
        {"a LONG 6", {Exif(true, {{kOrientation, 4, 1, 6}})}, 1},
        {"two values", {Exif(false, {{kOrientation, kShort, 2, 6}})}, 1},
        {"the first of two decides", {Exif(false, {{kOrientation, kShort, 1, 9}, {kOrientation, kShort, 1, 6}})}, 1},
        {"unknown byte order", {WithByte(Exif(false, {{kOrientation, kShort, 1, 6}}), 6, 'X')}, 1},
        {"not EXIF", {WithByte(Exif(false, {{kOrientation, kShort, 1, 6}}), 0, 'e')}, 1},
        {"IFD0 before the header's end", {Exif(false, {{kOrientation, kShort, 1, 6}}, 0, 4)}, 1},
        {"IFD0 past the end", {Exif(false, {}, 0, 4000)}, 1},
        {"IFD0 cut in an entry", {Cut(Exif(false, {other, {kOrientation, kShort, 1, 6}}), 20)}, 1},
        {"an XMP segment first", {xmp, Exif(false, {{kOrientation, kShort, 1, 6}})}, 6, false},
        {"the first EXIF segment decides", {Exif(true, {{kOrientation, kShort, 1, 8}}), Exif(false, {{kOrientation, kShort, 1, 6}})}, 8},
    });
    // Qt's transformation for each EXIF orientation, 1..8.
    constexpr QImageIOHandler::Transformation kQtTransformation[] = {
        QImageIOHandler::TransformationNone,         QImageIOHandler::TransformationMirror,
        QImageIOHandler::TransformationRotate180,    QImageIOHandler::TransformationFlip,
        QImageIOHandler::TransformationFlipAndRotate90, QImageIOHandler::TransformationRotate90,
        QImageIOHandler::TransformationMirrorAndRotate90, QImageIOHandler::TransformationRotate270};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.orientation));
        TemporaryFolder folder;
        const auto path = folder.Path() / "picture.jpg";
        WriteBytes(path, EncodeJpeg(RedFOnBlue(13, 7), Layout{"", 13, 7}, c.app1));
        const Outcome outcome = ReadJpeg(path);
        EXPECT_TRUE(outcome.picture) << outcome.error;
        EXPECT_EQ(outcome.header.orientation, c.orientation);
        EXPECT_EQ(outcome.header.width, 13);  // as stored: the caller turns it
        QImageReader qt(QString::fromStdString(path.string()));
        EXPECT_EQ(qt.transformation() == kQtTransformation[c.orientation - 1], c.qtAgrees);
    }
}

}  // namespace
}  // namespace ruvelo
