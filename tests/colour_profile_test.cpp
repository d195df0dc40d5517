// Colour profile tests: Adobe RGB, Display P3 and grey pictures with their profiles, sRGB ones, broken ones.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QColorSpace>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/icc_profile_check.h"
#include "picture/picture_file.h"
#include "picture/profile_converting_reader.h"
#include "tests/child_limits.h"
#include "tests/jpeg_compressor.h"
#include "tests/reader_fixtures.h"
#include "tests/sanitizers.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::Bgra;
using testing::ReadAllRows;
using testing::TemporaryFolder;
using testing::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// --- Profiles, made with Little CMS -------------------------------------------

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFreer {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

Bytes Saved(const Profile& profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile.get(), nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile.get(), bytes.data(), &size);
    return bytes;
}

Profile Opened(const Bytes& bytes) {
    return Profile(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

Profile RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    return Profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
}

Curve SrgbCurve() {
    const double parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

// A curve stored as a table of `points` values, as many cameras write theirs.
Curve Tabulated(const Curve& curve, int points) {
    std::vector<cmsUInt16Number> table;
    for (int i = 0; i < points; ++i) {
        table.push_back(cmsEvalToneCurve16(curve.get(), cmsUInt16Number(i * 65535 / (points - 1))));
    }
    return Curve(cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(points), table.data()));
}

constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

// Adobe RGB (1998), its curves as tables of 30000 points and more (of
// different lengths, so that each is stored): at 180 KB the profile takes
// three JPEG APP2 chunks.
Bytes AdobeRgb() {
    const Curve gamma(cmsBuildGamma(nullptr, 563.0 / 256));
    const Curve tables[3] = {Tabulated(gamma, 30000), Tabulated(gamma, 30001), Tabulated(gamma, 30002)};
    cmsToneCurve* curves[3] = {tables[0].get(), tables[1].get(), tables[2].get()};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    return Saved(Profile(cmsCreateRGBProfile(&kD65, &primaries, curves)));
}

Bytes DisplayP3() {
    return Saved(RgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, SrgbCurve().get()));
}

// sRGB's primaries with a plain 2.2 gamma: close to sRGB but for the shadows.
Bytes SrgbGamma22() {
    const Curve gamma(cmsBuildGamma(nullptr, 2.2));
    return Saved(RgbProfile(kSrgbPrimaries, gamma.get()));
}

Bytes Grey22() {
    const Curve gamma(cmsBuildGamma(nullptr, 2.2));
    return Saved(Profile(cmsCreateGrayProfile(cmsD50_xyY(), gamma.get())));
}

// The profile with its header field at `offset` (a four-letter signature) replaced.
Bytes WithSignature(Bytes profile, std::size_t offset, const char* signature) {
    std::memcpy(profile.data() + offset, signature, 4);
    return profile;
}

// The profile with the directory entry of the tag `signature` pointing far beyond its end.
Bytes WithTagBeyond(Bytes profile, const char* signature) {
    const std::size_t tags = std::size_t(profile[128]) << 24 | std::size_t(profile[129]) << 16 |
                             std::size_t(profile[130]) << 8 | profile[131];
    for (std::size_t i = 0; i < tags; ++i) {
        const std::size_t entry = 132 + 12 * i;
        if (std::memcmp(profile.data() + entry, signature, 4) != 0) continue;
        std::fill_n(profile.begin() + std::ptrdiff_t(entry + 4), 4, 0xF0);
    }
    return profile;
}

// --- Pictures -----------------------------------------------------------------

// Primaries, black and white first, then every mix of red and green over
// a blue that changes otherwise, and so over much of the cube, shadows included.
Bgra Colourful(int width, int height, bool withAlpha) {
    Bgra picture{width, height, Bytes(std::size_t(width) * std::size_t(height) * 4)};
    const std::uint8_t firsts[][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}, {255, 255, 255}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.At(x, y);
            const int i = y * width + x;
            if (i < 5) {
                std::copy_n(firsts[i], 3, p);
            } else {
                p[0] = std::uint8_t((x * 7 + y * 13) % 256);
                p[1] = std::uint8_t(y * 255 / (height - 1));
                p[2] = std::uint8_t(x * 255 / (width - 1));
            }
            p[3] = withAlpha ? std::uint8_t(i * 5 % 256) : 255;
        }
    }
    return picture;
}

Bgra GreyRamp(int width, int height, bool withAlpha) {
    Bgra picture{width, height, Bytes(std::size_t(width) * std::size_t(height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto level = std::uint8_t((y * width + x) * 255 / (width * height - 1));
            std::uint8_t* p = picture.At(x, y);
            p[0] = p[1] = p[2] = level;
            p[3] = withAlpha ? std::uint8_t((x * 16 + y * 3) % 256) : 255;
        }
    }
    return picture;
}

// The picture's colours moved from the profile `from` to `to` in double
// precision and rounded, alpha kept: an empty profile is sRGB.
Bgra Converted(const Bgra& picture, const Bytes& from, const Bytes& to, bool grey) {
    const Profile srgb(cmsCreate_sRGBProfile());
    const Profile fromProfile = from.empty() ? nullptr : Opened(from);
    const Profile toProfile = to.empty() ? nullptr : Opened(to);
    const bool greyIn = grey && !from.empty();
    const bool greyOut = grey && !to.empty();
    cmsHTRANSFORM transform = cmsCreateTransform(fromProfile ? fromProfile.get() : srgb.get(),
                                                 greyIn ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                                 toProfile ? toProfile.get() : srgb.get(),
                                                 greyOut ? TYPE_GRAY_DBL : TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(transform, nullptr);
    Bgra out = picture;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            const double in[3] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
            double result[3] = {};
            cmsDoTransform(transform, in, result, 1);
            if (greyOut) result[1] = result[2] = result[0];
            std::uint8_t* o = out.At(x, y);
            for (int c = 0; c < 3; ++c) o[2 - c] = std::uint8_t(std::clamp(result[c] * 255 + 0.5, 0.0, 255.0));
        }
    }
    cmsDeleteTransform(transform);
    return out;
}

// How far apart two pictures of the same sides are, at most, in any of blue, green, red and alpha.
int LargestDifference(const Bgra& a, const Bgra& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    return largest;
}

// --- Files ----------------------------------------------------------------------

// APP2 markers holding `profile` in chunks of at most `chunkBytes`, numbered from 1.
std::vector<Bytes> IccMarkers(const Bytes& profile, std::size_t chunkBytes = 65519) {
    const std::size_t count = (profile.size() + chunkBytes - 1) / chunkBytes;
    std::vector<Bytes> markers;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes marker(std::begin("ICC_PROFILE"), std::end("ICC_PROFILE"));  // with its zero byte
        marker.push_back(std::uint8_t(i + 1));
        marker.push_back(std::uint8_t(count));
        const std::size_t start = i * chunkBytes;
        marker.insert(marker.end(), profile.begin() + std::ptrdiff_t(start),
                      profile.begin() + std::ptrdiff_t(std::min(profile.size(), start + chunkBytes)));
        markers.push_back(std::move(marker));
    }
    return markers;
}

enum class Kind { Rgb, Grey, Cmyk };

Bytes Jpeg(const Bgra& picture, Kind kind, const std::vector<Bytes>& app2) {
    testing::JpegCompressor compressor;
    jpeg_compress_struct& info = compressor.info;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = kind == Kind::Grey ? 1 : kind == Kind::Cmyk ? 4 : 3;
    info.in_color_space = kind == Kind::Grey ? JCS_GRAYSCALE : kind == Kind::Cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (const Bytes& marker : app2) jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(), unsigned(marker.size()));
    std::vector<JSAMPLE> row(std::size_t(picture.width) * std::size_t(info.input_components));
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            JSAMPLE* out = &row[std::size_t(x) * std::size_t(info.input_components)];
            if (kind == Kind::Grey) {
                out[0] = p[0];
            } else {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
                if (kind == Kind::Cmyk) out[3] = 200;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    return compressor.Finish();
}

void AppendPng(png_structp png, png_bytep data, std::size_t length) {
    auto& out = *static_cast<Bytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}

// Grey pictures are stored from their blue; alpha only when `withAlpha`.
Bytes Png(const Bgra& picture, Kind kind, bool withAlpha, const Bytes& profile) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes file;
    png_set_write_fn(png, &file, AppendPng, nullptr);
    const bool grey = kind == Kind::Grey;
    const int type = grey ? (withAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                          : (withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!profile.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, profile.data(), png_uint_32(profile.size()));
    }
    png_write_info(png, info);
    Bytes row;
    for (int y = 0; y < picture.height; ++y) {
        row.clear();
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.At(x, y);
            if (grey) {
                row.push_back(p[0]);
            } else {
                row.insert(row.end(), {p[2], p[1], p[0]});
            }
            if (withAlpha) row.push_back(p[3]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

void PutLittle(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// A 24-bit BMP with a V5 header that embeds `profile` after the pixels,
// or says it does at `profileAt` (from the header's start) when that is given.
Bytes BmpV5(const Bgra& picture, const Bytes& profile, std::uint32_t profileAt = 0) {
    constexpr std::size_t kHeaders = 14 + 124;
    const std::size_t rowBytes = (3 * std::size_t(picture.width) + 3) & ~std::size_t{3};
    const std::size_t pixelBytes = rowBytes * std::size_t(picture.height);
    Bytes file(kHeaders + pixelBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutLittle(file, 10, kHeaders);
    PutLittle(file, 14, 124);
    PutLittle(file, 18, std::uint32_t(picture.width));
    PutLittle(file, 22, std::uint32_t(picture.height));
    PutLittle(file, 26, 1 | 24 << 16);     // planes, bits
    PutLittle(file, 14 + 56, 0x4D424544);  // "MBED"
    PutLittle(file, 14 + 112, profileAt != 0 ? profileAt : std::uint32_t(124 + pixelBytes));
    PutLittle(file, 14 + 116, std::uint32_t(profile.size()));
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = kHeaders + rowBytes * std::size_t(picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            std::copy_n(picture.At(x, y), 3, file.begin() + std::ptrdiff_t(row + 3 * std::size_t(x)));
        }
    }
    if (profileAt == 0) file.insert(file.end(), profile.begin(), profile.end());
    PutLittle(file, 2, std::uint32_t(file.size()));
    return file;
}

// --- Reading --------------------------------------------------------------------

struct Read {
    std::optional<Bgra> pixels;
    std::vector<std::string> warnings;
    std::string error;
};

Read ReadPicture(const fs::path& path, bool keepColours, int threads = 0) {
    Read read;
    PictureOpenOptions options;
    options.warn = [&](const std::string& warning) { read.warnings.push_back(warning); };
    options.keepColours = keepColours;
    options.threads = threads;
    OpenedPicture opened = OpenPicture(path, options);
    if (!opened.reader) {
        read.error = opened.failure.error;
        return read;
    }
    read.pixels = ReadAllRows(*opened.reader, &read.error);
    return read;
}

class ColourProfiles : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder_.Path() / name;
        WriteBytes(path, bytes);
        return path;
    }

    TemporaryFolder folder_;
};

// --- Conversion -----------------------------------------------------------------

enum class Container { Jpeg, Png, PngWithAlpha, Bmp };

struct ConversionCase {
    const char* name;
    Container container;
    Bytes (*profile)();
    bool grey = false;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ProfileConversion : public ColourProfiles, public ::testing::WithParamInterface<ConversionCase> {};

// The pixels are held against the stored ones, as decoded, converted here
// in double precision: Little CMS's 8-bit transform is within a level of
// that. Not against the sRGB original: 8 bits of Adobe RGB or Display P3
// cannot hold every sRGB colour to a level (saturated ones with a channel
// near 0 come back up to 9 levels off, sRGB's steep shadows amplifying the
// wider space's steps), and a JPEG's own loss is larger still.
TEST_P(ProfileConversion, GivesTheSrgbColours) {
    const ConversionCase& c = GetParam();
    const bool alpha = c.container == Container::PngWithAlpha;
    const Bgra original = c.grey ? GreyRamp(16, 16, alpha) : Colourful(32, 24, alpha);
    const Bytes profile = c.profile();
    const Bgra stored = Converted(original, {}, profile, c.grey);
    const Kind kind = c.grey ? Kind::Grey : Kind::Rgb;
    fs::path path;
    switch (c.container) {
    case Container::Jpeg: path = Write("p.jpg", Jpeg(stored, kind, IccMarkers(profile))); break;
    case Container::Png:
    case Container::PngWithAlpha: path = Write("p.png", Png(stored, kind, alpha, profile)); break;
    case Container::Bmp: path = Write("p.bmp", BmpV5(stored, profile)); break;
    }
    const Read converted = ReadPicture(path, false);
    ASSERT_TRUE(converted.pixels) << converted.error;
    EXPECT_EQ(converted.warnings, std::vector<std::string>{});
    const Read kept = ReadPicture(path, true);
    ASSERT_TRUE(kept.pixels) << kept.error;
    const Bgra expected = Converted(*kept.pixels, profile, {}, c.grey);
    EXPECT_LE(LargestDifference(*converted.pixels, expected), 1);
    // Without the profile, the colours are off: the fixture shows the conversion.
    EXPECT_GE(LargestDifference(*kept.pixels, expected), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ProfileConversion,
    ::testing::Values(ConversionCase{"AdobeRgbJpeg", Container::Jpeg, AdobeRgb},
                      ConversionCase{"DisplayP3Jpeg", Container::Jpeg, DisplayP3},
                      ConversionCase{"AdobeRgbPng", Container::Png, AdobeRgb},
                      ConversionCase{"DisplayP3Png", Container::Png, DisplayP3},
                      ConversionCase{"DisplayP3PngWithAlpha", Container::PngWithAlpha, DisplayP3},
                      ConversionCase{"AdobeRgbBmp", Container::Bmp, AdobeRgb},
                      ConversionCase{"SrgbGamma22Png", Container::Png, SrgbGamma22},
                      ConversionCase{"GreyJpeg", Container::Jpeg, Grey22, true},
                      ConversionCase{"GreyPngWithAlpha", Container::PngWithAlpha, Grey22, true}),
    [](const ::testing::TestParamInfo<ConversionCase>& row) { return std::string(row.param.name); });

// A picture of several bands of rows, each converted on other threads while
// the next is read, or on one thread: every row converted, none handed out
// before its conversion ends, the same pixels either way.
TEST_F(ColourProfiles, PicturesOfManyBandsConvertEveryRowOnAnyNumberOfThreads) {
    for (const bool alpha : {false, true}) {
        const Bgra stored = Converted(Colourful(640, 1500, alpha), {}, AdobeRgb(), false);
        const fs::path path = Write(alpha ? "tall.png" : "tall.bmp",
                                    alpha ? Png(stored, Kind::Rgb, true, AdobeRgb()) : BmpV5(stored, AdobeRgb()));
        const Read kept = ReadPicture(path, true);
        ASSERT_TRUE(kept.pixels) << kept.error;
        const Bgra expected = Converted(*kept.pixels, AdobeRgb(), {}, false);
        const Read one = ReadPicture(path, false, 1);
        ASSERT_TRUE(one.pixels) << one.error;
        EXPECT_LE(LargestDifference(*one.pixels, expected), 1) << path;
        for (const int threads : {2, 0}) {
            const Read many = ReadPicture(path, false, threads);
            ASSERT_TRUE(many.pixels) << many.error;
            EXPECT_TRUE(many.pixels->pixels == one.pixels->pixels) << path << ", " << threads << " threads";
        }
    }
}

// --- Every colour -------------------------------------------------------------------

// All 2^24 colours, a row of 4096 for each 16 levels of red and all of
// green and blue, and with alpha a different alpha for each.
class EveryColour final : public PictureReader {
public:
    EveryColour(Bytes profile, bool alpha) {
        header_.width = 4096;
        header_.height = 4096;
        header_.bitsPerPixel = alpha ? 32 : 24;
        bytesPerPixel_ = alpha ? 4 : 3;
        iccProfile_ = std::move(profile);
    }

    static void Row(int y, int bytesPerPixel, std::uint8_t* pixels) {
        for (int x = 0; x < 4096; ++x, pixels += bytesPerPixel) {
            const int colour = y * 4096 + x;
            pixels[0] = std::uint8_t(colour);
            pixels[1] = std::uint8_t(colour >> 8);
            pixels[2] = std::uint8_t(colour >> 16);
            if (bytesPerPixel == 4) pixels[3] = std::uint8_t(colour * 7 + y);
        }
    }

    bool ReadRow(std::uint8_t* pixels) override {
        Row(nextRow_++, bytesPerPixel_, pixels);
        return true;
    }

private:
    int nextRow_ = 0;
};

struct EveryColourCase {
    const char* name;
    Bytes (*profile)();
    bool alpha = false;
};
void PrintTo(const EveryColourCase& c, std::ostream* out) { *out << c.name; }

Bytes FileOrEmpty(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return {};
    Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(std::uint8_t(c));
    std::fclose(file);
    return bytes;
}
// colord's, as cameras and editors embed them (Debian package colord-data).
Bytes ColordAdobeRgb() { return FileOrEmpty("/usr/share/color/icc/colord/AdobeRGB1998.icc"); }
Bytes ColordProPhoto() { return FileOrEmpty("/usr/share/color/icc/colord/ProPhotoRGB.icc"); }

class EveryColourConversion : public ::testing::TestWithParam<EveryColourCase> {};

// The conversion runs its own tables for matrix-shaper profiles; every
// colour must come out as Little CMS's own 8-bit transform gives it.
TEST_P(EveryColourConversion, GivesLittleCmsOwnBytes) {
    const EveryColourCase& c = GetParam();
    const Bytes profile = c.profile();
    ASSERT_FALSE(profile.empty()) << "install colord-data";
    const int bytes = c.alpha ? 4 : 3;
    auto stored = std::make_unique<EveryColour>(profile, c.alpha);
    const PictureReader* unconverted = stored.get();
    std::unique_ptr<PictureReader> converted = ConvertedToSrgb(std::move(stored), {});
    ASSERT_NE(converted.get(), unconverted) << "the profile converts no colour";
    const Profile from = Opened(profile);
    const Profile srgb(cmsCreate_sRGBProfile());
    const cmsUInt32Number format = c.alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    cmsHTRANSFORM transform = cmsCreateTransform(from.get(), format, srgb.get(), format, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_NOCACHE | (c.alpha ? cmsFLAGS_COPY_ALPHA : 0));
    ASSERT_NE(transform, nullptr);
    Bytes original(4096 * std::size_t(bytes));
    Bytes expected(original.size());
    Bytes row(original.size());
    int rowsDiffering = 0;
    for (int y = 0; y < 4096; ++y) {
        EveryColour::Row(y, bytes, original.data());
        cmsDoTransform(transform, original.data(), expected.data(), 4096);
        ASSERT_TRUE(converted->ReadRow(row.data())) << converted->Error();
        if (row != expected && rowsDiffering++ < 3) ADD_FAILURE() << "row " << y << " differs";
    }
    cmsDeleteTransform(transform);
    EXPECT_EQ(rowsDiffering, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EveryColourConversion,
    ::testing::Values(EveryColourCase{"AdobeRgbTables", AdobeRgb}, EveryColourCase{"DisplayP3", DisplayP3},
                      EveryColourCase{"SrgbGamma22", SrgbGamma22}, EveryColourCase{"ColordAdobeRgb", ColordAdobeRgb},
                      EveryColourCase{"ColordProPhoto", ColordProPhoto},
                      EveryColourCase{"DisplayP3WithAlpha", DisplayP3, true}),
    [](const ::testing::TestParamInfo<EveryColourCase>& row) { return std::string(row.param.name); });

// --- Pictures left as they are ----------------------------------------------------

Bytes NoProfile() { return {}; }
Bytes BuiltInSrgb() { return Saved(Profile(cmsCreate_sRGBProfile())); }
Bytes TabulatedSrgb() { return Saved(RgbProfile(kSrgbPrimaries, Tabulated(SrgbCurve(), 1024).get())); }
// Green 0.0001 off: converted, 1 in 30 colours would change by a level. The
// sRGB profiles of colord and icc-profiles-free move colours as much.
Bytes RoundedSrgb() {
    return Saved(RgbProfile({{0.64, 0.33, 1}, {0.3001, 0.60, 1}, {0.15, 0.06, 1}}, SrgbCurve().get()));
}
Bytes QtsSrgb() {
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    return Bytes(icc.begin(), icc.end());
}

// sRGB profiles as they come: Little CMS's own, one with a table for its
// curve, one with rounded colorants, Qt's. Their pixels are the stored
// ones, byte for byte.
TEST_F(ColourProfiles, SrgbAndUntaggedPicturesKeepTheirPixels) {
    const Bgra picture = Colourful(32, 24, false);
    const struct {
        const char* name;
        Bytes (*profile)();
    } profiles[] = {{"none", NoProfile}, {"Little CMS", BuiltInSrgb}, {"tabulated", TabulatedSrgb},
                    {"rounded", RoundedSrgb}, {"Qt", QtsSrgb}};
    for (const auto& [name, make] : profiles) {
        const Bytes profile = make();
        for (const fs::path& path : {Write("s.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(profile))),
                                     Write("s.png", Png(picture, Kind::Rgb, false, profile))}) {
            SCOPED_TRACE(std::string(name) + " " + path.extension().string());
            const Read converted = ReadPicture(path, false);
            const Read kept = ReadPicture(path, true);
            ASSERT_TRUE(converted.pixels && kept.pixels) << converted.error << kept.error;
            EXPECT_EQ(*converted.pixels, *kept.pixels);
            EXPECT_EQ(converted.warnings, std::vector<std::string>{});
        }
    }
}

// --- Profiles left out ------------------------------------------------------------

struct LeftOut {
    const char* name;
    fs::path path;
    std::string warning;  // the one warning, in full or (for Little CMS's words) its start
};

// Each profile below is left out with one warning, and the picture reads as if it had none.
TEST_F(ColourProfiles, UnusableProfilesWarnAndLeaveThePixelsAsStored) {
    const Bgra picture = Colourful(32, 24, false);
    const Bytes adobe = AdobeRgb();
    Bytes garbage(300);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = std::uint8_t(i * 151 + 7);
    const Bytes firstHalf(adobe.begin(), adobe.begin() + std::ptrdiff_t(adobe.size() / 2));
    const Bytes tagBeyond = WithTagBeyond(adobe, "rXYZ");
    std::vector<Bytes> missingChunk = IccMarkers(adobe);
    ASSERT_EQ(missingChunk.size(), 3u);
    missingChunk.erase(missingChunk.begin() + 1);
    std::vector<Bytes> chunkTwice = IccMarkers(adobe);
    chunkTwice[1] = chunkTwice[0];

    const std::string damaged = "colour profile is damaged";
    const std::string badMarker = "Corrupt JPEG data: bad ICC marker";
    const std::vector<LeftOut> cases = {
        {"garbage", Write("garbage.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(garbage))), damaged},
        {"cut in half", Write("half.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(firstHalf))), damaged},
        {"tag beyond the profile", Write("beyond.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(tagBeyond))), damaged},
        {"chunk missing", Write("missing.jpg", Jpeg(picture, Kind::Rgb, missingChunk)), badMarker},
        {"chunk twice", Write("twice.jpg", Jpeg(picture, Kind::Rgb, chunkTwice)), badMarker},
        {"grey profile on colour", Write("grey.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(Grey22()))),
         "colour profile is for grey colours, not the picture's RGB; the colours are taken as sRGB"},
        {"colour profile on grey", Write("rgb.jpg", Jpeg(GreyRamp(16, 16, false), Kind::Grey, IccMarkers(adobe))),
         "colour profile is for RGB colours, not the picture's grey; the colours are taken as sRGB"},
        {"CMYK", Write("cmyk.jpg", Jpeg(picture, Kind::Cmyk, IccMarkers(WithSignature(adobe, 16, "CMYK")))),
         "colour profile of a CMYK picture is not used; the colours are taken as sRGB"},
        {"device link", Write("link.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(WithSignature(adobe, 12, "link")))),
         "colour profile describes no device's colours; the colours are taken as sRGB"},
        {"BMP profile beyond the file", Write("beyond.bmp", BmpV5(picture, adobe, 0x7FFFFFF0)),
         "BMP colour profile lies beyond the end of the file; it is left out"},
    };
    for (const LeftOut& c : cases) {
        SCOPED_TRACE(c.name);
        const Read converted = ReadPicture(c.path, false);
        const Read kept = ReadPicture(c.path, true);
        ASSERT_TRUE(converted.pixels && kept.pixels) << converted.error << kept.error;
        EXPECT_EQ(*converted.pixels, *kept.pixels);
        ASSERT_EQ(converted.warnings.size(), 1u) << ::testing::PrintToString(converted.warnings);
        EXPECT_TRUE(converted.warnings[0].starts_with(c.warning)) << converted.warnings[0];
    }
}

// A PNG chunk of `type` and `data` with its length and checksum.
Bytes Chunk(const char* type, const Bytes& data) {
    Bytes chunk(8);
    const auto length = std::uint32_t(data.size());
    for (int i = 0; i < 4; ++i) chunk[std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
    std::memcpy(chunk.data() + 4, type, 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const auto crc = std::uint32_t(crc32(crc32(0, chunk.data() + 4, 4), data.data(), uInt(data.size())));
    for (int i = 0; i < 4; ++i) chunk.push_back(std::uint8_t(crc >> (24 - 8 * i)));
    return chunk;
}

// An iCCP chunk of some 100 bytes whose profile claims 100 MB: libpng would
// take the memory before inflating into it; the reader holds it to what
// the chunk can inflate to, and the profile is left out.
TEST_F(ColourProfiles, APngProfileClaimingFarMoreThanItsChunkIsRefused) {
    const Bgra picture = Colourful(32, 24, false);
    const Bytes adobe = AdobeRgb();
    Bytes header(adobe.begin(), adobe.begin() + 132);
    const std::uint32_t claimed = 100'000'000;
    for (int i = 0; i < 4; ++i) header[std::size_t(i)] = std::uint8_t(claimed >> (24 - 8 * i));
    header.resize(10'000, 0);  // libpng looks at the claim only when more than the header follows
    uLongf packedBytes = compressBound(uLong(header.size()));
    Bytes packed(packedBytes);
    ASSERT_EQ(compress(packed.data(), &packedBytes, header.data(), uLong(header.size())), Z_OK);
    packed.resize(packedBytes);
    Bytes data = {'i', 'c', 'c', 0, 0};
    data.insert(data.end(), packed.begin(), packed.end());
    Bytes png = Png(picture, Kind::Rgb, false, {});
    const Bytes chunk = Chunk("iCCP", data);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    const fs::path path = Write("claim.png", png);

    const Read converted = ReadPicture(path, false);
    const Read kept = ReadPicture(path, true);
    ASSERT_TRUE(converted.pixels && kept.pixels) << converted.error << kept.error;
    EXPECT_EQ(*converted.pixels, *kept.pixels);
    ASSERT_EQ(converted.warnings.size(), 1u) << ::testing::PrintToString(converted.warnings);
    EXPECT_NE(converted.warnings[0].find("exceeds application limits"), std::string::npos) << converted.warnings[0];
}

// A big-endian 32-bit field.
void PutBig(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (24 - 8 * i)));
}

// A display profile of 200 bytes whose one tag, a 16-bit table from RGB,
// claims a grid of 255 x 255 x 255 points of 8 outputs: 265 MB, of which
// it holds none.
Bytes ProfileClaimingAHugeTable() {
    Bytes tag = {'m', 'f', 't', '2', 0, 0, 0, 0, 3, 8, 255, 0};
    for (int i = 0; i < 9; ++i) PutBig(tag, i % 4 == 0 ? 0x10000 : 0);  // the identity matrix
    tag.insert(tag.end(), {0, 2, 0, 2});                                 // 2 entries in each curve
    for (int i = 0; i < 3; ++i) tag.insert(tag.end(), {0, 0, 0xFF, 0xFF});
    Bytes profile;
    PutBig(profile, 0);  // the size, set below
    profile.insert(profile.end(), {'l', 'c', 'm', 's', 2, 0x10, 0, 0});
    profile.insert(profile.end(), {'m', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'X', 'Y', 'Z', ' '});
    profile.resize(36, 0);  // the date
    profile.insert(profile.end(), {'a', 'c', 's', 'p'});
    profile.resize(68, 0);
    PutBig(profile, 0xF6D6);  // the D50 illuminant
    PutBig(profile, 0x10000);
    PutBig(profile, 0xD32D);
    profile.resize(128, 0);
    PutBig(profile, 1);  // one tag
    profile.insert(profile.end(), {'A', '2', 'B', '0'});
    PutBig(profile, 144);
    PutBig(profile, std::uint32_t(tag.size()));
    profile.insert(profile.end(), tag.begin(), tag.end());
    const auto size = std::uint32_t(profile.size());
    for (int i = 0; i < 4; ++i) profile[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    return profile;
}

TEST_F(ColourProfiles, AProfileClaimingAHugeTableIsDamagedAndTakesNoMemoryForIt) {
    const fs::path path = Write("table.jpg", Jpeg(Colourful(32, 24, false), Kind::Rgb,
                                                  IccMarkers(ProfileClaimingAHugeTable())));
    const Read converted = ReadPicture(path, false);
    ASSERT_TRUE(converted.pixels) << converted.error;
    ASSERT_EQ(converted.warnings.size(), 1u) << ::testing::PrintToString(converted.warnings);
    EXPECT_TRUE(converted.warnings[0].starts_with("colour profile is damaged")) << converted.warnings[0];
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "KiB at the peak";
}

// --- Profiles refused before Little CMS parses them ----------------------------------

void PutBig16(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void PutFloat(Bytes& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutBig(out, bits);
}

void PutSignature(Bytes& out, const char* signature) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(signature[i]));
}

// A display profile for RGB with these tags, each a signature and its bytes, in that order.
Bytes DisplayProfile(const std::vector<std::pair<const char*, Bytes>>& tags) {
    Bytes profile;
    PutBig(profile, 0);  // the size, set below
    profile.insert(profile.end(), {'l', 'c', 'm', 's', 4, 0x30, 0, 0});
    profile.insert(profile.end(), {'m', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'X', 'Y', 'Z', ' '});
    profile.resize(36, 0);
    PutSignature(profile, "acsp");
    profile.resize(68, 0);
    PutBig(profile, 0xF6D6);  // the D50 illuminant
    PutBig(profile, 0x10000);
    PutBig(profile, 0xD32D);
    profile.resize(128, 0);
    PutBig(profile, std::uint32_t(tags.size()));
    std::uint32_t at = std::uint32_t(132 + 12 * tags.size());
    for (const auto& [signature, bytes] : tags) {
        PutSignature(profile, signature);
        PutBig(profile, at);
        PutBig(profile, std::uint32_t(bytes.size()));
        at += std::uint32_t(bytes.size());
    }
    for (const auto& tag : tags) profile.insert(profile.end(), tag.second.begin(), tag.second.end());
    const auto size = std::uint32_t(profile.size());
    for (int i = 0; i < 4; ++i) profile[std::size_t(i)] = std::uint8_t(size >> (24 - 8 * i));
    return profile;
}

// A multi-process element tag from RGB to XYZ of these steps, each a position table entry.
Bytes MultiProcessTag(const std::vector<Bytes>& steps, std::size_t entries) {
    Bytes tag;
    PutSignature(tag, "mpet");
    PutBig(tag, 0);
    PutBig16(tag, 3);
    PutBig16(tag, 3);
    PutBig(tag, std::uint32_t(entries));
    std::uint32_t at = std::uint32_t(16 + 8 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const Bytes& step = steps[std::min(i, steps.size() - 1)];  // the last step stands for the rest
        PutBig(tag, at);
        PutBig(tag, std::uint32_t(step.size()));
        if (i + 1 < steps.size()) at += std::uint32_t(step.size());
    }
    for (const Bytes& step : steps) tag.insert(tag.end(), step.begin(), step.end());
    return tag;
}

Bytes IdentityMatrixStep() {
    Bytes step;
    PutSignature(step, "matf");
    PutBig(step, 0);
    PutBig16(step, 3);
    PutBig16(step, 3);
    for (int i = 0; i < 12; ++i) PutFloat(step, i < 9 && i % 4 == 0 ? 1.0f : 0.0f);
    return step;
}

// A curve set step whose three curves are one segmented curve of `segments` identity formulas.
Bytes CurveSetStep(std::uint32_t segments) {
    Bytes curve;
    PutSignature(curve, "curf");
    PutBig(curve, 0);
    PutBig16(curve, segments);
    PutBig16(curve, 0);
    for (std::uint32_t i = 1; i < segments; ++i) PutFloat(curve, float(i) / float(segments));
    for (std::uint32_t i = 0; i < segments; ++i) {
        PutSignature(curve, "parf");
        PutBig(curve, 0);
        PutBig16(curve, 0);  // y = (a x + b)^g + c
        PutBig16(curve, 0);
        for (const float parameter : {1.0f, 1.0f, 0.0f, 0.0f}) PutFloat(curve, parameter);
    }
    Bytes step;
    PutSignature(step, "cvst");
    PutBig(step, 0);
    PutBig16(step, 3);
    PutBig16(step, 3);
    for (int c = 0; c < 3; ++c) {
        PutBig(step, 12 + 8 * 3);  // the three curves are the same bytes
        PutBig(step, std::uint32_t(curve.size()));
    }
    step.insert(step.end(), curve.begin(), curve.end());
    return step;
}

// A multi-process element tag of `steps` identity matrices, all the same bytes: 8 bytes a step.
// Little CMS reads such a tag in time quadratic in its steps: here 8,000 took
// 5 s, and 100,000 14 s before the memory budget ran out.
Bytes ManyStepsProfile(std::size_t steps) {
    return DisplayProfile({{"D2B0", MultiProcessTag({IdentityMatrixStep()}, steps)}});
}

// Little CMS's own profiles with a table, a lut16 as version 2 writes it or a
// lutAtoB as version 4 does, and with floating-point steps.
Bytes WithTableAndSteps(double version) {
    Profile profile(cmsCreate_sRGBProfile());
    cmsSetProfileVersion(profile.get(), version);
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
    std::vector<cmsUInt16Number> grid(9 * 9 * 9 * 3);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = cmsUInt16Number(i * 65535 / grid.size());
    // Curves around the table, as both kinds of tag can hold it.
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 9, 3, 3, grid.data()));
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    EXPECT_TRUE(cmsWriteTag(profile.get(), cmsSigAToB0Tag, table));
    cmsPipelineFree(table);
    if (version >= 4) {
        cmsPipeline* steps = cmsPipelineAlloc(nullptr, 3, 3);
        const cmsCurveSegment segments[2] = {{-1e22f, 0.5f, 6, {1, 1, 0, 0}, 0, nullptr},
                                             {0.5f, 1e22f, 6, {1, 1, 0, 0}, 0, nullptr}};
        const Curve segmented(cmsBuildSegmentedToneCurve(nullptr, 2, segments));
        cmsToneCurve* curves[3] = {segmented.get(), segmented.get(), segmented.get()};
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::vector<cmsFloat32Number> floats(5 * 5 * 5 * 3, 0.5f);
        cmsPipelineInsertStage(steps, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
        cmsPipelineInsertStage(steps, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, identity, nullptr));
        cmsPipelineInsertStage(steps, cmsAT_END, cmsStageAllocCLutFloat(nullptr, 5, 3, 3, floats.data()));
        EXPECT_TRUE(cmsWriteTag(profile.get(), cmsSigDToB0Tag, steps));
        cmsPipelineFree(steps);
    }
    const Bytes saved = Saved(profile);
    EXPECT_TRUE(Opened(saved)) << "Little CMS reads back what it wrote";
    return saved;
}

// A lut16 from RGB to XYZ of 2-entry curves whose table claims `points` a side and holds none.
Bytes Lut16Tag(std::uint8_t outputs, std::uint8_t points) {
    Bytes tag = {'m', 'f', 't', '2', 0, 0, 0, 0, 3, outputs, points, 0};
    for (int i = 0; i < 9; ++i) PutBig(tag, i % 4 == 0 ? 0x10000 : 0);
    tag.insert(tag.end(), {0, 2, 0, 2});
    for (int i = 0; i < 3; ++i) tag.insert(tag.end(), {0, 0, 0xFF, 0xFF});
    return tag;
}

struct DamageCase {
    const char* name;
    Bytes profile;
    std::optional<std::string> damage;
};

// Every check, each with the profile that breaks it; profiles as Little
// CMS, Qt and cameras write them pass, tables and floating-point steps included.
TEST(IccProfileCheck, RefusesEachBoundAndPassesWhatLittleCmsAndQtWrite) {
    Bytes tooManyTags = DisplayProfile(std::vector<std::pair<const char*, Bytes>>(101, {"desc", Bytes(12, 0)}));
    const Bytes adobe = AdobeRgb();
    Bytes tooLarge = adobe;
    tooLarge.resize(kMostIccProfileBytes + 1, 0);
    const std::vector<DamageCase> cases = {
        {"Little CMS's sRGB", BuiltInSrgb(), std::nullopt},
        {"Adobe RGB with long curves", adobe, std::nullopt},
        {"grey", Grey22(), std::nullopt},
        {"Qt's sRGB", QtsSrgb(), std::nullopt},
        {"version 2 with a lut16", WithTableAndSteps(2.1), std::nullopt},
        {"version 4 with a lutAtoB and steps", WithTableAndSteps(4.3), std::nullopt},
        {"64 steps", ManyStepsProfile(64), std::nullopt},
        {"100000 steps", ManyStepsProfile(100'000), "tag 'D2B0' has 100000 steps, more than 64"},
        {"curves of 64 segments", DisplayProfile({{"D2B0", MultiProcessTag({CurveSetStep(64)}, 1)}}), std::nullopt},
        {"curves of 1000 segments", DisplayProfile({{"D2B0", MultiProcessTag({CurveSetStep(1000)}, 1)}}),
         "tag 'D2B0' has a curve of 1000 segments, more than 64"},
        {"a step outside its tag",
         DisplayProfile({{"D2B0", MultiProcessTag({IdentityMatrixStep(), Bytes(4, 0)}, 2)}}),
         "tag 'D2B0' has a step outside the tag"},
        {"101 tags", tooManyTags, "holds 101 tags, more than 100"},
        {"a tag beyond the end", WithTagBeyond(adobe, "rXYZ"), "tag 'rXYZ' lies beyond the profile's end"},
        {"a table it does not hold", DisplayProfile({{"A2B0", Lut16Tag(3, 255)}}),
         "tag 'A2B0' claims more table than it holds"},
        {"a table for 8 channels", DisplayProfile({{"A2B0", Lut16Tag(8, 2)}}),
         "tag 'A2B0' is for 3 to 8 channels, not 3 to 3"},
        {"larger than 4 MiB", tooLarge, "larger than 4 MiB"},
        {"a header alone", Bytes(adobe.begin(), adobe.begin() + 128), "shorter than a profile's header"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IccProfileDamage(c.profile), c.damage);
    }
}

// A profile Little CMS would read for minutes (100,000 steps: 800 KB, a
// 1.4 KB PNG) is left out unread, with the reason, in every container.
// The child's CPU time is bounded far below what reading it costs.
TEST_F(ColourProfiles, AProfileLittleCmsWouldReadForMinutesIsLeftOutInEveryContainer) {
    const Bgra picture = Colourful(32, 24, false);
    const Bytes profile = ManyStepsProfile(100'000);
    const std::string warning = DamagedProfileWarning("tag 'D2B0' has 100000 steps, more than 64");
    const std::vector<std::pair<const char*, fs::path>> files = {
        {"PNG iCCP", Write("steps.png", Png(picture, Kind::Rgb, false, profile))},
        {"JPEG APP2", Write("steps.jpg", Jpeg(picture, Kind::Rgb, IccMarkers(profile)))},
        {"BMP V5", Write("steps.bmp", BmpV5(picture, profile))},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        const fs::path& path = file.second;
        const Read kept = ReadPicture(path, true);
        ASSERT_TRUE(kept.pixels) << kept.error;
        EXPECT_TRUE(testing::HoldsUnderCpuTimeLimit(2, [&] {
            const Read converted = ReadPicture(path, false);
            if (converted.warnings != std::vector<std::string>{warning}) {
                std::fprintf(stderr, "warnings: %s\n", ::testing::PrintToString(converted.warnings).c_str());
                return false;
            }
            return converted.pixels == kept.pixels;
        }));
    }
}

// An iCCP chunk of 66 KB inflating to a 64 MiB profile (its header claims
// that much): libpng would take it all, and the reader a copy. Beyond
// the profile limit, it is left out without being inflated.
TEST_F(ColourProfiles, APngProfileInflatingFarBeyondAnyProfileIsLeftOutUninflated) {
    const Bgra picture = Colourful(32, 24, false);
    // Adobe RGB's header and tag table, then zeros.
    Bytes huge = AdobeRgb();
    const std::uint32_t claimed = 64u << 20;
    huge.resize(132 + 12 * std::size_t(huge[131]));
    huge.resize(claimed, 0);
    for (int i = 0; i < 4; ++i) huge[std::size_t(i)] = std::uint8_t(claimed >> (24 - 8 * i));
    const fs::path path = Write("huge.png", Png(picture, Kind::Rgb, false, huge));
    ASSERT_LT(fs::file_size(path), 100'000u);
    const Read kept = ReadPicture(path, true);
    ASSERT_TRUE(kept.pixels) << kept.error;
    const auto check = [&] {
        const Read converted = ReadPicture(path, false);
        if (converted.warnings.size() != 1 ||
            converted.warnings[0].find("exceeds application limits") == std::string::npos) {
            std::fprintf(stderr, "warnings: %s\n", ::testing::PrintToString(converted.warnings).c_str());
            return false;
        }
        return converted.pixels == kept.pixels;
    };
    // AddressSanitizer reserves more address space than any cap allows; there only the outcome is checked.
    EXPECT_TRUE(RUVELO_ADDRESS_SANITIZER ? testing::HoldsInChild([] {}, check)
                                         : testing::HoldsWithinMoreMemory(24u << 20, check));
}

}  // namespace
}  // namespace ruvelo
