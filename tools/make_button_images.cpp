// Make button images: draws the dialog's toolbar buttons and the program icon.
//
// Usage: make_button_images res [contact-sheet.png]
//
// Writes res/buttons/129.raw..133.raw (16 x 16), res/buttons/large/129.raw..133.raw
// (32 x 32, for 200 % scaling) and res/icons/ruvelo-<size>.png. A .raw file is size x size
// pixels of red, green, blue, straight alpha, top row first, with no header.
//
// Each size is drawn from vectors at that size, with outlines one device pixel wide so
// that small images stay crisp. The grey buttons are computed from the colour ones, never
// drawn, so they cannot drift apart. With a second argument a contact sheet of everything
// enlarged eight times over a light and a dark face is written too, for looking at.
//
// No fonts are used, so the output is the same on every machine.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Shapes are drawn in a 16 x 16 unit square whatever the image size.
constexpr double kUnits = 16.0;

const QColor kBlueLight(0x8c, 0xc4, 0xf5);
const QColor kBlueMid(0x3f, 0x8b, 0xdc);
const QColor kBlueDark(0x1d, 0x5c, 0xb0);
const QColor kBlueOutline(0x12, 0x3c, 0x7c);

using Draw = std::function<void(QPainter &, double px)>;

// A path shrunk by d on every side, so an outline can be a darker outer shape with the
// inner shape filled over it; that keeps edges on pixel boundaries sharp.
QPainterPath Inset(const QPainterPath &path, double d) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * d);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(8);
    return path.subtracted(stroker.createStroke(path)).simplified();
}

void FillOutlined(QPainter &p, const QPainterPath &shape, const QColor &outline, const QBrush &inside,
                  double width) {
    p.fillPath(shape, outline);
    p.fillPath(Inset(shape, width), inside);
}

QLinearGradient Vertical(double top, double bottom, const QColor &from, const QColor &to) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QImage Blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A soft shadow of the silhouette, offset down and right, as the bottom layer. It stays
// close at button sizes and grows with large icons so it still reads there.
void PaintShadow(QImage &image, const QPainterPath &silhouette, double px) {
    const int size = image.width();
    const double offset = size <= 16 ? px : size <= 32 ? 1.5 * px : kUnits / 24;
    const int radius = std::max(1, size / 40);
    QImage mask = Blank(size);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / kUnits, size / kUnits);
        p.fillPath(silhouette.translated(offset, offset), Qt::black);
    }
    // A separable tent blur of the alpha, in integers.
    std::vector<int> alpha(size * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) alpha[y * size + x] = qAlpha(mask.pixel(x, y));
    auto pass = [&](const std::vector<int> &in, int stepX, int stepY) {
        std::vector<int> out(size * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    const int sx = x + d * stepX;
                    const int sy = y + d * stepY;
                    if (sx >= 0 && sy >= 0 && sx < size && sy < size) sum += (radius + 1 - std::abs(d)) * in[sy * size + sx];
                }
                out[y * size + x] = sum;
            }
        }
        return out;
    };
    const std::vector<int> blurred = pass(pass(alpha, 1, 0), 0, 1);
    const int weight = (radius + 1) * (radius + 1) * (radius + 1) * (radius + 1);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int a = blurred[y * size + x] * 70 / (weight * 255);
            if (a > 0) image.setPixel(x, y, qRgba(0, 0, 0, a));
        }
    }
}

QImage Render(int size, const QPainterPath &shadow, const Draw &draw) {
    QImage image = Blank(size);
    const double px = kUnits / size;
    if (!shadow.isEmpty()) PaintShadow(image, shadow, px);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kUnits, size / kUnits);
    draw(p, px);
    return image;
}

// 129, About: a round blue button with a white question mark.
QImage DrawAbout(int size) {
    QPainterPath disc;
    disc.addEllipse(QPointF(8, 8), 7, 7);
    return Render(size, disc, [&](QPainter &p, double px) {
        QRadialGradient face(QPointF(6.5, 5), 10);
        face.setColorAt(0, kBlueLight);
        face.setColorAt(0.45, kBlueMid);
        face.setColorAt(1, kBlueDark);
        FillOutlined(p, disc, kBlueOutline, face, px);

        // The question mark as strokes: a hook over the top, a short stem, and a dot.
        const double width = size >= 32 ? 2.1 : 2.0;
        const QRectF bow(8 - 2.35, 3.2, 4.7, 4.7);
        QPainterPath hook;
        hook.arcMoveTo(bow, 172);
        hook.arcTo(bow, 172, -232);
        hook.quadTo(QPointF(8, 8.6), QPointF(8, 9.6));
        hook.lineTo(8, 10.0);
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(Qt::FlatCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        QPainterPath mark = stroker.createStroke(hook);
        mark.addEllipse(QPointF(8, 12.3), width * 0.58, width * 0.58);
        // A faint dark rim lifts the white off the light top of the disc.
        p.strokePath(mark, QPen(QColor(10, 40, 90, 70), px * 1.2));
        p.fillPath(mark, Qt::white);
    });
}

// 130, Open picture: a blue folder with a small framed picture over its upper right corner.
QImage DrawOpen(int size) {
    const QPainterPath back = Polygon({{1, 3}, {5.5, 3}, {7, 4.5}, {13, 4.5}, {13, 14}, {1, 14}});
    const QPainterPath front = Polygon({{3, 8}, {15, 8}, {13, 14}, {1, 14}});
    const QRectF frame(8, 1, 7, 6);
    QPainterPath silhouette = back.united(front);
    silhouette.addRect(frame);
    return Render(size, silhouette.simplified(), [&](QPainter &p, double px) {
        FillOutlined(p, back, kBlueOutline, Vertical(3, 14, kBlueMid, kBlueDark), px);

        // The picture: dark outline, white mat, then sky, sun and a green hill.
        QPainterPath framePath;
        framePath.addRect(frame);
        p.fillPath(framePath, QColor(0x30, 0x38, 0x44));
        const double mat = size >= 32 ? 1.5 * px : 0;
        const QRectF matRect = frame.adjusted(px, px, -px, -px);
        p.fillRect(matRect, Qt::white);
        const QRectF view = matRect.adjusted(mat, mat, -mat, -mat);
        p.save();
        p.setClipRect(view);
        p.fillRect(view, Vertical(view.top(), view.bottom(), QColor(0x6f, 0xc8, 0xf4), QColor(0xc8, 0xec, 0xff)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xc8, 0x20));
        p.drawEllipse(QPointF(view.right() - 1.3, view.top() + 1.2), 0.85, 0.85);
        QPainterPath hill;
        hill.moveTo(view.left(), view.bottom() - 1.2);
        hill.quadTo(QPointF(view.left() + 2.2, view.bottom() - 3.2), QPointF(view.right() + 1, view.bottom() - 0.3));
        hill.lineTo(view.right(), view.bottom());
        hill.lineTo(view.left(), view.bottom());
        hill.closeSubpath();
        p.fillPath(hill, QColor(0x3c, 0xa8, 0x3c));
        p.restore();

        // The front flap over everything, drawn open so the folder reads as "open".
        FillOutlined(p, front, kBlueOutline, Vertical(8, 14, kBlueLight, kBlueMid), px);
    });
}

// 132, Generate: a blue diskette with a white label.
QImage DrawGenerate(int size) {
    // Whole pixels at 16; at 32 half a unit in, which is still whole pixels and leaves
    // room for the shadow.
    const double in = size >= 32 ? 0.5 : 0;
    const double left = 1 + in;
    const double top = 1 + in;
    const double right = 15 - in;
    const double bottom = 15 - in;
    const QPainterPath body = Polygon({{left, top}, {right - 3, top}, {right, top + 3}, {right, bottom}, {left, bottom}});
    return Render(size, body, [&](QPainter &p, double px) {
        FillOutlined(p, body, kBlueOutline, Vertical(top, bottom, kBlueMid, kBlueDark), px);

        // The metal shutter at the top with its window.
        QPainterPath shutter;
        shutter.addRect(QRectF(4, top, 7, 6 - top));
        FillOutlined(p, shutter, kBlueOutline, Vertical(top, 6, QColor(0xf0, 0xf3, 0xf7), QColor(0xa8, 0xb4, 0xc2)),
                     px);
        p.fillRect(QRectF(8, top + px, 2, 5 - top - px), kBlueOutline);

        // The label, with ruled lines where there is room for them.
        QPainterPath label;
        label.addRect(QRectF(3, 8, 10, bottom - 8));
        FillOutlined(p, label, kBlueOutline, Vertical(8, bottom, Qt::white, QColor(0xe2, 0xe8, 0xf0)), px);
        if (size >= 32) {
            p.fillRect(QRectF(4.5, 10, 7, px), QColor(0x9c, 0xb8, 0xdc));
            p.fillRect(QRectF(4.5, 12, 7, px), QColor(0x9c, 0xb8, 0xdc));
        } else {
            p.fillRect(QRectF(5, 11, 6, px), QColor(0xb4, 0xc8, 0xe4));
        }
    });
}

// 128, the program icon: two green arrows, the upper pointing right, the lower left.
QImage DrawIcon(int size) {
    auto arrow = [](double centreY, bool right) {
        // Pointing right in units; mirrored about x = 8 for the left one.
        // Straight edges on whole units, so they fall on pixel boundaries at every size.
        const double shaft = 1.5;
        const double head = 3.5;
        QPainterPath a = Polygon({{1, centreY - shaft},
                                  {9, centreY - shaft},
                                  {9, centreY - head},
                                  {15, centreY},
                                  {9, centreY + head},
                                  {9, centreY + shaft},
                                  {1, centreY + shaft}});
        if (!right) a = QTransform(-1, 0, 0, 1, 16, 0).map(a);
        return a;
    };
    const QPainterPath upper = arrow(4.5, true);
    const QPainterPath lower = arrow(11.5, false);
    return Render(size, upper.united(lower), [&](QPainter &p, double px) {
        // Outline one pixel at small sizes, growing gently with size so big icons keep it.
        const double width = std::max(px, kUnits / 24 / 2.2);
        auto paintArrow = [&](const QPainterPath &a, double top, double bottom) {
            FillOutlined(p, a, QColor(0x1c, 0x5e, 0x1a),
                         Vertical(top, bottom, QColor(0x9a, 0xe0, 0x6a), QColor(0x2e, 0x96, 0x28)), width);
        };
        paintArrow(upper, 1.1, 7.9);
        paintArrow(lower, 8.1, 14.9);
    });
}

QImage Grey(const QImage &colour) {
    QImage grey = colour.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < grey.height(); ++y) {
        uchar *px = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x, px += 4) {
            const int hi = std::max({px[0], px[1], px[2]});
            const int lo = std::min({px[0], px[1], px[2]});
            px[0] = px[1] = px[2] = static_cast<uchar>((hi + lo) / 2);
        }
    }
    return grey;
}

QByteArray RawBytes(const QImage &image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    return bytes;
}

bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_button_images: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads back what was written: exact lengths, grey rule, and a transparent corner.
bool Verify(const QString &dir, int size) {
    bool ok = true;
    const qsizetype expected = qsizetype{size} * size * 4;
    auto load = [&](int id) {
        const QString path = QStringLiteral("%1/%2.raw").arg(dir).arg(id);
        const QByteArray bytes = ReadFile(path);
        if (bytes.size() != expected) {
            std::fprintf(stderr, "make_button_images: %s is %lld bytes, not %lld\n", qPrintable(path),
                         static_cast<long long>(bytes.size()), static_cast<long long>(expected));
            ok = false;
        } else if (bytes[3] != 0) {
            std::fprintf(stderr, "make_button_images: %s has no transparent corner\n", qPrintable(path));
            ok = false;
        }
        return bytes;
    };
    for (int id : {129, 130, 131, 132, 133}) load(id);
    for (auto [colourId, greyId] : {std::pair{130, 131}, std::pair{132, 133}}) {
        const QByteArray colour = load(colourId);
        const QByteArray grey = load(greyId);
        if (colour.size() != expected || grey.size() != expected) continue;
        for (qsizetype i = 0; i < expected; i += 4) {
            const auto c = [&](qsizetype k) { return static_cast<unsigned char>(colour[i + k]); };
            const int want = (std::max({c(0), c(1), c(2)}) + std::min({c(0), c(1), c(2)})) / 2;
            const auto g = [&](qsizetype k) { return static_cast<unsigned char>(grey[i + k]); };
            if (g(0) != want || g(1) != want || g(2) != want || g(3) != c(3)) {
                std::fprintf(stderr, "make_button_images: %s/%d.raw differs from grey of %d.raw at byte %lld\n",
                             qPrintable(dir), greyId, colourId, static_cast<long long>(i));
                ok = false;
                break;
            }
        }
    }
    return ok;
}

QImage FromRaw(const QByteArray &bytes, int size) {
    QImage image(size, size, QImage::Format_RGBA8888);
    for (int y = 0; y < size; ++y) std::memcpy(image.scanLine(y), bytes.constData() + y * size * 4, size * 4);
    return image;
}

// Everything eight times larger, nearest neighbour, over a light and a dark face.
bool WriteSheet(const QString &res, const QString &sheetPath) {
    constexpr int kScale = 8;
    constexpr int kGap = 8;
    std::vector<std::vector<QImage>> rows;
    for (const char *dir : {"buttons", "buttons/large"}) {
        const int size = QString(dir).contains("large") ? 32 : 16;
        std::vector<QImage> row;
        for (int id = 129; id <= 133; ++id)
            row.push_back(FromRaw(ReadFile(QStringLiteral("%1/%2/%3.raw").arg(res, dir).arg(id)), size));
        rows.push_back(row);
    }
    std::vector<QImage> icons;
    for (int size : {16, 32, 48, 64}) icons.push_back(QImage(QStringLiteral("%1/icons/ruvelo-%2.png").arg(res).arg(size)));
    rows.push_back(icons);

    int width = 0;
    int height = kGap;
    for (const auto &row : rows) {
        int w = kGap;
        int h = 0;
        for (const QImage &image : row) {
            w += image.width() * kScale + kGap;
            h = std::max(h, image.height() * kScale);
        }
        width = std::max(width, w);
        height += h + kGap;
    }
    QImage sheet(width * 2, height, QImage::Format_ARGB32);
    QPainter p(&sheet);
    p.fillRect(0, 0, width, height, QColor(0xf0, 0xf0, 0xf0));
    p.fillRect(width, 0, width, height, QColor(0x2b, 0x2b, 0x2b));
    for (int side = 0; side < 2; ++side) {
        int y = kGap;
        for (const auto &row : rows) {
            int x = side * width + kGap;
            int h = 0;
            for (const QImage &image : row) {
                p.drawImage(QRect(x, y, image.width() * kScale, image.height() * kScale), image);
                x += image.width() * kScale + kGap;
                h = std::max(h, image.height() * kScale);
            }
            y += h + kGap;
        }
    }
    p.end();
    return sheet.save(sheetPath, "PNG");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_button_images RES_DIR [CONTACT_SHEET.png]\n");
        return 2;
    }
    const QString res = QString::fromLocal8Bit(argv[1]);
    const QDir root(res);
    if (!root.mkpath("buttons/large") || !root.mkpath("icons")) {
        std::fprintf(stderr, "make_button_images: cannot create folders under %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    for (int size : {16, 32}) {
        const QString dir = res + (size == 16 ? "/buttons" : "/buttons/large");
        const QImage about = DrawAbout(size);
        const QImage open = DrawOpen(size);
        const QImage generate = DrawGenerate(size);
        ok &= WriteFile(dir + "/129.raw", RawBytes(about));
        ok &= WriteFile(dir + "/130.raw", RawBytes(open));
        ok &= WriteFile(dir + "/131.raw", RawBytes(Grey(open)));
        ok &= WriteFile(dir + "/132.raw", RawBytes(generate));
        ok &= WriteFile(dir + "/133.raw", RawBytes(Grey(generate)));
        ok &= Verify(dir, size);
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("%1/icons/ruvelo-%2.png").arg(res).arg(size);
        if (!DrawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "make_button_images: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    if (ok && argc == 3) ok = WriteSheet(res, QString::fromLocal8Bit(argv[2]));
    return ok ? 0 : 1;
}
