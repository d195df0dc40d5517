/*
 * Collects output in a uniquely named temporary file and puts it in the target's place with a
 * single rename. Create opens the file, Write appends and remembers the first error, and Commit
 * turns that error or a later one into a failure. Discard is the shared cleanup for a failed
 * Commit and for destruction; the descriptor and temporary path record what it still has to
 * release.
 */
#include "replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace ruvelo {
namespace {

// Call this straight after the failing call, before another library call can change errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    // sizeof counts the terminating zero too, so 37 - 1 leaves the 36 usable characters.
    for (char& c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

}  // namespace

std::unique_ptr<ReplacingFile> ReplacingFile::Create(const std::filesystem::path& target, std::error_code& error) {
    // Staying in the target's folder keeps the later rename within one directory; rename cannot
    // move a file between file systems.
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
        // Only a name already taken is worth another suffix; other errors would most likely recur.
        if (errno != EEXIST) {
            error = LastError();
            return nullptr;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return nullptr;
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
    while (count > 0) {
        // write may accept fewer bytes than asked, so the loop advances by what was taken until
        // nothing is left.
        const ssize_t written = ::write(fd_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            writeError_ = LastError();
            return false;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

bool ReplacingFile::Commit(std::error_code& error) {
    error = writeError_;
    // Data is synced before the rename, so that a crash does not leave the target name on contents
    // that never reached the disk.
    if (!error && ::fsync(fd_) != 0) error = LastError();
    if (!error) {
        const int fd = fd_;
        // Cleared before close, so that Discard cannot close the same descriptor number again if
        // close reports an error.
        fd_ = -1;
        if (::close(fd) != 0) error = LastError();
    }
    if (!error && ::rename(temporary_.c_str(), target_.c_str()) != 0) error = LastError();
    if (error) {
        Discard();
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it leaves the destructor
    // nothing to unlink.
    temporary_.clear();
    return true;
}

}  // namespace ruvelo
