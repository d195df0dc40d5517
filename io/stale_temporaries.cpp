#include "io/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ruvelo {
namespace {

// When the program started, as near as it can be told: before main.
const std::chrono::system_clock::time_point kRunStart = std::chrono::system_clock::now();

bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::chrono::system_clock::time_point ChangedAt(const struct stat& info) {
    return std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec})};
}

// Opened without following a link and without waiting on a FIFO.
bool IsStale(int folder, const char* name, std::chrono::system_clock::time_point before) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool stale = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ChangedAt(info) < before &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return stale;
}

// "." + any name + "." + kTemporarySuffixLength letters or digits + ".tmp".
bool HasTemporaryShape(std::string_view name) {
    constexpr std::size_t kTail = 1 + kTemporarySuffixLength + 4;
    if (name.size() < 2 + kTail || name[0] != '.' || !name.ends_with(".tmp")) return false;
    const std::string_view tail = name.substr(name.size() - kTail);
    return tail[0] == '.' && std::all_of(tail.begin() + 1, tail.end() - 4, IsLetterOrDigit);
}

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& target, std::chrono::system_clock::time_point before) {
    const std::filesystem::path parent = target.parent_path();
    const std::string folderName = parent.empty() ? std::string(".") : parent.string();
    const std::string targetName = target.filename().string();
    DIR* const folder = ::opendir(folderName.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        if (IsTemporaryOf(entry->d_name, targetName) && IsStale(::dirfd(folder), entry->d_name, before)) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    // Each folder is listed once a run, for every name of a temporary's
    // shape: a batch writes many outputs into one folder, and listing it for
    // each output would cost time growing with the square of their number.
    // What this run leaves there later is newer than the run, so not stale.
    static std::mutex mutex;
    static std::map<std::string, std::vector<std::string>> listed;
    const std::filesystem::path parent = target.parent_path();
    const std::string folderName = parent.empty() ? std::string(".") : parent.string();
    const std::string targetName = target.filename().string();
    const std::lock_guard<std::mutex> lock(mutex);
    const auto [at, isNew] = listed.try_emplace(folderName);
    std::vector<std::string>& candidates = at->second;
    if (isNew) {
        if (DIR* const folder = ::opendir(folderName.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                if (HasTemporaryShape(entry->d_name)) candidates.emplace_back(entry->d_name);
            }
            ::closedir(folder);
        }
    }
    std::erase_if(candidates, [&](const std::string& name) {
        if (!IsTemporaryOf(name, targetName)) return false;
        const std::string path = folderName + "/" + name;
        if (IsStale(AT_FDCWD, path.c_str(), kRunStart)) ::unlink(path.c_str());
        return true;
    });
}

}  // namespace ruvelo
