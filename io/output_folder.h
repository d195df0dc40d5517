// Output folder: the folder that -d names, made (with its parents) when it does not exist yet.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace ruvelo {

struct OutputFolderResult {
    enum class Status { Ok, NotAFolder, CreateFailed };
    Status status = Status::Ok;
    std::error_code error;  // the system's reason for CreateFailed

    bool Ok() const { return status == Status::Ok; }
    // A sentence for the user: "Not a folder", "Could not create the folder (Permission denied)".
    std::string Message() const;
};

// A folder already there is used as it is; a missing one is made as
// `mkdir -p` makes it, with the missing folders above it. A name that is a
// file, or a symbolic link to one, is NotAFolder.
OutputFolderResult MakeOutputFolder(const std::filesystem::path& folder);

}  // namespace ruvelo
