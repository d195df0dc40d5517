// Preview fit: where a picture is drawn in the preview area, filling its width or its height with the aspect kept.
#pragma once

#include <QRect>

namespace ruvelo::app {

// `area` as left, top, right, bottom; returns left, top, width, height.
// The comparison and the fitted width use the single-precision width the
// area's height gives; the fitted height uses the double-precision ratio.
QRect FitPreviewRect(int left, int top, int right, int bottom, int pictureWidth, int pictureHeight);

}  // namespace ruvelo::app
