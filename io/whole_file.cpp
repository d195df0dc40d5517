/*
 * Writes a byte span through ReplacingFile and turns the outcome into a status, the system's error
 * and a sentence for the user.
 */
#include "io/whole_file.h"

#include "io/replacing_file.h"

namespace ruvelo {

std::string WholeFileResult::Message() const {
    std::string text;
    switch (status) {
    case Status::Ok: return "Done";
    case Status::CreateFailed: text = "Failed to create file"; break;
    case Status::WriteFailed: text = "Failed to write file"; break;
    }
    // A zero error code tests false, so no empty parentheses appear when there is no system reason
    // to give.
    if (error) text += " (" + error.message() + ")";
    return text;
}

WholeFileResult WriteWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    const ReplacingFileOpen opened = ReplacingFile::Create(target);
    if (!opened.file) return {WholeFileResult::Status::CreateFailed, opened.error};
    // A failed write is kept by the file and given back by Commit.
    opened.file->Write(bytes.data(), bytes.size());
    if (const std::error_code error = opened.file->Commit()) return {WholeFileResult::Status::WriteFailed, error};
    return {};
}

}  // namespace ruvelo
