// Output path: the picture's folder and base name with the extension ".xqi".
#pragma once

#include <filesystem>

namespace ruvelo {

// Replaces the last component's extension (from its last "." on) by ".xqi",
// or appends ".xqi" when it has none: /p/cat.jpg -> /p/cat.xqi,
// /a.b/photo.old.gif -> /a.b/photo.old.xqi, /p/noext -> /p/noext.xqi.
std::filesystem::path MakeOutputPath(const std::filesystem::path& picturePath);

}  // namespace ruvelo
