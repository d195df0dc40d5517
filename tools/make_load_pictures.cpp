// Make load pictures: writes a batch of pictures of many sizes, as GIF, BMP, JPEG and PNG, for load runs.
//
// Usage: make_load_pictures DIR SMALL LARGE
//
// Writes SMALL pictures of 64 x 48 to 640 x 480 pixels, cycling through GIF,
// BMP, JPEG and PNG, and LARGE pictures of 4080 x 2800 pixels, JPEG and BMP
// in turn, named p0000.gif, p0001.bmp, ... in one sequence with the large
// ones spread evenly among the small (p0050-large.jpg), so that a batch in
// name order meets them all along. The sizes and pixels come from a fixed
// seed: the same arguments write the same pictures.

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/gif_writer.h"

namespace {

struct Plan {
    std::string name;  // file name with its extension
    int width;
    int height;
    const char* format;  // "GIF" or a Qt image writer format
    std::uint32_t seed;
};

std::vector<Plan> PlanPictures(int small, int large) {
    std::mt19937 random(20240);
    std::uniform_int_distribution<int> width(64, 640);
    std::uniform_int_distribution<int> height(48, 480);
    const int total = small + large;
    std::vector<Plan> plans;
    int smallMade = 0;
    int largeMade = 0;
    for (int i = 0; i < total; ++i) {
        char number[12];
        std::snprintf(number, sizeof number, "%04d", i);
        // Large picture k sits at index (2k + 1) * total / (2 * large).
        const bool isLarge = largeMade < large && i == (2 * largeMade + 1) * total / (2 * large);
        if (isLarge) {
            const bool jpeg = largeMade % 2 == 0;
            plans.push_back({std::string("p") + number + "-large" + (jpeg ? ".jpg" : ".bmp"), 4080, 2800,
                             jpeg ? "JPEG" : "BMP", std::uint32_t(random())});
            ++largeMade;
        } else {
            static constexpr const char* kFormats[] = {"GIF", "BMP", "JPEG", "PNG"};
            static constexpr const char* kExtensions[] = {".gif", ".bmp", ".jpg", ".png"};
            const int kind = smallMade % 4;
            const int w = width(random);
            const int h = height(random);
            plans.push_back({std::string("p") + number + kExtensions[kind], w, h, kFormats[kind], std::uint32_t(random())});
            ++smallMade;
        }
    }
    return plans;
}

// Smooth ramps, a disc and a stripe of fine detail, shifted by the seed, with
// a little noise: content a camera or a drawing program might give.
QImage Draw(const Plan& plan) {
    QImage image(plan.width, plan.height, QImage::Format_RGB888);
    std::minstd_rand noise(plan.seed | 1);
    const int shift = int(plan.seed % 97);
    const int cx = plan.width * int(20 + plan.seed % 60) / 100;
    const int cy = plan.height / 2;
    const long long radius = std::min(plan.width, plan.height) / 3;
    for (int y = 0; y < plan.height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < plan.width; ++x) {
            int r = 255 * x / plan.width;
            int g = 255 * y / plan.height;
            int b = (x + y + shift * 3) % 256;
            const long long dx = x - cx;
            const long long dy = y - cy;
            if (dx * dx + dy * dy < radius * radius) std::swap(r, b);
            if (y % 64 < 8) r = g = b = ((x + shift) / 2 % 2) * 255;
            const int grain = int(noise() % 17) - 8;
            row[3 * x] = std::uint8_t(std::clamp(r + grain, 0, 255));
            row[3 * x + 1] = std::uint8_t(std::clamp(g + grain, 0, 255));
            row[3 * x + 2] = std::uint8_t(std::clamp(b + grain, 0, 255));
        }
    }
    return image;
}

// Qt reads GIF but does not write it. Colours are cut to 128 (4 x 8 x 4
// levels of red, green, blue). Not small, but a valid GIF that every decoder reads.
bool WriteGif(const QImage& image, const std::string& path) {
    std::vector<ruvelo::GifColour> palette;
    for (int i = 0; i < 128; ++i) {
        palette.push_back({std::uint8_t((i >> 5) * 255 / 3), std::uint8_t(((i >> 2) & 7) * 255 / 7),
                           std::uint8_t((i & 3) * 255 / 3)});
    }
    std::vector<std::uint8_t> indices;
    indices.reserve(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* p = row + 3 * x;
            indices.push_back(std::uint8_t((p[0] >> 6) << 5 | (p[1] >> 5) << 2 | (p[2] >> 6)));
        }
    }
    const std::vector<std::uint8_t> bytes = ruvelo::WriteGif(image.width(), image.height(), palette, indices).bytes;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

bool Write(const Plan& plan, const std::string& folder) {
    const QImage image = Draw(plan);
    const std::string path = folder + "/" + plan.name;
    if (std::string(plan.format) == "GIF") return WriteGif(image, path);
    return image.save(QString::fromStdString(path), plan.format, 90);
}

bool ParseCount(const char* text, int& value) {
    const char* end = text + std::char_traits<char>::length(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at == end && value >= 0 && value <= 100000;
}

}  // namespace

int main(int argc, char** argv) {
    int small = 0;
    int large = 0;
    if (argc != 4 || !ParseCount(argv[2], small) || !ParseCount(argv[3], large)) {
        std::fprintf(stderr, "Usage: make_load_pictures DIR SMALL LARGE\n");
        return 2;
    }
    // Qt's image writer plugins are found through the application object and
    // loaded here, once, before the threads that use them start. Without it
    // one run ended in heap corruption as its threads first met the writers
    // together (not seen again in 50 runs, so the cause is not proven).
    QCoreApplication application(argc, argv);
    QImageWriter::supportedImageFormats();
    const std::string folder = argv[1];
    const std::vector<Plan> plans = PlanPictures(small, large);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < plans.size(); i = next++) {
                    if (!Write(plans[i], folder)) {
                        std::fprintf(stderr, "make_load_pictures: could not write %s/%s\n", folder.c_str(),
                                     plans[i].name.c_str());
                        failed = true;
                    }
                }
            });
        }
    }
    return failed ? 1 : 0;
}
