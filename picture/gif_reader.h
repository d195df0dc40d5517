// GIF reader: the first image of a GIF laid on its logical screen, as blue-green-red-alpha rows.
#pragma once

#include "picture/picture_reader.h"

namespace ruvelo {

// The file starts with "GIF87a" or "GIF89a". Reads the logical screen descriptor; allocates nothing that
// grows with the picture.
//
// The picture is the logical screen with the first image drawn on it, coloured
// as Qt's GIF reader colours it: outside the image the transparent colour or
// else the background colour, an index past the colour table white and
// transparent; alpha is 255 everywhere unless a transparent index was given.
// Only a file cut short in its screen descriptor, or a screen without pixels,
// is refused here. The blocks up to the end of the first image's data are
// walked here too, but what is wrong with them is told by the first ReadRow,
// after the caller has had the chance to refuse the screen's sides. That row
// decodes the image, and refuses LZW data that ends before the image is
// covered as cut short too.
ReaderOpenResult OpenGifReader(InputFile file, const WarningSink& warn);

}  // namespace ruvelo
