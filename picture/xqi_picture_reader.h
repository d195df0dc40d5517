// XQI picture reader: an XQI file decoded to red-green-blue pixels, so it can be shown and converted like any other picture.
#pragma once

#include "picture/picture_reader.h"

namespace ruvelo {

// The file starts with the XQI size marker 00 00 01 B2. The whole stream is
// checked and decoded here; a damaged one gives the decoder's error with its
// byte offset. Bits per pixel: 24, what it decodes to.
ReaderOpenResult OpenXqiPictureReader(InputFile file);

}  // namespace ruvelo
