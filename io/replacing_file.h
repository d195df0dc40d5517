// ReplacingFile: one output, through a temporary file renamed over a regular target, or straight into a device or FIFO.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "encoder/bit_writer.h"

namespace ruvelo {

// For a regular file (or one yet to be made), until Commit succeeds the
// target is untouched, and a ReplacingFile destroyed without a successful
// Commit removes its temporary file. A link is followed: the file it names
// is replaced and the link kept.
//
// A device or FIFO is written straight, as a shell redirection writes it:
// renaming over it would replace the node itself. Its bytes cannot be taken
// back, and opening a FIFO waits for its reader.
class ReplacingFile;

struct ReplacingFileOpen {
    std::unique_ptr<ReplacingFile> file;  // null on failure
    std::error_code error;                // why: EISDIR for a folder, or the system's reason
};

class ReplacingFile final : public ByteSink {
public:
    // Fails when the target is a folder, when a device or FIFO does not
    // open, or when the temporary file cannot be created.
    static ReplacingFileOpen Create(const std::filesystem::path& target);

    ~ReplacingFile() override;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Write(const std::uint8_t* bytes, std::size_t count) override;

    // Syncs, closes and renames over the target (a device or FIFO is only
    // closed). The first error of any write, the sync, the close or the
    // rename; none when the target now holds the bytes written.
    std::error_code Commit();

    // The first write error, if any.
    std::error_code WriteError() const { return writeError_; }

    // Bytes stored by Write so far.
    std::uintmax_t BytesWritten() const { return bytesWritten_; }

private:
    // An empty `temporary` writes straight into the target.
    ReplacingFile(int fd, std::filesystem::path temporary, std::filesystem::path target);
    static std::unique_ptr<ReplacingFile> Open(const std::filesystem::path& target, std::error_code& error);
    static std::unique_ptr<ReplacingFile> CreateTemporary(const std::filesystem::path& target, std::error_code& error);
    static std::unique_ptr<ReplacingFile> OpenStraight(const std::filesystem::path& target, std::error_code& error);
    void Discard();

    int fd_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    std::error_code writeError_;
    std::uintmax_t bytesWritten_ = 0;
};

}  // namespace ruvelo
