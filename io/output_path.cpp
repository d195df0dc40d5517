#include "io/output_path.h"

namespace ruvelo {

std::filesystem::path MakeOutputPath(const std::filesystem::path& picturePath) {
    // A leading dot starts a hidden name, not an extension: .cat -> .cat.xqi.
    std::filesystem::path output = picturePath;
    output.replace_extension(".xqi");
    return output;
}

}  // namespace ruvelo
