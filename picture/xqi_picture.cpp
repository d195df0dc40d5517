/*
 * Turns an XQI file into a loaded picture: read the bytes, decode them to planes, convert the
 * planes to an RGB image. Each stage runs only if the one before succeeded, and the first failure
 * returns its message with no picture set.
 */
#include "picture/xqi_picture.h"

#include <QFile>

#include "decoder/xqi_file_bytes.h"
#include "decoder/ycbcr_to_rgb.h"
#include "encoder/xqi_format.h"

namespace ruvelo {

bool IsXqiFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(4);
    // The explicit length is needed because the marker begins with zero bytes; a file shorter than
    // four bytes compares unequal.
    return head == QByteArray("\x00\x00\x01\xB2", 4);
}

QImage XqiPlanesToImage(const DecodedPlanes& planes) {
    QImage image(planes.width, planes.height, QImage::Format_RGB888);
    // QImage pads rows to 4-byte boundaries, so the converter gets the real stride: 5 pixels take
    // 15 bytes in a 16-byte row.
    if (!image.isNull()) ConvertToRgb(planes, image.bits(), std::size_t(image.bytesPerLine()));
    return image;
}

PictureLoadResult LoadXqiPicture(const QString& path) {
    PictureLoadResult result;
    const FileBytes read = ReadXqiFileBytes(QFile::encodeName(path).toStdString());
    if (!read.error.empty()) {
        result.error = QString::fromStdString(read.error);
        return result;
    }
    const XqiDecodeResult decoded = DecodeXqi(read.bytes);
    if (!decoded.Ok()) {
        result.error = QString::fromStdString(decoded.error);
        return result;
    }
    QImage image = XqiPlanesToImage(decoded.planes);
    if (image.isNull()) {
        result.error = QStringLiteral("Not enough memory for the picture");
        return result;
    }
    LoadedPicture loaded;
    // The sides must be taken before the image is moved from below.
    loaded.info = {image.width(), image.height(), 1, 24};  // decoded to 24-bit colour
    loaded.image = std::move(image);
    result.picture = std::move(loaded);
    return result;
}

}  // namespace ruvelo
