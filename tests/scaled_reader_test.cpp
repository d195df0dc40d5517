// Tests for the scaler: its weights, its streaming, flat colours, centring, and its pixels pinned by digest.
// The same file is built against the scaler compiled unoptimised and for this machine's own instruction set,
// which must give the same digests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "picture/lanczos_weights.h"
#include "picture/scaled_reader.h"
#include "picture/stretched_bands.h"

namespace ruvelo {
namespace {

// Rows of blue, green, red and alpha from memory; counts what is read and
// can fail at a chosen row.
class BgraRows final : public PictureReader {
public:
    BgraRows(int width, int height, std::vector<std::uint8_t> pixels, int failAt = -1)
        : pixels_(std::move(pixels)), failAt_(failAt) {
        header_.width = width;
        header_.height = height;
        header_.bitsPerPixel = 32;
        bytesPerPixel_ = 4;
    }
    bool ReadRow(std::uint8_t* row) override {
        EXPECT_LT(rowsRead, header_.height) << "read past the last row";
        if (rowsRead == failAt_) {
            error_ = "row " + std::to_string(rowsRead) + " is damaged";
            return false;
        }
        const std::size_t bytes = 4 * std::size_t(header_.width);
        std::copy_n(pixels_.begin() + std::ptrdiff_t(bytes * std::size_t(rowsRead++)), bytes, row);
        return true;
    }
    int rowsRead = 0;

private:
    std::vector<std::uint8_t> pixels_;
    int failAt_;
};

// Ramps, a hard-edged "F" of red on blue in the top-left (no symmetry, so a
// flip or a swapped channel shows) and a band of falling alpha at the bottom.
std::unique_ptr<BgraRows> Scene(int width, int height) {
    std::vector<std::uint8_t> pixels(4 * std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[4 * (std::size_t(y) * std::size_t(width) + std::size_t(x))];
            p[0] = std::uint8_t(255 * x / width);
            p[1] = std::uint8_t(255 * y / height);
            p[2] = std::uint8_t((x * y) % 256);
            p[3] = y < height * 3 / 4 ? 255 : std::uint8_t(255 * (width - x) / width);
            const bool inBox = x < 24 && y < 32;
            const bool inF = inBox && x >= 4 && (x < 9 || (y >= 4 && y < 8) || (y >= 14 && y < 18 && x < 16));
            if (inBox) {
                p[0] = inF ? 0 : 255;
                p[1] = 0;
                p[2] = inF ? 255 : 0;
            }
        }
    }
    return std::make_unique<BgraRows>(width, height, std::move(pixels));
}

std::unique_ptr<BgraRows> Flat(int width, int height, std::array<std::uint8_t, 4> bgra) {
    std::vector<std::uint8_t> pixels(4 * std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = bgra[i % 4];
    return std::make_unique<BgraRows>(width, height, std::move(pixels));
}

// How the rows are taken: copied into the caller's row, or where the reader holds them.
enum class Taken { ByReadRow, ByNextRow };

// Every row of the scaled picture, or empty when a row fails.
std::vector<std::uint8_t> ReadAll(ScaledReader& scaled, Taken taken = Taken::ByReadRow) {
    const std::size_t rowBytes = 3 * std::size_t(scaled.Header().width);
    std::vector<std::uint8_t> all(rowBytes * std::size_t(scaled.Header().height));
    std::vector<std::uint8_t> scratch(rowBytes);
    for (std::int64_t y = 0; y < scaled.Header().height; ++y) {
        std::uint8_t* into = all.data() + rowBytes * std::size_t(y);
        if (taken == Taken::ByReadRow) {
            if (!scaled.ReadRow(into)) return {};
            continue;
        }
        const std::uint8_t* row = scaled.NextRow(scratch.data());
        if (row == nullptr) return {};
        std::memcpy(into, row, rowBytes);
    }
    return all;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3;
    return hash;
}

// One thread streams; more filter bands of rows side by side. Both must give the same pixels.
constexpr int kThreadCounts[] = {1, 2, 7};

struct SizeCase {
    const char* name;
    int sourceWidth;
    int sourceHeight;
    int width;
    int height;
};

// The streaming rests on these: each window inside the source, the windows
// moving only forwards, the last ending at the last source pixel, and the
// weights of each summing to exactly one.
TEST(LanczosAxis, WindowsMoveForwardsCoverTheSourceAndWeightsSumToOne) {
    const std::pair<int, int> cases[] = {{1, 1}, {5, 5}, {2, 1}, {3000, 2800}, {4000, 3733}, {2801, 2800},
                                         {1000, 7}, {100000, 1}, {7, 3}, {17, 16}};
    for (const auto& [source, destination] : cases) {
        const FilterAxis axis = LanczosAxis(source, destination);
        const std::string name = std::to_string(source) + " -> " + std::to_string(destination);
        ASSERT_EQ(axis.first.size(), std::size_t(destination)) << name;
        ASSERT_LE(axis.taps, source) << name;
        for (int d = 0; d < destination; ++d) {
            const int first = axis.first[std::size_t(d)];
            EXPECT_GE(first, d == 0 ? 0 : axis.first[std::size_t(d) - 1]) << name << ", " << d;
            EXPECT_LE(first + axis.taps, source) << name << ", " << d;
            int sum = 0;
            for (int k = 0; k < axis.taps; ++k) sum += axis.weights[std::size_t(d * axis.taps + k)];
            EXPECT_EQ(sum, 1 << kLanczosWeightBits) << name << ", " << d;
        }
        EXPECT_EQ(axis.first.back() + axis.taps, source) << name;
    }
}

// Each source row is read once, all of them, and a failing row stops the picture with its reason.
TEST(ScaledReader, ReadsEverySourceRowOnceAndPassesOnAFailure) {
    const SizeCase cases[] = {{"2801 rows to 2800", 3, 2801, 3, 2800}, {"3000 to 2800", 5, 3000, 4, 2800},
                              {"100 to 3", 9, 100, 2, 3}, {"7 to 1", 4, 7, 1, 1}, {"same", 6, 6, 6, 6}};
    for (const int threads : kThreadCounts) {
        for (const SizeCase& c : cases) {
            auto source = Flat(c.sourceWidth, c.sourceHeight, {1, 2, 3, 255});
            BgraRows& rows = *source;
            ScaledReader scaled(std::move(source), c.width, c.height, threads);
            EXPECT_EQ(ReadAll(scaled).size(), 3u * std::size_t(c.width) * std::size_t(c.height)) << c.name;
            EXPECT_EQ(rows.rowsRead, c.sourceHeight) << c.name << ", " << threads << " threads";
        }
        std::vector<std::uint8_t> pixels(4 * 40 * 300, 255);
        ScaledReader failing(std::make_unique<BgraRows>(40, 300, pixels, 150), 20, 150, threads);
        EXPECT_TRUE(ReadAll(failing).empty());
        EXPECT_EQ(failing.Error(), "row 150 is damaged");
        std::uint8_t row[3 * 20];
        EXPECT_FALSE(failing.ReadRow(row));
    }
}

// A reader left after a few rows, with its workers waiting on rows never
// asked for, ends cleanly (the test would hang or leak otherwise).
TEST(ScaledReader, LeftHalfReadEndsItsWorkers) {
    for (const int threads : kThreadCounts) {
        ScaledReader scaled(Scene(300, 900), 150, 450, threads);
        std::vector<std::uint8_t> row(3 * 150);
        for (int y = 0; y < 100; ++y) ASSERT_TRUE(scaled.ReadRow(row.data())) << threads << " threads";
    }
}

// A flat colour comes out exactly that colour at any reduction, edges
// included; a translucent one as it is flattened over white.
TEST(ScaledReader, FlatColourStaysFlat) {
    const SizeCase sizes[] = {{"slight", 103, 97, 96, 90}, {"by 3", 90, 60, 30, 20}, {"by 150", 1500, 300, 10, 2},
                              {"to one pixel", 13, 11, 1, 1}, {"unchanged", 8, 8, 8, 8}};
    const std::array<std::uint8_t, 4> colours[] = {{17, 200, 99, 255}, {0, 0, 0, 255}, {255, 255, 255, 255},
                                                   {40, 80, 250, 100}};
    for (const SizeCase& size : sizes) {
        for (const auto& colour : colours) {
            std::uint8_t expected[3];
            FlattenPixel(colour.data(), expected);
            ScaledReader scaled(Flat(size.sourceWidth, size.sourceHeight, colour), size.width, size.height);
            const std::vector<std::uint8_t> pixels = ReadAll(scaled);
            ASSERT_FALSE(pixels.empty()) << size.name;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                ASSERT_EQ(pixels[i], expected[i % 3]) << size.name << ", alpha " << int(colour[3]) << ", byte " << i;
            }
        }
    }
}

// Unchanged sides give the source's pixels; a mirrored source gives the
// mirrored result, so the filter sits on the pixels' centres.
TEST(ScaledReader, IsCentredOnThePixels) {
    auto source = Scene(61, 47);
    std::vector<std::uint8_t> mirrored(4 * 61 * 47);
    std::vector<std::uint8_t> flattened;
    {
        BgraRows& scene = *source;
        std::vector<std::uint8_t> row(4 * 61);
        for (int y = 0; y < 47; ++y) {
            ASSERT_TRUE(scene.ReadRow(row.data()));
            for (int x = 0; x < 61; ++x) {
                std::copy_n(&row[4 * std::size_t(x)], 4, &mirrored[4 * (std::size_t(y) * 61 + std::size_t(60 - x))]);
                std::uint8_t pixel[3];
                FlattenPixel(&row[4 * std::size_t(x)], pixel);
                flattened.insert(flattened.end(), pixel, pixel + 3);
            }
        }
    }
    ScaledReader same(Scene(61, 47), 61, 47);
    EXPECT_EQ(ReadAll(same), flattened);

    ScaledReader scaled(Scene(61, 47), 23, 47);
    ScaledReader scaledMirror(std::make_unique<BgraRows>(61, 47, mirrored), 23, 47);
    const std::vector<std::uint8_t> a = ReadAll(scaled);
    const std::vector<std::uint8_t> b = ReadAll(scaledMirror);
    ASSERT_EQ(a.size(), b.size());
    for (int y = 0; y < 47; ++y) {
        for (int x = 0; x < 23; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(a[3 * std::size_t(y * 23 + x) + std::size_t(c)],
                          b[3 * std::size_t(y * 23 + 22 - x) + std::size_t(c)])
                    << x << "," << y;
            }
        }
    }
}

struct DigestCase {
    SizeCase size;
    std::uint64_t digest;
};

void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.size.name; }

class ScaledPixels : public ::testing::TestWithParam<DigestCase> {};

// Any change to a scaled byte, by the code or by the build, fails here.
TEST_P(ScaledPixels, AreUnchanged) {
    const DigestCase& c = GetParam();
    for (const int threads : kThreadCounts) {
        for (const Taken taken : {Taken::ByReadRow, Taken::ByNextRow}) {
            ScaledReader scaled(Scene(c.size.sourceWidth, c.size.sourceHeight), c.size.width, c.size.height, threads);
            const std::vector<std::uint8_t> pixels = ReadAll(scaled, taken);
            ASSERT_EQ(pixels.size(), 3u * std::size_t(c.size.width) * std::size_t(c.size.height));
            EXPECT_EQ(Fnv1a(pixels), c.digest) << std::hex << "0x" << Fnv1a(pixels) << std::dec << ", " << threads
                                               << " threads, " << (taken == Taken::ByReadRow ? "ReadRow" : "NextRow");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scene, ScaledPixels,
    ::testing::Values(DigestCase{{"slight", 203, 157, 190, 147}, 0x66e88da5a79a178e},
                      DigestCase{{"by_three", 203, 157, 68, 52}, 0x668c5203d7e70969},
                      DigestCase{{"rows_only", 203, 157, 203, 20}, 0x2b7e7665b70fbf33},
                      DigestCase{{"one_pixel", 203, 157, 1, 1}, 0x7a45941b0abe3c69},
                      DigestCase{{"tall_many_bands", 150, 1000, 143, 933}, 0x4f05f283c7a93e10}),
    [](const ::testing::TestParamInfo<DigestCase>& param) { return std::string(param.param.size.name); });

}  // namespace
}  // namespace ruvelo
