// ReplacingFile: one output, through a temporary file renamed over a regular target, or straight into a device or FIFO.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "encoder/bit_writer.h"

namespace ruvelo {

// For a regular file (or one yet to be made), until Commit succeeds the
// target is untouched, and a ReplacingFile destroyed without a successful
// Commit leaves nothing behind. The temporary file has no name where the
// file system allows (O_TMPFILE): a process killed with SIGKILL leaves no
// litter. Elsewhere it is a hidden `.NAME.XXXXXXXX.tmp` beside the target,
// and such files of the same target that a killed run left (older than
// this run and locked by nobody) are removed when the next one is made.
//
// A replaced file keeps its permission bits (and its owner and group where
// the system allows), as an edit in place would. A link is followed: the
// file it names is replaced where it lives and the link kept; a link that
// names no file is refused (ENOENT) rather than replaced by a file.
//
// A device or FIFO is written straight, as a shell redirection writes it:
// renaming over it would replace the node itself. Its bytes cannot be taken
// back. A FIFO is opened without blocking: until a reader opens it, the
// open is retried every few milliseconds, and a set cancel flag ends the
// wait (ECANCELED), as it ends a write that waits on a full FIFO.
class ReplacingFile;

struct ReplacingFileOpen {
    std::unique_ptr<ReplacingFile> file;  // null on failure
    std::error_code error;                // why: EISDIR for a folder, or the system's reason
};

class ReplacingFile final : public ByteSink {
public:
    // Fails when the target is a folder, when a device or FIFO does not
    // open, or when the temporary file cannot be created. `cancel` may be
    // null; once set, a wait on a FIFO ends with ECANCELED.
    static ReplacingFileOpen Create(const std::filesystem::path& target, const std::atomic<bool>* cancel = nullptr);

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
    // An empty `temporary` writes straight into the target, unless unnamed_ is set.
    ReplacingFile(int fd, std::filesystem::path temporary, std::filesystem::path target);
    static std::unique_ptr<ReplacingFile> Open(const std::filesystem::path& target, const std::atomic<bool>* cancel,
                                               std::error_code& error);
    static std::unique_ptr<ReplacingFile> CreateTemporary(const std::filesystem::path& target, std::error_code& error);
    static std::unique_ptr<ReplacingFile> OpenStraight(const std::filesystem::path& target,
                                                       const std::atomic<bool>* cancel, std::error_code& error);
    void Discard();

    int fd_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    bool unnamed_ = false;                       // an O_TMPFILE temporary, given a name only in Commit
    const std::atomic<bool>* cancel_ = nullptr;  // for writes straight into a FIFO
    std::error_code writeError_;
    std::uintmax_t bytesWritten_ = 0;
};

}  // namespace ruvelo
