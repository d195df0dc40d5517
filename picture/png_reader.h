// PNG reader: a PNG picture's rows decoded one at a time with libpng, as blue, green, red (and alpha).
#pragma once

#include "picture/input_file.h"
#include "picture/picture_reader.h"

namespace ruvelo {

// The file starts with the PNG signature. Reads the chunks before the pixel
// data (png_read_info), the ICC profile of an iCCP chunk among them;
// allocates nothing that grows with the picture.
ReaderOpenResult OpenPngReader(InputFile file, const WarningSink& warn);

}  // namespace ruvelo
