#include "io/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "io/write_all.h"

namespace ruvelo {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

ReplacingFileOpen ReplacingFile::Create(const std::filesystem::path& target) {
    ReplacingFileOpen opened;
    opened.file = Open(target, opened.error);
    return opened;
}

std::unique_ptr<ReplacingFile> ReplacingFile::Open(const std::filesystem::path& target, std::error_code& error) {
    struct stat info {};
    // Absent: the rename makes it (a folder that cannot be reached fails the create).
    if (::stat(target.c_str(), &info) != 0) return CreateTemporary(target, error);
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) return OpenStraight(target, error);
    // Renamed over the file a link names, not over the link: -o /dev/stdout
    // into a file must fill that file and leave /dev/stdout as it is.
    std::error_code unresolved;
    const std::filesystem::path resolved = std::filesystem::canonical(target, unresolved);
    return CreateTemporary(unresolved ? target : resolved, error);
}

std::unique_ptr<ReplacingFile> ReplacingFile::CreateTemporary(const std::filesystem::path& target,
                                                             std::error_code& error) {
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string.
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += RandomSuffix();
        name += ".tmp";
        std::filesystem::path temporary = folder / name;
        // Mode 0666 lets the umask decide, as a plain create of the target would.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            error.clear();
            return std::unique_ptr<ReplacingFile>(new ReplacingFile(fd, std::move(temporary), target));
        }
        if (errno != EEXIST) {
            error = LastError();
            return nullptr;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return nullptr;
}

std::unique_ptr<ReplacingFile> ReplacingFile::OpenStraight(const std::filesystem::path& target,
                                                          std::error_code& error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<ReplacingFile>(new ReplacingFile(fd, {}, target));
}

ReplacingFile::ReplacingFile(int fd, std::filesystem::path temporary, std::filesystem::path target)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}

ReplacingFile::~ReplacingFile() { Discard(); }

void ReplacingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplacingFile::Write(const std::uint8_t* bytes, std::size_t count) {
    if (writeError_) return false;
    writeError_ = WriteAll(fd_, bytes, count, bytesWritten_);
    return !writeError_;
}

std::error_code ReplacingFile::Commit() {
    // A device or FIFO has nothing to sync (fsync fails there with EINVAL) and nothing to rename.
    const bool straight = temporary_.empty();
    std::error_code error = writeError_;
    if (!error && !straight && ::fsync(fd_) != 0) error = LastError();
    if (!error) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) error = LastError();
    }
    if (!error && !straight && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = LastError();
    if (error) {
        Discard();
        return error;
    }
    temporary_.clear();
    return {};
}

}  // namespace ruvelo
