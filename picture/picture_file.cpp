#include "picture/picture_file.h"

#include <QByteArrayList>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "encoder/xqi_format.h"
#include "picture/stored_depth.h"
#include "picture/xqi_picture.h"

namespace ruvelo {
namespace {

// The largest picture XQI holds, 65520 x 2800, decoded to the widest format
// Qt uses for these four (8-byte RGBA64, for 16-bit PNGs), takes
// 65520 * 8 * 2800 bytes = 1399.7 MiB. Qt's default of 128 MiB would refuse
// pictures the format can hold; anything bigger is refused from the header
// before Qt allocates, so there is no need to go higher.
constexpr int kAllocationLimitMiB = 1400;

const QByteArrayList kAcceptedFormats = {"gif", "bmp", "jpeg", "png"};

PictureLoadResult Failure(const QString& error) {
    PictureLoadResult result;
    result.error = error.isEmpty() ? QStringLiteral("Cannot read the picture") : error;
    return result;
}

QString TooLargeMessage(QSize size) {
    return QStringLiteral("Picture is %1 x %2 pixels; XQI holds at most %3 x %4")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxXqiWidth)
        .arg(kMaxXqiHeight);
}

// The limit is process-wide: only ever raise it, so a caller that lifted it
// altogether (0) or further keeps its choice.
void AllowXqiSizedPictures() {
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < kAllocationLimitMiB) QImageReader::setAllocationLimit(kAllocationLimitMiB);
}

std::optional<int> FileBitsPerPixel(const QString& path, const QByteArray& format) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read, not mapped: a file shrinking under us must not end in a bus
    // error. A JPEG's frame header follows its metadata segments, each at
    // most 64 KiB; 16 MiB leaves room for hundreds of them. No more than
    // the file holds is asked for: read() allocates what it is asked for.
    const QByteArray head = file.read(std::min<qint64>(file.size(), 16 << 20));
    return StoredBitsPerPixel({reinterpret_cast<const std::uint8_t*>(head.constData()),
                               static_cast<std::size_t>(head.size())},
                              format.toStdString());
}

// Qt passes a top-down BMP's height on negative, as the file stores it.
QSize DeclaredSize(QImageReader& reader) {
    const QSize size = reader.size();
    if (size == QSize()) return size;  // not told
    return {std::abs(size.width()), std::abs(size.height())};
}

// errno of opening the file for reading, 0 when it opens.
int OpenError(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

QString PictureLoadResult::Message() const {
    if (!error.isEmpty() || systemError == 0) return error;
    return QString::fromLocal8Bit(std::strerror(systemError));
}

PictureLoadResult LoadPictureFile(const QString& path) {
    AllowXqiSizedPictures();
    if (const int openError = OpenError(path)) {
        PictureLoadResult result;
        result.systemError = openError;
        return result;
    }
    if (IsXqiFile(path)) return LoadXqiPicture(path);

    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);

    const QByteArray format = reader.format();
    if (format.isEmpty() && reader.error() != QImageReader::UnsupportedFormatError) {
        return Failure(reader.errorString());  // missing or unreadable file
    }
    if (!kAcceptedFormats.contains(format)) {
        return Failure(QStringLiteral("Not a GIF, BMP, JPEG, PNG or XQI file"));
    }

    // An empty declared size is left to the decoder, which says what is wrong with it.
    const QSize stored = DeclaredSize(reader);
    if (!stored.isEmpty()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? stored.transposed() : stored;
        if (!FitsXqiFormat(upright.width(), upright.height())) return Failure(TooLargeMessage(upright));
    }

    QImage image = reader.read();
    if (image.isNull()) return Failure(reader.errorString());
    // For a header that did not tell its size, or told it wrong.
    if (!FitsXqiFormat(image.width(), image.height())) return Failure(TooLargeMessage(image.size()));

    LoadedPicture loaded;
    loaded.info.width = image.width();
    loaded.info.height = image.height();
    loaded.info.planes = 1;
    loaded.info.bitsPerPixel = FileBitsPerPixel(path, format).value_or(image.depth());
    loaded.image = std::move(image);

    PictureLoadResult result;
    result.picture = std::move(loaded);
    return result;
}

}  // namespace ruvelo
