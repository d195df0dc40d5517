#include "picture/picture_file.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "encoder/xqi_format.h"
#include "picture/bmp_reader.h"
#include "picture/gif_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/oriented_reader.h"
#include "picture/png_reader.h"
#include "picture/profile_converting_reader.h"
#include "picture/stretch_indices.h"
#include "picture/stretched_bands.h"
#include "picture/xqi_picture_reader.h"

namespace ruvelo {
namespace {

enum class Format { Bmp, Gif, Jpeg, Png, Xqi, Other };

bool StartsWith(const std::array<std::uint8_t, 8>& head, std::size_t length, std::string_view magic) {
    return length >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

Format FormatOf(InputFile& file) {
    std::array<std::uint8_t, 8> head{};
    const std::size_t length = file.ReadAt(0, head.data(), head.size());
    if (StartsWith(head, length, "BM")) return Format::Bmp;
    if (StartsWith(head, length, "GIF87a") || StartsWith(head, length, "GIF89a")) return Format::Gif;
    if (StartsWith(head, length, "\xFF\xD8")) return Format::Jpeg;
    if (StartsWith(head, length, "\x89PNG\r\n\x1A\n")) return Format::Png;
    if (StartsWith(head, length, std::string_view("\x00\x00\x01\xB2", 4))) return Format::Xqi;
    return Format::Other;
}

ReaderOpenResult OpenReader(Format format, InputFile file, const WarningSink& warn) {
    switch (format) {
    case Format::Bmp: return OpenBmpReader(std::move(file), warn);
    case Format::Gif: return OpenGifReader(std::move(file), warn);
    case Format::Jpeg: return OpenJpegReader(std::move(file), warn);
    case Format::Png: return OpenPngReader(std::move(file), warn);
    case Format::Xqi: return OpenXqiPictureReader(std::move(file));
    case Format::Other: break;
    }
    return {nullptr, "Not a GIF, BMP, JPEG, PNG or XQI file"};
}

// Empty sides are left to the readers, which say what is wrong with them.
bool BeyondTheFormat(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && !FitsXqiFormat(width, height);
}

// Why a picture of these stored sides is refused, if XQI cannot hold it
// upright. Beyond the format either way, the message names the sides as stored.
std::optional<std::string> SizeRefusal(const PictureHeader& header) {
    const bool turned = header.orientation >= 5;
    const std::int64_t width = turned ? header.height : header.width;
    const std::int64_t height = turned ? header.width : header.height;
    if (!BeyondTheFormat(width, height)) return std::nullopt;
    const bool bothWays = BeyondTheFormat(header.width, header.height) && BeyondTheFormat(header.height, header.width);
    return "Picture is " + std::to_string(bothWays ? header.width : width) + " x " +
           std::to_string(bothWays ? header.height : height) + " pixels; XQI holds at most " +
           std::to_string(kMaxXqiWidth) + " x " + std::to_string(kMaxXqiHeight);
}

OpenedPicture Failure(std::string error, int systemError = 0) {
    OpenedPicture opened;
    opened.failure = {std::move(error), systemError};
    return opened;
}

}  // namespace

std::string PictureError::Message() const {
    if (!error.empty() || systemError == 0) return error;
    return std::strerror(systemError);
}

OpenedPicture OpenPicture(const std::filesystem::path& path, const PictureOpenOptions& options) {
    InputFile file(path);
    switch (file.File().status()) {
    case RegularFile::Status::Open: break;
    case RegularFile::Status::CannotOpen: return Failure({}, file.File().SystemError());
    case RegularFile::Status::Folder: return Failure({}, EISDIR);
    case RegularFile::Status::NotRegular: return Failure("Not a regular file");
    }
    if (file.Size() == 0) return Failure("File is empty");
    const Format format = FormatOf(file);
    ReaderOpenResult opened = OpenReader(format, std::move(file), options.warn);
    if (!opened.reader) return Failure(opened.error.empty() ? "Cannot read the picture" : opened.error);
    const PictureHeader header = opened.reader->Header();
    if (const auto refusal = SizeRefusal(header)) return Failure(*refusal);
    if (header.width <= 0 || header.height <= 0) return Failure("Picture has no pixels");

    OpenedPicture picture;
    picture.reader = std::move(opened.reader);
    // The profile is judged before any pixel is decoded, with the picture
    // already accepted by its sides.
    if (!options.keepColours) picture.reader = ConvertedToSrgb(std::move(picture.reader), options.warn);
    if (header.orientation != 1) picture.reader = std::make_unique<OrientedReader>(std::move(picture.reader));
    picture.info.width = int(picture.reader->Header().width);
    picture.info.height = int(picture.reader->Header().height);
    picture.info.bitsPerPixel = picture.reader->Header().bitsPerPixel;
    return picture;
}

PictureLoadResult LoadPictureFile(const std::filesystem::path& path, const PictureOpenOptions& options) {
    OpenedPicture opened = OpenPicture(path, options);
    if (!opened.reader) return {std::nullopt, opened.failure};
    PictureReader& reader = *opened.reader;
    LoadedPicture loaded{{opened.info.width, opened.info.height, {}}, opened.info};
    const std::size_t rowBytes = 3 * std::size_t(opened.info.width);
    loaded.pixels.bgr.resize(rowBytes * std::size_t(opened.info.height));
    std::vector<std::uint8_t> row(std::size_t(opened.info.width) * std::size_t(reader.BytesPerPixel()));
    const std::vector<int> columns = NearestIndices(opened.info.width, opened.info.width);
    for (int y = 0; y < opened.info.height; ++y) {
        if (!reader.ReadRow(row.data())) return {std::nullopt, {reader.Error(), 0}};
        StretchRow(row.data(), reader.BytesPerPixel(), columns, loaded.pixels.bgr.data() + rowBytes * std::size_t(y));
    }
    return {std::move(loaded), {}};
}

}  // namespace ruvelo
