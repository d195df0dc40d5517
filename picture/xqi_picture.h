// XQI picture: an XQI file decoded into an RGB picture, so it can be shown and converted like any other.
#pragma once

#include <QImage>
#include <QString>

#include "decoder/xqi_decoder.h"
#include "picture/picture_file.h"

namespace ruvelo {

// True when the file starts with the XQI size marker 00 00 01 B2.
bool IsXqiFile(const QString& path);

// Decodes the whole stream; a damaged one gives the decoder's error with its byte offset.
PictureLoadResult LoadXqiPicture(const QString& path);

// The planes as 24-bit RGB; a null image when there is no memory for it.
QImage XqiPlanesToImage(const DecodedPlanes& planes);

}  // namespace ruvelo
