// Picture file: a GIF, BMP, JPEG, PNG or XQI file opened once by its format's reader, upright, in sRGB, sides checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "picture/fit_size.h"
#include "picture/memory_picture_reader.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// What the file says about itself, as the Information fields show it; also
// when the picture is scaled to fit.
struct PictureInfo {
    int width = 0;         // upright, after the EXIF orientation
    int height = 0;
    int planes = 1;        // always 1: there are no colour planes here
    int bitsPerPixel = 0;  // as the file stores it: 24 for a 24-bit BMP or colour JPEG, 8 for a 256-colour GIF
};

// A picture refused as beyond the format that scaling could make fit.
struct OversizedPicture {
    PictureSize size;    // upright
    PictureSize fitted;  // what scaling it to fit the format gives
};

// Why a file gives no picture, for the user: the system's reason when the
// file itself could not be opened ("No such file or directory", "Is a
// directory"), else ours ("File is cut short: ..."). A refusal says more
// than a Result's sentence can: what scaling down would make of it.
struct PictureError {
    std::string error;
    std::optional<OversizedPicture> oversized;  // set when scaling down would have opened it
};

// The picture opened, or why not: which of the two, the reader says.
struct OpenedPicture {
    std::unique_ptr<PictureReader> reader;  // upright; null on failure
    PictureInfo info;
    PictureError failure;  // when there is no reader

    bool Ok() const { return reader != nullptr; }
};

struct PictureOpenOptions {
    // Scale the picture down to fit within this box (cut down to what the
    // format holds), aspect ratio kept, when it lies beyond it. Without a
    // box a picture beyond the format is refused.
    std::optional<PictureSize> fit;
    // Hears what the decoder says about damage it reads through, and why an
    // embedded colour profile is left out.
    WarningSink warn;
    // The pixels as stored, leaving out any embedded colour profile; else
    // they are converted from the profile's colours to sRGB.
    bool keepColours = false;
    // Threads for scaling it down, and for converting its colours: 0 for as
    // many as the machine has. The pixels are the same for any number.
    int threads = 0;
    // Once set (may be null), the reader stops at its next read of the
    // file, or its decoder's next look at it, and rows fail: a run asked to
    // stop ends within a fraction of a second, whatever step it is in.
    const std::atomic<bool>* cancel = nullptr;
};

// Opens `path` (a regular file only: a FIFO or a device is refused without
// waiting on it), recognises the format from its content and reads the
// header. Unless scaled to fit, pictures whose size, upright and rounded up
// to multiples of 16, is beyond the XQI format are refused here, before any
// pixel is decoded; so are pictures too large to scale (CanBeScaled). A JPEG
// scaled down by much is decoded at a reduced size first (ReduceTo), the
// filter doing the rest.
OpenedPicture OpenPicture(const std::filesystem::path& path, const PictureOpenOptions& options = {});
// The same for a file already opened.
OpenedPicture OpenPicture(InputFile file, const PictureOpenOptions& options = {});

// The most bytes of a picture taken from a pipe, which must be held in
// memory to be read: 1.5 GiB. The largest picture XQI holds, 65,520 x 2,800
// pixels, takes 1,467,648,000 bytes in the widest form any reader reads, a
// 16-bit PNG with alpha at 8 bytes a pixel, stored uncompressed; the rest is
// room for its filter bytes, deflate and chunk framing and other chunks.
// Every other format needs less: a BMP at most 4 bytes a pixel, an XQI
// stream at most 1 GiB.
inline constexpr std::uintmax_t kLargestPipedPicture = std::uintmax_t{3} << 29;

struct LoadedPicture {
    BgrPixels pixels;  // upright, scaled, transparency flattened: what the encoder sees before the stretch
    PictureInfo info;      // of the file, not of the scaled pixels
};

// The picture, or why not.
struct PictureLoadResult {
    std::optional<LoadedPicture> picture;
    PictureError failure;  // when there is no picture

    bool Ok() const { return picture.has_value(); }
};

// The whole picture, for showing it: opened as OpenPicture does and decoded.
// Throws std::bad_alloc.
PictureLoadResult LoadPictureFile(const std::filesystem::path& path, const PictureOpenOptions& options = {});

}  // namespace ruvelo
