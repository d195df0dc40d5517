// Picture file: decodes a GIF, BMP, JPEG, PNG or XQI file into an upright image with its stored properties.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace ruvelo {

// What the file says about itself, as the Information fields show it.
struct PictureInfo {
    int width = 0;         // upright, after the EXIF orientation
    int height = 0;
    int planes = 1;        // always 1: there are no colour planes here
    int bitsPerPixel = 0;  // as the file stores it: 24 for a 24-bit BMP or colour JPEG, 8 for a 256-colour GIF
};

struct LoadedPicture {
    QImage image;  // upright
    PictureInfo info;
};

struct PictureLoadResult {
    std::optional<LoadedPicture> picture;
    // When there is no picture: the decoder's own description, or ours;
    // empty when the file itself could not be opened or is a folder.
    QString error;
    int systemError = 0;  // errno when the file could not be opened; EISDIR for a folder

    // The reason for the user: the description, else the system's text.
    QString Message() const;
};

// Decodes `path`, the format taken from the content; an XQI file is decoded
// to 24-bit colour. Only a regular file is read: a FIFO or a device is
// refused without waiting on it. Pictures whose size,
// rounded up to multiples of 16, is beyond the XQI format are refused from
// the header, before any pixel is decoded.
PictureLoadResult LoadPictureFile(const QString& path);

}  // namespace ruvelo
