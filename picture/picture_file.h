// Picture file: a GIF, BMP, JPEG, PNG or XQI file opened once by its format's reader, upright, in sRGB, sides checked.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "picture/memory_picture_reader.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// What the file says about itself, as the Information fields show it.
struct PictureInfo {
    int width = 0;         // upright, after the EXIF orientation
    int height = 0;
    int planes = 1;        // always 1: there are no colour planes here
    int bitsPerPixel = 0;  // as the file stores it: 24 for a 24-bit BMP or colour JPEG, 8 for a 256-colour GIF
};

// Why a file gives no picture: our reason, or the system's when the file
// itself could not be opened or is a folder.
struct PictureError {
    std::string error;    // empty when the file could not be opened or is a folder
    int systemError = 0;  // errno when the file could not be opened; EISDIR for a folder

    // The reason for the user: the description, else the system's text.
    std::string Message() const;
};

// How a picture is opened.
struct PictureOpenOptions {
    // Hears what the decoder says about damage it reads through, and why an
    // embedded colour profile is left out.
    WarningSink warn;
    // The pixels as stored, leaving out any embedded colour profile; else
    // they are converted from the profile's colours to sRGB.
    bool keepColours = false;
};

struct OpenedPicture {
    std::unique_ptr<PictureReader> reader;  // upright; null on failure
    PictureInfo info;
    PictureError failure;
};

// Opens `path` (a regular file only: a FIFO or a device is refused without
// waiting on it), recognises the format from its content and reads the
// header. Pictures whose size, upright and rounded up to multiples of 16, is
// beyond the XQI format are refused here, before any pixel is decoded.
OpenedPicture OpenPicture(const std::filesystem::path& path, const PictureOpenOptions& options = {});

struct LoadedPicture {
    DecodedPixels pixels;  // upright, transparency flattened: what the encoder sees before the stretch
    PictureInfo info;
};

struct PictureLoadResult {
    std::optional<LoadedPicture> picture;
    PictureError failure;  // when there is no picture
};

// The whole picture, for showing it: opened as OpenPicture does and decoded.
// Throws std::bad_alloc.
PictureLoadResult LoadPictureFile(const std::filesystem::path& path, const PictureOpenOptions& options = {});

}  // namespace ruvelo
