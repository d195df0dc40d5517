#include "picture/picture_file.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/regular_file.h"
#include "encoder/xqi_format.h"
#include "picture/cut_short.h"
#include "picture/stored_header.h"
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

QString TooLargeMessage(std::int64_t width, std::int64_t height) {
    return QStringLiteral("Picture is %1 x %2 pixels; XQI holds at most %3 x %4")
        .arg(width)
        .arg(height)
        .arg(kMaxXqiWidth)
        .arg(kMaxXqiHeight);
}

// Empty sides are left to the decoder, which says what is wrong with them.
bool BeyondTheFormat(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && !FitsXqiFormat(width, height);
}

// Why a picture of these stored sides is refused, if XQI cannot hold it
// upright. Qt is asked for the orientation only when that decides: for it
// Qt reads the whole header, and complains on the standard error stream
// about any fault it meets there. Beyond the format either way, the
// message names the sides as stored.
std::optional<QString> SizeRefusal(StoredSides stored, QImageReader& reader) {
    const bool asStored = BeyondTheFormat(stored.width, stored.height);
    const bool turnedOver = BeyondTheFormat(stored.height, stored.width);
    if (!asStored && !turnedOver) return std::nullopt;
    const bool turned =
        asStored != turnedOver && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    const StoredSides upright = turned ? StoredSides{stored.height, stored.width} : stored;
    if (!BeyondTheFormat(upright.width, upright.height)) return std::nullopt;
    return TooLargeMessage(upright.width, upright.height);
}

// The limit is process-wide: only ever raise it, so a caller that lifted it
// altogether (0) or further keeps its choice.
void AllowXqiSizedPictures() {
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < kAllocationLimitMiB) QImageReader::setAllocationLimit(kAllocationLimitMiB);
}

// What the file's own headers say, read before Qt decodes anything.
struct HeaderFacts {
    std::optional<StoredSides> sides;
    std::optional<int> bitsPerPixel;
    bool cutShort = false;
};

HeaderFacts ReadHeaderFacts(const QString& path, const QByteArray& format) {
    HeaderFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return facts;
    const std::string name = format.toStdString();
    // Read, not mapped: a file shrinking under us must not end in a bus
    // error. A JPEG's frame header follows its metadata segments, each at
    // most 64 KiB; 16 MiB leaves room for hundreds of them. No more than
    // the file holds is asked for: read() allocates what it is asked for.
    const QByteArray head = file.read(std::min<qint64>(file.size(), 16 << 20));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                              static_cast<std::size_t>(head.size()));
    facts.sides = StoredPictureSides(bytes, name);
    facts.bitsPerPixel = StoredBitsPerPixel(bytes, name);
    facts.cutShort = IsCutShort(file, name);
    return facts;
}

// Qt passes a top-down BMP's height on negative, as the file stores it;
// 0 x 0 when it does not tell.
StoredSides DeclaredSides(QImageReader& reader) {
    const QSize size = reader.size();
    if (size == QSize()) return {};
    return {std::abs(std::int64_t{size.width()}), std::abs(std::int64_t{size.height()})};
}

// Why `path` cannot be read as a picture, or nothing when it is a regular
// file that opens.
std::optional<PictureLoadResult> Unreadable(const QString& path) {
    const RegularFile file(QFile::encodeName(path).toStdString());
    PictureLoadResult result;
    switch (file.status()) {
    case RegularFile::Status::Open: return std::nullopt;
    case RegularFile::Status::CannotOpen: result.systemError = file.SystemError(); break;
    case RegularFile::Status::Folder: result.systemError = EISDIR; break;
    case RegularFile::Status::NotRegular: result.error = QStringLiteral("Not a regular file"); break;
    }
    return result;
}

}  // namespace

QString PictureLoadResult::Message() const {
    if (!error.isEmpty() || systemError == 0) return error;
    return QString::fromLocal8Bit(std::strerror(systemError));
}

PictureLoadResult LoadPictureFile(const QString& path) {
    AllowXqiSizedPictures();
    if (std::optional<PictureLoadResult> unreadable = Unreadable(path)) return std::move(*unreadable);
    if (IsXqiFile(path)) return LoadXqiPicture(path);

    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);

    const QByteArray format = reader.format();
    if (format.isEmpty() && reader.error() != QImageReader::UnsupportedFormatError) {
        return Failure(reader.errorString());  // missing or unreadable file
    }
    if (!kAcceptedFormats.contains(format)) {
        if (QFileInfo(path).size() == 0) return Failure(QStringLiteral("File is empty"));
        return Failure(QStringLiteral("Not a GIF, BMP, JPEG, PNG or XQI file"));
    }

    // Sizes beyond the format are refused before Qt allocates. The header's
    // own sides come first: Qt tells none for headers it refuses, and a GIF's
    // first image may be smaller than the screen Qt decodes it onto.
    const HeaderFacts header = ReadHeaderFacts(path, format);
    if (const auto refusal = SizeRefusal(header.sides.value_or(StoredSides{}), reader)) return Failure(*refusal);
    if (header.cutShort) return Failure(QStringLiteral("File is cut short: it ends before the picture data does"));
    if (const auto refusal = SizeRefusal(DeclaredSides(reader), reader)) return Failure(*refusal);

    QImage image = reader.read();
    if (image.isNull()) return Failure(reader.errorString());
    // For a header that did not tell its size, or told it wrong.
    if (!FitsXqiFormat(image.width(), image.height())) {
        return Failure(TooLargeMessage(image.width(), image.height()));
    }

    LoadedPicture loaded;
    loaded.info.width = image.width();
    loaded.info.height = image.height();
    loaded.info.planes = 1;
    loaded.info.bitsPerPixel = header.bitsPerPixel.value_or(image.depth());
    loaded.image = std::move(image);

    PictureLoadResult result;
    result.picture = std::move(loaded);
    return result;
}

}  // namespace ruvelo
