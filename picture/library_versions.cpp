/*
 * Splits the packed decimal version numbers of libjpeg-turbo and Little CMS into dotted text;
 * libpng's comes as text already.
 */
#include "picture/library_versions.h"

#include <cstdio>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

namespace ruvelo {
namespace {

// 2001005 as 2.1.5, 2140 (Little CMS) as 2.14.
std::string Dotted(int major, int minor, int patch = -1) {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    // A patch of 0 is still printed; the default -1 leaves it out.
    if (patch >= 0) text += "." + std::to_string(patch);
    return text;
}

}  // namespace

std::vector<std::string> PictureLibraryVersions() {
    constexpr int jpeg = LIBJPEG_TURBO_VERSION_NUMBER;
    const int lcms = cmsGetEncodedCMMversion();
    // 2001005 gives 2, 2001 % 1000 = 1 and 5; 2140 gives 2 and 214 % 100 = 14, its last digit
    // dropped.
    return {
        "libjpeg-turbo " + Dotted(jpeg / 1000000, jpeg / 1000 % 1000, jpeg % 1000) + " (as built: it reports none)",
        std::string("libpng ") + png_get_libpng_ver(nullptr),
        "Little CMS " + Dotted(lcms / 1000, lcms / 10 % 100),
    };
}

}  // namespace ruvelo
