// Library versions: the picture libraries a program runs with, for --version and bug reports.
#pragma once

#include <string>
#include <vector>

namespace ruvelo {

// One line each, "libpng 1.6.39", as the libraries report themselves at run
// time; libjpeg-turbo reports no version, so its line gives the one it was
// built with. Little CMS comes first among the reasons to ask: a tagged
// photo's bytes can depend on its version.
std::vector<std::string> PictureLibraryVersions();

}  // namespace ruvelo
