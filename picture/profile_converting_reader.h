// Profile converting reader: a picture's rows turned from the colours of its embedded ICC profile into sRGB.
#pragma once

#include <memory>

#include "picture/picture_reader.h"

namespace ruvelo {

// `stored` itself when its profile leaves the colours as they are: it has
// none, the profile is sRGB's (within a fraction of a level), or it cannot
// be used, which `warn` hears of: the profile is damaged, or describes
// other colours than the pixels are (a grey profile on colour pixels, any
// profile on CMYK ones, which are turned into RGB without it). Else a
// reader of the same rows converted to sRGB by Little CMS, perceptual
// intent, alpha kept; the header is the stored picture's.
//
// Little CMS works in a context of its own for each picture, so pictures
// may be converted on several threads at once; the memory it may take is
// bounded by the profile's size, however large the tables it claims. Each
// band of rows is converted on other threads while the next is read (a few,
// no more than `threads`; 0: as the machine has); on one thread it is
// converted before the next is read. The pixels are the same either way.
std::unique_ptr<PictureReader> ConvertedToSrgb(std::unique_ptr<PictureReader> stored, const WarningSink& warn,
                                               int threads = 0);

}  // namespace ruvelo
