/*
 * Opens a picture by the signature in its first bytes and builds a chain of readers over it: the
 * format's reader, then colour conversion, turning and scaling as needed, each taking ownership of
 * the one before. Sizes are judged from the header before the chain is built, so a refusal costs
 * no decoding. LoadPictureFile drains the finished chain into one buffer of three bytes a pixel.
 */
#include "picture/picture_file.h"

#include <array>
#include <cstring>

#include "encoder/xqi_format.h"
#include "io/regular_file.h"
#include "picture/bmp_reader.h"
#include "picture/gif_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/oriented_reader.h"
#include "picture/png_reader.h"
#include "picture/scaled_reader.h"
#include "picture/profile_converting_reader.h"
#include "picture/stretch_indices.h"
#include "picture/stretched_bands.h"
#include "picture/xqi_picture_reader.h"

namespace ruvelo {
namespace {

enum class Format { Bmp, Gif, Jpeg, Png, Xqi, Other };

// A file shorter than the signature does not match. A signature may be at most the 8 bytes of
// head, which the PNG one fills.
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
    // The length is spelled out because the signature starts with a zero byte: taken as a plain C
    // string it would be empty, and an empty signature matches every file.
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
    return Failure{"Not a GIF, BMP, JPEG, PNG or XQI file"};
}

// Empty sides are left to the readers, which say what is wrong with them.
bool BeyondTheFormat(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && !FitsXqiFormat(width, height);
}

std::string SizeText(PictureSize size) { return std::to_string(size.width) + " x " + std::to_string(size.height); }

// Why a picture is refused, if XQI cannot hold it upright. The sides named
// are the upright ones, as every other message and the scaled size use them.
std::optional<std::string> SizeRefusal(PictureSize upright) {
    if (!BeyondTheFormat(upright.width, upright.height)) return std::nullopt;
    return "Picture is " + SizeText(upright) + " pixels; XQI holds at most " + std::to_string(kMaxXqiWidth) + " x " +
           std::to_string(kMaxXqiHeight);
}

// The reader stays null, which is what Ok() takes as failure.
OpenedPicture Refused(std::string error) {
    OpenedPicture opened;
    opened.failure.error = std::move(error);
    return opened;
}

}  // namespace

OpenedPicture OpenPicture(const std::filesystem::path& path, const PictureOpenOptions& options) {
    return OpenPicture(InputFile(path), options);
}

OpenedPicture OpenPicture(InputFile file, const PictureOpenOptions& options) {
    if (!file.File().IsOpen()) return Refused(file.File().Message());
    if (file.Size() == 0) return Refused(kEmptyFileMessage);
    // Set before FormatOf reads the file and before the file is moved into its reader.
    file.SetCancel(options.cancel);
    const Format format = FormatOf(file);
    ReaderOpenResult opened = OpenReader(format, std::move(file), options.warn);
    if (!opened.Ok()) return Refused(opened.Error().empty() ? "Cannot read the picture" : opened.Error());
    // A copy, because ReduceTo may change the reader's sides further down, while the sizes worked
    // out here must stay those of the file.
    const PictureHeader header = opened.Value()->Header();
    // Orientations 5 to 8 swap the sides: 4000 x 3000 stored with orientation 6 is 3000 x 4000
    // upright.
    const bool turned = header.orientation >= 5;
    const PictureSize upright = turned ? PictureSize{header.height, header.width} : PictureSize{header.width, header.height};
    if (!options.fit) {
        if (const auto refusal = SizeRefusal(upright)) {
            OpenedPicture refused = Refused(*refusal);
            // The same test as the scaling path makes below, so no fitted size is offered for a
            // picture which that path would refuse.
            if (CanBeScaled(upright)) refused.failure.oversized = OversizedPicture{upright, FitWithin(upright, kXqiBox)};
            return refused;
        }
    }
    // Catches the empty sides that BeyondTheFormat lets through, before FitWithin has to work with
    // them.
    if (header.width <= 0 || header.height <= 0) return Refused("Picture has no pixels");
    const PictureSize size = options.fit ? FitWithin(upright, ClampToFormat(*options.fit)) : upright;
    // Without a box, size is upright itself, so nothing below scales.
    const bool scaled = size != upright;
    if (scaled && !CanBeScaled(upright)) {
        return Refused("Picture is " + SizeText(upright) + " pixels: too large to scale down (at most " +
                       std::to_string(kMaxScaledSide) + " pixels a side and " + std::to_string(kMaxScaledPixels) +
                       " in all)");
    }

    OpenedPicture picture;
    picture.info.width = int(upright.width);
    picture.info.height = int(upright.height);
    picture.info.bitsPerPixel = header.bitsPerPixel;
    picture.reader = std::move(opened.Value());
    // ReduceTo counts in stored sides, so a turned picture's target is swapped back: 600 x 800
    // upright asks for 800 x 600. It comes before the wrapping because OrientedReader copies the
    // header when it is made.
    if (scaled) picture.reader->ReduceTo(turned ? size.height : size.width, turned ? size.width : size.height);
    // The profile is judged before any pixel is decoded, with the picture
    // already accepted by its sides (and reduced, for a JPEG scaled down).
    if (!options.keepColours) picture.reader = ConvertedToSrgb(std::move(picture.reader), options.warn, options.threads);
    if (header.orientation != 1) picture.reader = std::make_unique<OrientedReader>(std::move(picture.reader));
    // Outermost, since size is in upright sides; it makes up whatever difference ReduceTo left.
    if (scaled) picture.reader = std::make_unique<ScaledReader>(std::move(picture.reader), int(size.width), int(size.height),
                                                               options.threads);
    return picture;
}

PictureLoadResult LoadPictureFile(const std::filesystem::path& path, const PictureOpenOptions& options) {
    OpenedPicture opened = OpenPicture(path, options);
    if (!opened.reader) return {std::nullopt, opened.failure};
    PictureReader& reader = *opened.reader;
    const int width = int(reader.Header().width);
    const int height = int(reader.Header().height);
    LoadedPicture loaded{{width, height, {}}, opened.info};
    const std::size_t rowBytes = 3 * std::size_t(width);
    loaded.pixels.pixels.resize(rowBytes * std::size_t(height));
    std::vector<std::uint8_t> row(std::size_t(width) * std::size_t(reader.BytesPerPixel()));
    // Source and target widths are equal, so no widening is asked for; StretchRow is used to bring
    // rows of three or four bytes a pixel to three.
    const StretchColumns columns(NearestIndices(width, width));
    for (int y = 0; y < height; ++y) {
        // A failure partway drops the rows already decoded, so the caller gets a whole picture or
        // none. No oversized entry is given, as the size was not the reason.
        if (!reader.ReadRow(row.data())) return {std::nullopt, {reader.Error(), std::nullopt}};
        StretchRow(row.data(), reader.BytesPerPixel(), columns, loaded.pixels.pixels.data() + rowBytes * std::size_t(y));
    }
    return {std::move(loaded), {}};
}

}  // namespace ruvelo
