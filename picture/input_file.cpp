/*
 * Turns sequential reads into positioned ones: Read hands out bytes from a buffer that it refills
 * through ReadAt at position_, and Seek only moves the bookkeeping, so no file access happens
 * until the next Read.
 */
#include "picture/input_file.h"

#include <algorithm>
#include <cstring>

#include "io/read_at.h"

namespace ruvelo {

InputFile::InputFile(const std::filesystem::path& path) : InputFile(std::make_unique<RegularFile>(path)) {}

InputFile::InputFile(std::unique_ptr<RegularFile> file)
    : file_(std::move(file)), buffer_(new std::uint8_t[kBufferBytes]) {}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    if (Cancelled()) return 0;
    return ruvelo::ReadAt(file_->Descriptor(), offset, into, count, failed_);
}

std::size_t InputFile::Read(std::uint8_t* into, std::size_t count) {
    if (Cancelled()) return 0;
    std::size_t done = 0;
    while (done < count) {
        if (next_ == end_) {
            // Large reads skip the buffer.
            if (count - done >= kBufferBytes) {
                const std::size_t got = ReadAt(position_, into + done, count - done);
                position_ += got;
                return done + got;
            }
            end_ = ReadAt(position_, buffer_.get(), kBufferBytes);
            next_ = 0;
            // position_ now stands at the end of the buffered bytes, so Position subtracts those
            // not yet handed out.
            position_ += end_;
            if (end_ == 0) break;
        }
        // With 60 bytes left buffered, a Read of 100 copies 60, refills, then copies 40.
        const std::size_t take = std::min(count - done, end_ - next_);
        std::memcpy(into + done, buffer_.get() + next_, take);
        next_ += take;
        done += take;
    }
    return done;
}

void InputFile::Seek(std::uint64_t offset) {
    const std::uint64_t bufferStart = position_ - end_;
    if (offset >= bufferStart && offset <= position_) {
        next_ = std::size_t(offset - bufferStart);
        return;
    }
    position_ = offset;
    // Equal indices mark the buffer as used up, which makes the next Read fill it from the new
    // offset.
    next_ = end_ = 0;
}

}  // namespace ruvelo
