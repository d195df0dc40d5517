#include "io/replacing_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "io/stale_temporaries.h"
#include "io/write_all.h"

namespace ruvelo {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(kTemporarySuffixLength, '0');
    for (char& c : suffix) c = kDigits[generator() % (sizeof kDigits - 1)];
    return suffix;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A fresh hidden name beside the target.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + string.
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += RandomSuffix();
    name += ".tmp";
    return target.parent_path() / name;
}

// An unnamed file in the target's folder, or -1 where the file system (or
// the kernel) has none; it is given a name through /proc/self/fd, so that
// must be there too.
int CreateUnnamed(const std::filesystem::path& folder) {
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (!procFds) return -1;
    // Mode 0666 lets the umask decide, as a plain create of the target would.
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// The replaced file's permission bits, and its owner and group where we may
// set them (a user may give a file only a group of their own; root any).
// Set-user-ID and set-group-ID bits are not carried over.
void TakeOverMode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    ::fchmod(fd, old.st_mode & 0777);
}

}  // namespace

ReplacingFileOpen ReplacingFile::Create(const std::filesystem::path& target, const std::atomic<bool>* cancel) {
    ReplacingFileOpen opened;
    opened.file = Open(target, cancel, opened.error);
    return opened;
}

std::unique_ptr<ReplacingFile> ReplacingFile::Open(const std::filesystem::path& target,
                                                   const std::atomic<bool>* cancel, std::error_code& error) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        const std::error_code missing = LastError();
        struct stat link {};
        // A link to nothing: replacing it by a file would lose the link, and
        // writing through it would make a file wherever it points.
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            error = missing;
            return nullptr;
        }
        // Absent: the rename makes it (a folder that cannot be reached fails the create).
        return CreateTemporary(target, error);
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) return OpenStraight(target, cancel, error);
    // Renamed over the file a link names, not over the link: -o /dev/stdout
    // into a file must fill that file and leave /dev/stdout as it is.
    std::error_code unresolved;
    const std::filesystem::path resolved = std::filesystem::canonical(target, unresolved);
    std::unique_ptr<ReplacingFile> file = CreateTemporary(unresolved ? target : resolved, error);
    if (file) TakeOverMode(file->fd_, info);
    return file;
}

std::unique_ptr<ReplacingFile> ReplacingFile::CreateTemporary(const std::filesystem::path& target,
                                                             std::error_code& error) {
    // A run killed between naming its file and the rename leaves a whole
    // temporary, whichever kind it had: the next run of the same output removes it.
    RemoveStaleTemporaries(target);
    const int unnamed = CreateUnnamed(FolderOf(target));
    if (unnamed >= 0) {
        // Locked as a named one is: once linked, another run must not take it for stale.
        ::flock(unnamed, LOCK_EX | LOCK_NB);
        error.clear();
        std::unique_ptr<ReplacingFile> file(new ReplacingFile(unnamed, {}, target));
        file->unnamed_ = true;
        return file;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::filesystem::path temporary = TemporaryName(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Held while the file lives, so that another run never takes it for stale.
            ::flock(fd, LOCK_EX | LOCK_NB);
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
                                                          const std::atomic<bool>* cancel, std::error_code& error) {
    // Without O_NONBLOCK a FIFO's open waits for a reader, and no signal
    // that the run catches would end that wait.
    for (;;) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            error.clear();
            std::unique_ptr<ReplacingFile> file(new ReplacingFile(fd, {}, target));
            file->cancel_ = cancel;
            return file;
        }
        struct stat info {};
        // ENXIO: a FIFO that nobody reads yet.
        if (errno != ENXIO || ::stat(target.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
            error = LastError();
            return nullptr;
        }
        if (cancel != nullptr && cancel->load()) {
            error = std::make_error_code(std::errc::operation_canceled);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
    writeError_ = WriteAll(fd_, bytes, count, bytesWritten_, cancel_);
    return !writeError_;
}

std::error_code ReplacingFile::Commit() {
    // A device or FIFO has nothing to sync (fsync fails there with EINVAL) and nothing to rename.
    const bool straight = temporary_.empty() && !unnamed_;
    std::error_code error = writeError_;
    if (!error && !straight && ::fsync(fd_) != 0) error = LastError();
    // linkat cannot replace a file, so the unnamed file is linked to a fresh
    // name first, and that renamed over the target as a named one would be.
    for (int attempt = 0; !error && unnamed_ && temporary_.empty() && attempt < 64; ++attempt) {
        const std::filesystem::path name = TemporaryName(target_);
        const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
        } else if (errno != EEXIST) {
            error = LastError();
        }
    }
    if (!error && !straight && temporary_.empty()) error = std::make_error_code(std::errc::file_exists);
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
