/*
 * Both constructors end in one fstat of the descriptor, not the path, so the verdict holds for the
 * very file read later.
 */
#include "io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ruvelo {

RegularFile::RegularFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    Check();
}

RegularFile::RegularFile(int fd) : fd_(fd) { Check(); }

void RegularFile::Check() {
    struct stat info {};
    // After a failed open fstat is skipped, so errno is still the open's.
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        error_ = {errno, std::generic_category()};
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        status_ = Status::Folder;
        error_ = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(info.st_mode)) {
        status_ = Status::NotRegular;
    } else {
        status_ = Status::Open;
        size_ = std::uintmax_t(info.st_size);
    }
}

RegularFile::~RegularFile() {
    // A folder or FIFO that opened but was refused is closed here too.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ruvelo
