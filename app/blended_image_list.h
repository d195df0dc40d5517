// Blended image list: straight-alpha RGBA button images blended over the colour behind the buttons.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <functional>
#include <optional>

namespace ruvelo::app {

struct BlendedImageSpec {
    int m_nResourceId;
    bool m_bLarge;  // 32 x 32 if set, 16 x 16 if not
};

// The bytes of a "RAW" resource, or nothing when it is missing.
using RawResourceLoader = std::function<std::optional<QByteArray>(int resourceId, bool large)>;

// The application's own RAW resources.
std::optional<QByteArray> LoadRawResource(int resourceId, bool large);

// (source * alpha + background * (255 - alpha)) / 255, truncated.
int BlendChannel(int source, int background, int alpha);

// An opaque size x size image of the resource blended over `background`,
// or a null image when the resource is missing or not exactly size * size * 4 bytes.
QImage BuildBlendedBitmap(const BlendedImageSpec& record, QRgb background, const RawResourceLoader& load);

// The size x size image of the resource with its own straight alpha, for
// buttons drawn on a panel of the style's (hovered, pressed), which no one
// colour matches; a null image as BuildBlendedBitmap gives one.
QImage BuildTransparentBitmap(const BlendedImageSpec& record, const RawResourceLoader& load);

// The colour the images are blended over, asked for at every build.
using BackgroundColour = std::function<QRgb()>;

// The button-face colour of the application palette.
QRgb ButtonFaceColour();

class CBlendedImageList {
public:
    explicit CBlendedImageList(bool large, RawResourceLoader load = LoadRawResource,
                               BackgroundColour background = ButtonFaceColour);

    // Builds the image over the current background colour and appends it; an
    // image that cannot be built is not added, and later ones move up.
    void AddImage(int resourceId);

    // Builds every recorded image again over the current background colour.
    void Rebuild();

    const QList<QPixmap>& Images() const { return m_list; }

private:
    QList<QPixmap> m_list;
    QList<BlendedImageSpec> m_specs;
    bool m_bLarge;
    RawResourceLoader m_load;
    BackgroundColour m_background;
};

}  // namespace ruvelo::app
