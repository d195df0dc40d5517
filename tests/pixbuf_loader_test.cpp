// The gdk-pixbuf loader as GTK programs use it: through GdkPixbufLoader in this process, and through
// gdk-pixbuf-thumbnailer.
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"
#include "tests/encode_in_memory.h"
#include "tests/run_program.h"
#include "tests/temporary_folder.h"

namespace ruvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteBytes;

// Before gdk-pixbuf or GIO first look, and for the programs the tests run:
// the built loader alone (its own loader cache) and a MIME database that
// knows XQI, since gdk-pixbuf chooses a loader by the MIME type of the bytes.
class PixbufEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryFolder>();
        const fs::path mime = folder_->Path() / "mime";
        fs::create_directories(mime / "packages");
        fs::copy_file(RUVELO_XQI_MIME_TYPE, mime / "packages" / "ruvelo-xqi.xml");
        const testing::ProgramResult update = testing::RunProgram(RUVELO_UPDATE_MIME_DATABASE, {mime}, mime);
        ASSERT_EQ(update.exitCode, 0) << update.err;
        ::setenv("XDG_DATA_HOME", folder_->Path().c_str(), 1);
        ::setenv("GDK_PIXBUF_MODULE_FILE", RUVELO_PIXBUF_LOADER_CACHE, 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TemporaryFolder> folder_;
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PixbufEnvironment);

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, Unref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Rows of red, green, blue without the row padding gdk-pixbuf may add.
std::vector<std::uint8_t> PixelsOf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* pixel = pixels + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * channels;
            rgb.insert(rgb.end(), pixel, pixel + 3);
        }
    }
    return rgb;
}

std::vector<std::uint8_t> DecodedRgb(const std::vector<std::uint8_t>& stream) {
    const Result<DecodedXqi> decoded = DecodeXqi(stream);
    EXPECT_TRUE(decoded.Ok()) << decoded.Error();
    return ConvertToRgb(decoded->planes);
}

struct Loaded {
    PixbufPtr pixbuf;
    ErrorPtr error;                 // the first error, from a write or the close
    std::size_t sizeToldAfter = 0;  // bytes written when size-prepared came; 0 if it never did
    std::pair<int, int> toldSize{0, 0};
};

struct Progress {
    std::size_t written = 0;
    Loaded* loaded = nullptr;
};

void OnSizePrepared(GdkPixbufLoader*, gint width, gint height, gpointer data) {
    Progress& progress = *static_cast<Progress*>(data);
    EXPECT_EQ(progress.loaded->sizeToldAfter, 0u) << "size-prepared comes once";
    progress.loaded->sizeToldAfter = progress.written;
    progress.loaded->toldSize = {width, height};
}

// Writes `stream` to an "xqi" loader in chunks of the given lengths (the
// last one repeated to the end), then closes it.
Loaded LoadInChunks(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& chunks) {
    Loaded loaded;
    GError* error = nullptr;
    const LoaderPtr loader(gdk_pixbuf_loader_new_with_type("xqi", &error));
    EXPECT_NE(loader, nullptr) << (error != nullptr ? error->message : "");
    if (loader == nullptr) {
        loaded.error.reset(error);
        return loaded;
    }
    Progress progress{0, &loaded};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(OnSizePrepared), &progress);
    bool failed = false;
    for (std::size_t at = 0, next = 0; at < stream.size() && !failed; ++next) {
        const std::size_t length = std::min(chunks[std::min(next, chunks.size() - 1)], stream.size() - at);
        progress.written = at + length;
        failed = !gdk_pixbuf_loader_write(loader.get(), stream.data() + at, length, &error);
        at += length;
    }
    const bool closed = gdk_pixbuf_loader_close(loader.get(), failed ? nullptr : &error);
    loaded.error.reset(error);
    EXPECT_EQ(closed && !failed, loaded.error == nullptr) << "a failure always comes with its reason";
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        loaded.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
    return loaded;
}

std::vector<std::size_t> RandomChunks(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::size_t> chunks(64);
    for (std::size_t& chunk : chunks) chunk = 1 + random() % 40;
    return chunks;
}

struct Split {
    const char* name;
    std::vector<std::size_t> chunks;
};

// The end of the piece that completes the header.
std::size_t HeaderInAfter(const std::vector<std::size_t>& chunks, std::size_t streamLength) {
    std::size_t at = 0;
    for (std::size_t next = 0; at < kXqiSizeHeaderBytes; ++next) at += chunks[std::min(next, chunks.size() - 1)];
    return std::min(at, streamLength);
}

// Whatever the pieces the stream comes in, the size is told as soon as the
// header is in and the picture holds the decoder's pixels exactly.
TEST(PixbufLoader, GivesTheDecodersPixelsWhateverPiecesTheStreamComesIn) {
    Palette palette{};
    palette[3] = 0x00000100;  // a start code's worth of bytes in the palette
    const std::vector<std::uint8_t> streams[] = {testing::EncodeInMemory(testing::Scene(48, 32), 6),
                                                 testing::EncodeInMemory(testing::Noise(16, 64, 3), 2, 1.0f, &palette)};
    const Split splits[] = {
        {"whole", {1 << 20}},
        {"byte by byte", {1}},
        {"header cut after 7", {7, 1, 100}},
        {"header cut after 3", {3, 6, 3}},
        {"random", RandomChunks(1)},
        {"random", RandomChunks(2)},
    };
    for (const std::vector<std::uint8_t>& stream : streams) {
        const Result<DecodedXqi> decoded = DecodeXqi(stream);
        ASSERT_TRUE(decoded.Ok()) << decoded.Error();
        for (const Split& split : splits) {
            const Loaded loaded = LoadInChunks(stream, split.chunks);
            ASSERT_EQ(loaded.error, nullptr) << split.name << ": " << loaded.error->message;
            ASSERT_NE(loaded.pixbuf, nullptr) << split.name;
            EXPECT_EQ(loaded.toldSize, std::make_pair(decoded->planes.width, decoded->planes.height)) << split.name;
            EXPECT_EQ(loaded.sizeToldAfter, HeaderInAfter(split.chunks, stream.size())) << split.name;
            EXPECT_EQ(gdk_pixbuf_get_width(loaded.pixbuf.get()), decoded->planes.width);
            EXPECT_EQ(gdk_pixbuf_get_height(loaded.pixbuf.get()), decoded->planes.height);
            EXPECT_FALSE(gdk_pixbuf_get_has_alpha(loaded.pixbuf.get()));
            EXPECT_EQ(PixelsOf(loaded.pixbuf.get()), ConvertToRgb(decoded->planes)) << split.name;
        }
    }
}

std::vector<std::uint8_t> Fixture(const char* name) { return ReadBytes(fs::path(RUVELO_TEST_DATA) / "xqi" / name); }

struct Damaged {
    const char* fault;
    std::vector<std::uint8_t> bytes;
};

std::vector<Damaged> DamagedStreams() {
    std::vector<std::uint8_t> wide = Fixture("cmyk-16x16.xqi");
    wide[5] = 24;  // width 24
    std::vector<std::uint8_t> longer = Fixture("cmyk-16x16.xqi");
    longer.push_back(0);
    return {
        {"cut short", Fixture("truncated.xqi")},
        {"bad code", Fixture("bad-code.xqi")},
        {"width not a multiple of 16", wide},
        {"trailing byte", longer},
        {"a PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}},
        {"three bytes", {0, 0, 1}},
    };
}

// Refused with the decoder's own reason, wherever in the stream the fault is.
TEST(PixbufLoader, RefusesDamagedStreamsWithTheDecodersReason) {
    for (const Damaged& damaged : DamagedStreams()) {
        const Result<DecodedXqi> decoded = DecodeXqi(damaged.bytes);
        ASSERT_FALSE(decoded.Ok()) << damaged.fault;
        const std::string& reason = decoded.Error();
        for (const std::size_t chunk : {std::size_t{5}, std::size_t{1} << 20}) {
            const Loaded loaded = LoadInChunks(damaged.bytes, {chunk});
            ASSERT_NE(loaded.error, nullptr) << damaged.fault;
            EXPECT_EQ(loaded.error->domain, GDK_PIXBUF_ERROR) << damaged.fault;
            EXPECT_EQ(loaded.error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE) << damaged.fault;
            EXPECT_EQ(loaded.error->message, reason) << damaged.fault;
            EXPECT_EQ(loaded.pixbuf, nullptr) << damaged.fault;
        }
    }
}

long PeakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A gibibyte of address space never touched: the loader must refuse it
// before it copies any of it.
TEST(PixbufLoader, RefusesMoreThanTheLargestStreamWithoutHoldingIt) {
    const std::size_t length = std::size_t{1} << 30;
    void* const zeros = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const long before = PeakRssKiB();
    GError* error = nullptr;
    const LoaderPtr loader(gdk_pixbuf_loader_new_with_type("xqi", &error));
    ASSERT_NE(loader, nullptr);
    std::vector<std::uint8_t> header = Fixture("cmyk-16x16.xqi");
    header.resize(kXqiSizeHeaderBytes);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader.get(), header.data(), header.size(), &error));
    EXPECT_FALSE(gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(zeros), length, &error));
    const ErrorPtr refused(error);
    ASSERT_NE(refused, nullptr);
    EXPECT_STREQ(refused->message, "more than 1073741824 bytes, larger than any XQI stream");
    EXPECT_LT(PeakRssKiB() - before, 64 * 1024) << "KiB more at the peak";
    ::munmap(zeros, length);
}

// As a GTK program opens a file: the loader chosen by the bytes, whatever
// the name, and the size learnt from the header alone.
TEST(PixbufLoader, OpensXqiFilesByTheirContent) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> stream = testing::EncodeInMemory(testing::Scene(64, 48), 6);
    for (const char* name : {"scene.xqi", "scene.dat", "scene"}) {
        const fs::path path = folder.Path() / name;
        WriteBytes(path, stream);
        GError* error = nullptr;
        const PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
        const ErrorPtr failure(error);
        ASSERT_NE(pixbuf, nullptr) << name << ": " << failure->message;
        EXPECT_EQ(PixelsOf(pixbuf.get()), DecodedRgb(stream)) << name;

        int width = 0, height = 0;
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
        ASSERT_NE(format, nullptr) << name;
        gchar* formatName = gdk_pixbuf_format_get_name(format);
        EXPECT_STREQ(formatName, "xqi");
        g_free(formatName);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(64, 48)) << name;
        EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
        gchar** types = gdk_pixbuf_format_get_mime_types(format);
        EXPECT_STREQ(types[0], "image/x-xqi");
        g_strfreev(types);
    }
}

// A size asked for in size-prepared that the picture at 1/8 still reaches is
// made from it (the blocks' DC terms), and gdk-pixbuf scales that; a larger
// one from the whole picture.
TEST(PixbufLoader, LoadsASmallSizeFromThePictureAtAnEighth) {
    TemporaryFolder folder;
    const std::vector<std::uint8_t> stream = testing::EncodeInMemory(testing::Scene(256, 128), 6);
    WriteBytes(folder.Path() / "scene.xqi", stream);
    const auto pixbufOf = [](const DecodedPlanes& planes) {
        std::vector<std::uint8_t>* rgb = new std::vector<std::uint8_t>(ConvertToRgb(planes));
        return PixbufPtr(gdk_pixbuf_new_from_data(
            rgb->data(), GDK_COLORSPACE_RGB, FALSE, 8, planes.width, planes.height, 3 * planes.width,
            [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, rgb));
    };
    const PixbufPtr whole = pixbufOf(DecodeXqi(stream)->planes);
    const PixbufPtr eighth = pixbufOf(DecodeXqi(stream, XqiScale::Eighth)->planes);

    struct Case {
        int width, height;
        GdkPixbuf* from;
    };
    const Case cases[] = {{32, 16, eighth.get()}, {20, 10, eighth.get()}, {33, 16, whole.get()}, {64, 32, whole.get()}};
    for (const Case& c : cases) {
        GError* error = nullptr;
        const PixbufPtr loaded(
            gdk_pixbuf_new_from_file_at_scale((folder.Path() / "scene.xqi").c_str(), c.width, c.height, FALSE, &error));
        const ErrorPtr failure(error);
        ASSERT_NE(loaded, nullptr) << failure->message;
        const PixbufPtr expected(gdk_pixbuf_scale_simple(c.from, c.width, c.height, GDK_INTERP_BILINEAR));
        EXPECT_EQ(PixelsOf(loaded.get()), PixelsOf(expected.get())) << c.width << " x " << c.height;
    }
}

// gdk-pixbuf-thumbnailer, the sanitizer runtime preloaded into it when the
// loader was built with one.
testing::ProgramResult RunThumbnailer(const std::vector<std::string>& arguments, const fs::path& folder) {
    const std::string runtime = RUVELO_SANITIZER_RUNTIME;
    if (runtime.empty()) return testing::RunProgram(RUVELO_PIXBUF_THUMBNAILER, arguments, folder);
    std::vector<std::string> withRuntime = {"LD_PRELOAD=" + runtime, "ASAN_OPTIONS=detect_leaks=0",
                                            RUVELO_PIXBUF_THUMBNAILER};
    withRuntime.insert(withRuntime.end(), arguments.begin(), arguments.end());
    return testing::RunProgram("/usr/bin/env", withRuntime, folder);
}

PixbufPtr ReadPng(const fs::path& path) {
    GError* error = nullptr;
    PixbufPtr pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
    const ErrorPtr failure(error);
    EXPECT_NE(pixbuf, nullptr) << path << ": " << (failure != nullptr ? failure->message : "");
    return pixbuf;
}

// gdk-pixbuf scales the decoded picture bilinearly, ruvelo-cli decode by
// area averages: measured, they differ by at most 5 levels and by 0.51 on
// average. A loader that moved the red channel one pixel over gives 58 and
// 2.15.
TEST(PixbufThumbnailer, GivesTheDecodedPictureScaledDown) {
    TemporaryFolder folder;
    WriteBytes(folder.Path() / "scene.xqi", testing::EncodeInMemory(testing::Scene(496, 368), 4));
    const testing::ProgramResult thumbnailed = RunThumbnailer({"-s", "128", "scene.xqi", "thumb.png"}, folder.Path());
    ASSERT_EQ(thumbnailed.exitCode, 0) << thumbnailed.err;
    const testing::ProgramResult decoded = testing::RunProgram(
        fs::path(RUVELO_BIN_DIR) / "ruvelo-cli", {"decode", "--size", "128", "scene.xqi", "-o", "ours.png"},
        folder.Path());
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;

    const PixbufPtr thumb = ReadPng(folder.Path() / "thumb.png");
    const PixbufPtr ours = ReadPng(folder.Path() / "ours.png");
    ASSERT_TRUE(thumb && ours);
    ASSERT_EQ(gdk_pixbuf_get_width(thumb.get()), 128);
    ASSERT_EQ(gdk_pixbuf_get_height(thumb.get()), 95);
    ASSERT_EQ(gdk_pixbuf_get_width(ours.get()), 128);
    ASSERT_EQ(gdk_pixbuf_get_height(ours.get()), 95);
    const std::vector<std::uint8_t> a = PixelsOf(thumb.get());
    const std::vector<std::uint8_t> b = PixelsOf(ours.get());
    int largest = 0;
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int difference = std::abs(int(a[i]) - int(b[i]));
        largest = std::max(largest, difference);
        total += difference;
    }
    EXPECT_LE(largest, 8);
    EXPECT_LE(total / double(a.size()), 0.75);
}

// Damage past the header: the file is still taken for XQI, and refused.
TEST(PixbufThumbnailer, RefusesDamagedFilesWithTheDecodersReason) {
    TemporaryFolder folder;
    int refused = 0;
    for (const Damaged& damaged : DamagedStreams()) {
        if (damaged.bytes.size() < kXqiSizeHeaderBytes || !ReadXqiSize(damaged.bytes).Ok()) continue;
        ++refused;
        WriteBytes(folder.Path() / "damaged.xqi", damaged.bytes);
        const testing::ProgramResult result = RunThumbnailer({"-s", "128", "damaged.xqi", "thumb.png"}, folder.Path());
        EXPECT_EQ(result.exitCode, 1) << damaged.fault << ": " << result.err;
        EXPECT_NE(result.err.find(DecodeXqi(damaged.bytes).Error()), std::string::npos)
            << damaged.fault << ": " << result.err;
        EXPECT_FALSE(fs::exists(folder.Path() / "thumb.png")) << damaged.fault;
    }
    EXPECT_EQ(refused, 3) << "cut short, bad code, trailing byte";
}

}  // namespace
}  // namespace ruvelo
