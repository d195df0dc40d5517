/*
 * Looks before it creates: a directory already there is success, anything else found is refused,
 * and only then is creation tried.
 */
#include "io/output_folder.h"

namespace ruvelo {

std::string OutputFolderResult::Message() const {
    switch (status) {
    case Status::Ok: return "Done";
    case Status::NotAFolder: return "Not a folder";
    case Status::CreateFailed: break;
    }
    return "Could not create the folder (" + error.message() + ")";
}

OutputFolderResult MakeOutputFolder(const std::filesystem::path& folder) {
    using Status = OutputFolderResult::Status;
    std::error_code error;
    // Follows links, so a link to a folder counts as a folder.
    const std::filesystem::file_status found = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(found)) return {};
    if (std::filesystem::exists(found)) return {Status::NotAFolder, {}};
    // Sets error afresh, so what status left there is not taken for a failure to create.
    std::filesystem::create_directories(folder, error);
    if (error) return {Status::CreateFailed, error};
    return {};
}

}  // namespace ruvelo
