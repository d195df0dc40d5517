/*
 * Turns raw RGBA bytes into button pixmaps, either flattened onto a background colour or with
 * their transparency kept. The list keeps the finished pixmaps beside the specs they were built
 * from, so a colour change needs only Rebuild. The loader and the background source are passed in
 * as functions and called again for later builds.
 */
#include "app/blended_image_list.h"

#include <QApplication>
#include <QFile>
#include <QPalette>

#include "app/resources.h"

namespace ruvelo::app {

std::optional<QByteArray> LoadRawResource(int resourceId, bool large) {
    EnsureResources();
    QFile file(QStringLiteral(":/buttons/%1%2.raw").arg(large ? QStringLiteral("large/") : QString()).arg(resourceId));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

int BlendChannel(int source, int background, int alpha) {
    // Alpha 0 gives the background and 255 the source; 200 over 100 at alpha 128 is 38300 / 255,
    // so 150.
    return (source * alpha + background * (255 - alpha)) / 255;
}

QImage BuildBlendedBitmap(const BlendedImageSpec& record, QRgb background, const RawResourceLoader& load) {
    const int size = record.m_bLarge ? 32 : 16;
    const std::optional<QByteArray> raw = load(record.m_nResourceId, record.m_bLarge);
    // 1024 bytes for a small image, 4096 for a large one: the loops below index up to that size
    // without further checks.
    if (!raw || raw->size() != size * size * 4) return {};

    QImage image(size, size, QImage::Format_RGB32);
    const auto* source = reinterpret_cast<const uchar*>(raw->constData());
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const uchar* p = source + (y * size + x) * 4;  // red, green, blue, straight alpha
            row[x] = qRgb(BlendChannel(p[0], qRed(background), p[3]), BlendChannel(p[1], qGreen(background), p[3]),
                          BlendChannel(p[2], qBlue(background), p[3]));
        }
    }
    return image;
}

// The QImage made here only views the bytes of `raw`, which is destroyed on return, so the result
// must be a deep copy.
QImage BuildTransparentBitmap(const BlendedImageSpec& record, const RawResourceLoader& load) {
    const int size = record.m_bLarge ? 32 : 16;
    const std::optional<QByteArray> raw = load(record.m_nResourceId, record.m_bLarge);
    if (!raw || raw->size() != size * size * 4) return {};
    // Red, green, blue, straight alpha: the byte order of Format_RGBA8888.
    return QImage(reinterpret_cast<const uchar*>(raw->constData()), size, size, size * 4, QImage::Format_RGBA8888).copy();
}

QRgb ButtonFaceColour() { return QApplication::palette().color(QPalette::Active, QPalette::Button).rgb(); }

CBlendedImageList::CBlendedImageList(bool large, RawResourceLoader load, BackgroundColour background)
    : m_bLarge(large), m_load(std::move(load)), m_background(std::move(background)) {}

void CBlendedImageList::AddImage(int resourceId) {
    const BlendedImageSpec record{resourceId, m_bLarge};
    const QImage image = BuildBlendedBitmap(record, m_background(), m_load);
    // Leaving before both appends keeps each new pixmap paired with its spec.
    if (image.isNull()) return;
    m_specs.append(record);
    m_list.append(QPixmap::fromImage(image));
}

void CBlendedImageList::Rebuild() {
    m_list.clear();
    // Asked for once, so the whole pass uses one colour.
    const QRgb background = m_background();
    for (const BlendedImageSpec& record : m_specs) {
        const QImage image = BuildBlendedBitmap(record, background, m_load);
        if (!image.isNull()) m_list.append(QPixmap::fromImage(image));
    }
}

}  // namespace ruvelo::app
