#include "plugins/qt/xqi_image_handler.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"

namespace ruvelo {
namespace {

constexpr char kSignature[] = {0x00, 0x00, 0x01, char(0xB2)};

std::span<const std::uint8_t> AsBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

void Warn(QIODevice* device, const std::string& reason) {
    const QFile* file = qobject_cast<QFile*>(device);
    const QByteArray name = file != nullptr ? QFile::encodeName(file->fileName()) : QByteArray("XQI picture");
    qWarning("%s: %s", name.constData(), reason.c_str());
}

// The rest of the device, or nothing when it holds more than any XQI stream.
// One byte past the largest stream shows that it holds more, and the
// capacity never passes that.
std::optional<std::vector<std::uint8_t>> ReadStream(QIODevice* device) {
    constexpr std::size_t kMostHeld = std::size_t(kLargestXqiFile) + 1;
    std::vector<std::uint8_t> stream;
    if (!device->isSequential()) {
        const qint64 left = device->size() - device->pos();
        if (left < 0 || std::uintmax_t(left) > kLargestXqiFile) return std::nullopt;
        stream.reserve(std::size_t(left));
    }
    std::vector<char> chunk(std::size_t{1} << 16);
    for (qint64 got; stream.size() < kMostHeld && (got = device->read(chunk.data(), qint64(chunk.size()))) > 0;) {
        const std::size_t length = std::min(std::size_t(got), kMostHeld - stream.size());
        if (stream.size() + length > stream.capacity()) {
            stream.reserve(std::min(std::max(stream.size() + length, 2 * stream.capacity()), kMostHeld));
        }
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(length));
    }
    if (stream.size() > kLargestXqiFile) return std::nullopt;
    return stream;
}

std::string BeyondTheLimit(QSize size) {
    return "a " + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
           " picture is beyond the allocation limit";
}

// What QImageIOHandler::allocateImage checks, without allocating: the bytes
// of an RGB888 picture (rows padded to 4 bytes) against QImageReader's limit.
bool WithinAllocationLimit(QSize size) {
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    const qint64 rowBytes = (qint64(size.width()) * 3 + 3) / 4 * 4;
    return limit == 0 || rowBytes * size.height() <= limit;
}

}  // namespace

bool XqiImageHandler::CanRead(QIODevice* device) {
    return device != nullptr && device->peek(sizeof kSignature) == QByteArray(kSignature, sizeof kSignature);
}

bool XqiImageHandler::canRead() const {
    if (!CanRead(device())) return false;
    setFormat("xqi");
    return true;
}

bool XqiImageHandler::read(QImage* image) {
    try {
        // The size first, from the header alone: a picture beyond the
        // allocation limit is refused before the stream is read or decoded.
        const Result<XqiSize> header = ReadXqiSize(AsBytes(device()->peek(kXqiSizeHeaderBytes)));
        std::optional<QSize> wanted;
        XqiScale scale = XqiScale::Whole;
        if (header.Ok()) {
            const QSize whole(header->width, header->height);
            wanted = scaledSize_.isEmpty() ? whole : scaledSize_;
            scale = ScaleForAtLeast(header.Value(), wanted->width(), wanted->height());
            for (const QSize size : {scale == XqiScale::Eighth ? whole / 8 : whole, *wanted}) {
                if (!WithinAllocationLimit(size)) {
                    Warn(device(), BeyondTheLimit(size));
                    return false;
                }
            }
        }
        // Decoded before the picture is allocated: the decoder refuses a
        // size the stream is too short for, so a few bytes cannot make the
        // handler take up to the allocation limit.
        DecodedPlanes planes;
        {
            const std::optional<std::vector<std::uint8_t>> stream = ReadStream(device());
            if (!stream) {
                Warn(device(), "more than " + std::to_string(kLargestXqiFile) + " bytes, larger than any XQI stream");
                return false;
            }
            Result<DecodedXqi> decoded = DecodeXqi(*stream, scale);
            if (!decoded.Ok()) {
                Warn(device(), decoded.Error());
                return false;
            }
            planes = std::move(decoded->planes);
        }
        const QSize size(planes.width, planes.height);
        QImage picture;
        // Refused beyond QImageReader's allocation limit, as Qt's own handlers refuse.
        if (!allocateImage(size, QImage::Format_RGB888, &picture)) {
            Warn(device(), BeyondTheLimit(size));
            return false;
        }
        ConvertToRgb(planes, picture.bits(), std::size_t(picture.bytesPerLine()));
        if (wanted && *wanted != size) {
            picture = picture.scaled(*wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (picture.isNull()) {
                Warn(device(), "not enough memory for the picture");
                return false;
            }
        }
        *image = std::move(picture);
        return true;
    } catch (const std::bad_alloc&) {
        Warn(device(), "not enough memory for the picture");
        return false;
    }
}

QVariant XqiImageHandler::option(ImageOption option) const {
    if (option == ImageFormat) return QImage::Format_RGB888;
    if (option == ScaledSize) return scaledSize_;
    if (option != Size || device() == nullptr) return {};
    const Result<XqiSize> header = ReadXqiSize(AsBytes(device()->peek(kXqiSizeHeaderBytes)));
    if (!header.Ok()) return {};
    return QSize(header->width, header->height);
}

void XqiImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool XqiImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == ScaledSize;
}

}  // namespace ruvelo
