// Regular file: a file opened for reading only if it is a regular file, without waiting on a FIFO's writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace ruvelo {

// One fact, one sentence, whichever layer reads the file: a read that
// fails after the file opened, and a file with no bytes at all.
inline constexpr const char* kReadFailedMessage = "Could not read file";
inline constexpr const char* kEmptyFileMessage = "File is empty";

// Pictures and palettes are read only from regular files: a folder opens
// but holds no bytes, a FIFO nobody writes or a device such as /dev/zero
// never ends, and the readers read a file more than once.
class RegularFile {
public:
    enum class Status { Open, CannotOpen, Folder, NotRegular };

    explicit RegularFile(const std::filesystem::path& path);
    // Takes over an open descriptor (closed with the object), checked as an opened path is.
    explicit RegularFile(int fd);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    Status status() const { return status_; }
    bool IsOpen() const { return status_ == Status::Open; }
    // The system's reason: that of the open or fstat that failed for
    // CannotOpen, "Is a directory" for Folder; none for the others.
    std::error_code Error() const { return error_; }
    // Why the file is not open, for the user: the system's reason, or "Not a regular file".
    std::string Message() const;
    int Descriptor() const { return fd_; }
    std::uintmax_t Size() const { return size_; }

private:
    void Check();

    int fd_ = -1;
    Status status_ = Status::CannotOpen;
    std::error_code error_;
    std::uintmax_t size_ = 0;
};

}  // namespace ruvelo
