/*
 * Finds which side of the area limits the picture, fills that side and centres the picture along
 * the other.
 */
#include "app/fit_preview_rect.h"

namespace ruvelo::app {

QRect FitPreviewRect(int left, int top, int right, int bottom, int pictureWidth, int pictureHeight) {
    const int areaWidth = right - left;
    const int areaHeight = bottom - top;
    const double ratio = double(pictureWidth) / double(pictureHeight);
    const float fittedWidth = static_cast<float>(areaHeight * ratio);
    if (float(areaWidth) < fittedWidth) {
        // A 400 x 100 picture in a 200 x 100 area has ratio 4, so it becomes 200 x 50, 25 down.
        const int fittedHeight = static_cast<int>(areaWidth / ratio);
        return {left, top + (areaHeight - fittedHeight) / 2, areaWidth, fittedHeight};
    }
    const int width = static_cast<int>(fittedWidth);
    return {left + (areaWidth - width) / 2, top, width, areaHeight};
}

}  // namespace ruvelo::app
