// Make samples: draws the sample scene and writes it as JPEG, BMP and PNG into a directory.
//
// Usage: make_samples res/samples
//
// The scene is computed pixel by pixel in integers (no painter, no fonts), so the same
// program writes the same pixels everywhere. An "F" marks which way is up and which is
// left; red and blue shapes sit side by side so swapped channels show.
//
// The GIF sample is made from the PNG afterwards, with ImageMagick:
//   convert res/samples/ruvelo-sample.png +dither -colors 256 res/samples/ruvelo-sample.gif

#include <QDir>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Scene coordinates: 2560 x 1920, whatever the output size.
constexpr int kSceneWidth = 2560;
constexpr int kSceneHeight = 1920;

struct Colour {
    int r, g, b;
};

int Lerp(int from, int to, int at, int range) { return from + (to - from) * at / range; }

Colour Mix(Colour a, Colour b, int at, int range) {
    return {Lerp(a.r, b.r, at, range), Lerp(a.g, b.g, at, range), Lerp(a.b, b.b, at, range)};
}

std::int64_t Squared(std::int64_t v) { return v * v; }

// Which side of the edge from (ax, ay) to (bx, by) the point is on.
std::int64_t Edge(int ax, int ay, int bx, int by, int x, int y) {
    return std::int64_t{bx - ax} * (y - ay) - std::int64_t{by - ay} * (x - ax);
}

Colour SceneAt(int x, int y) {
    // The sky: dark blue at the top to orange at the horizon, warmer to the right.
    Colour c = Mix({20, 40, 120}, {250, 160, 60}, y, kSceneHeight - 1);
    c.r = std::min(255, c.r + 40 * x / (kSceneWidth - 1));

    // The sun, brightest in the middle.
    const std::int64_t sun = Squared(x - 1850) + Squared(y - 560);
    if (sun < Squared(300)) c = Mix({255, 250, 200}, {255, 200, 40}, static_cast<int>(sun / 300), 300);

    // A hill, y > 1300 + (x - 900)^2 / 4000, darker further down.
    if (std::int64_t{y - 1300} * 4000 > Squared(x - 900)) {
        c = Mix({60, 170, 70}, {20, 80, 30}, std::min(y - 1300, 600), 600);
    }

    // A red triangle and a blue square beside it.
    if (Edge(1100, 1600, 1300, 1150, x, y) >= 0 && Edge(1300, 1150, 1500, 1600, x, y) >= 0 &&
        Edge(1500, 1600, 1100, 1600, x, y) >= 0) {
        c = {220, 30, 30};
    }
    if (x >= 1600 && x < 1900 && y >= 1300 && y < 1600) c = {30, 50, 220};

    // A magenta ring.
    const std::int64_t ring = Squared(x - 2250) + Squared(y - 1350);
    if (ring >= Squared(150) && ring < Squared(210)) c = {200, 40, 200};

    // The "F": a stem, a long top bar and a shorter middle one.
    const bool stem = x >= 300 && x < 420 && y >= 300 && y < 1100;
    const bool top = x >= 300 && x < 800 && y >= 300 && y < 420;
    const bool middle = x >= 300 && x < 680 && y >= 640 && y < 750;
    if (stem || top || middle) c = {255, 255, 255};

    // A checkerboard along the bottom: fine detail, hard edges.
    if (y >= 1780) c = ((x / 40 + y / 40) % 2 == 0) ? Colour{0, 0, 0} : Colour{255, 255, 255};
    return c;
}

// 4 x 4 samples a pixel, averaged, so edges are smooth but still exactly reproducible.
QImage Render(int width, int height) {
    constexpr int kSamples = 4;
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < kSamples; ++j) {
                for (int i = 0; i < kSamples; ++i) {
                    // The sample's centre, mapped onto the scene.
                    const int sx = static_cast<int>(std::int64_t{(x * kSamples + i) * 2 + 1} * kSceneWidth /
                                                    (std::int64_t{width} * kSamples * 2));
                    const int sy = static_cast<int>(std::int64_t{(y * kSamples + j) * 2 + 1} * kSceneHeight /
                                                    (std::int64_t{height} * kSamples * 2));
                    const Colour c = SceneAt(sx, sy);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            }
            constexpr int kCount = kSamples * kSamples;
            line[x * 3] = static_cast<uchar>((r + kCount / 2) / kCount);
            line[x * 3 + 1] = static_cast<uchar>((g + kCount / 2) / kCount);
            line[x * 3 + 2] = static_cast<uchar>((b + kCount / 2) / kCount);
        }
    }
    return image;
}

bool Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (image.save(path, format, quality)) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "Cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(Render(640, 480), out.filePath(QStringLiteral("ruvelo-sample.jpg")), "JPEG", 90);
    // An odd size, so every side needs stretching and the BMP rows need padding.
    ok = Save(Render(301, 199), out.filePath(QStringLiteral("ruvelo-sample.bmp")), "BMP") && ok;
    ok = Save(Render(400, 300), out.filePath(QStringLiteral("ruvelo-sample.png")), "PNG") && ok;
    return ok ? 0 : 1;
}
