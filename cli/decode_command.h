// Decode command: `ruvelo-cli decode FILE.xqi [-o PICTURE]` turns an XQI file back into a PNG or BMP picture.
#pragma once

#include <string>
#include <vector>

namespace ruvelo::cli {

// `arguments` excludes the program name and the word "decode". Returns the
// exit status: 0 written, 1 the file was bad or the picture not written,
// 2 usage error.
int RunDecode(const std::vector<std::string>& arguments);

extern const char* const kDecodeHelp;

}  // namespace ruvelo::cli
