// Input file: the one open descriptor of a picture file, read in order through a buffer or at any offset.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "io/regular_file.h"

namespace ruvelo {

// A picture is opened once, and this descriptor is the only way its bytes
// are read: the regular-file check guards every read. Nothing here trusts
// the file's size to stay put; every read says how much it got.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    // An opened file, such as standard input's copy in memory.
    explicit InputFile(std::unique_ptr<RegularFile> file);

    const RegularFile& File() const { return *file_; }
    std::uint64_t Size() const { return file_->Size(); }

    // Up to `count` bytes from the current position; fewer only at the end
    // of the file or on a read error (see Failed).
    std::size_t Read(std::uint8_t* into, std::size_t count);
    // Up to `count` bytes at `offset`, leaving the position as it was.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count);
    // Moves the position; the next Read starts there. Beyond the end, reads give nothing.
    void Seek(std::uint64_t offset);
    std::uint64_t Position() const { return position_ - (end_ - next_); }

    // True once a read failed for a reason other than the end of the file.
    bool Failed() const { return failed_ || Cancelled(); }

    // Once `cancel` (may be null) is set, every read gives nothing and
    // fails, so a reader's long step ends at its next read as at a read
    // error; readers whose steps read little look at Cancelled themselves.
    void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    bool Cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kBufferBytes = 64 * 1024;

    std::unique_ptr<RegularFile> file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t next_ = 0;        // in buffer_
    std::size_t end_ = 0;         // of the bytes in buffer_
    std::uint64_t position_ = 0;  // of the file, after the buffered bytes
    bool failed_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace ruvelo
