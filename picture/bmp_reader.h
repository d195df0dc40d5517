// BMP reader: Windows and OS/2 bitmaps, palette, bit-field, 24-bit and RLE, read row by row from the file.
#pragma once

#include "picture/picture_reader.h"

namespace ruvelo {

// The file starts with "BM". Reads and checks the headers and the colour
// table, and the ICC profile a V5 header may embed (one that lies beyond
// the file is left out with a warning); allocates nothing that grows with
// the picture. Whether the pixel
// data is all there (or starts at all) is judged at the first ReadRow, once
// the caller has judged the sides: a header claiming 100000 x 100000 pixels
// is too large before it is cut short. Pictures with an alpha mask, and RLE pictures
// (whose skipped pixels are transparent), give 4 bytes a pixel; the others 3.
ReaderOpenResult OpenBmpReader(InputFile file, const WarningSink& warn);

}  // namespace ruvelo
