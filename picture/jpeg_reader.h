// JPEG reader: a JPEG decoded by libjpeg-turbo a row at a time, as blue, green, red, with its EXIF orientation.
#pragma once

#include "picture/picture_reader.h"

namespace ruvelo {

// The file starts with FF D8. Reads the markers up to the frame header
// (jpeg_read_header), the EXIF orientation and the ICC profile (APP2
// chunks joined by libjpeg, which checks their numbering); allocates
// nothing that grows with the picture beyond the markers it holds. Bits per pixel: precision x components (8 grey, 24
// colour, 32 CMYK). Rows come out as Qt's reader gave them: CMYK and YCCK
// as Adobe's inverted CMYK, greyscale as equal blue, green and red.
//
// ReduceTo uses libjpeg's DCT scaling, M/8 for M in 1..8: the strongest
// reduction whose rows are still at least the size asked for.
//
// A file that ends before its end-of-image marker is refused with
// kCutShortMessage, also at the last row. libjpeg's first warning goes to
// `warn` in its own words ("Corrupt JPEG data: ..."), unless the file is
// refused as cut short.
ReaderOpenResult OpenJpegReader(InputFile file, const WarningSink& warn);

}  // namespace ruvelo
