// ReplacingFile: writes into a temporary file beside the target and renames it over the target when complete.
#pragma once

#include <filesystem>
#include <memory>
#include <system_error>

#include "bit_writer.h"

namespace ruvelo {

// Until Commit succeeds the target is untouched; a ReplacingFile destroyed
// without a successful Commit removes its temporary file.
class ReplacingFile final : public ByteSink {
public:
    // Null with `error` set when the temporary file cannot be created.
    static std::unique_ptr<ReplacingFile> Create(const std::filesystem::path& target, std::error_code& error);

    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Write(const std::uint8_t* bytes, std::size_t count) override;

    // Syncs, closes and renames over the target. False with `error` set
    // when any write, the sync, the close or the rename failed.
    bool Commit(std::error_code& error);

    // The first write error, if any.
    std::error_code WriteError() const { return writeError_; }

private:
    ReplacingFile(int fd, std::filesystem::path temporary, std::filesystem::path target);
    void Discard();

    int fd_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::error_code writeError_;
};

}  // namespace ruvelo
