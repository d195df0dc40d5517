#include "io/stale_temporaries.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "io/path_text.h"

namespace ruvelo {
namespace {

std::chrono::system_clock::time_point ChangedAt(const FILETIME& time) {
    // 100 ns steps since 1601; the system clock counts from 1970.
    constexpr long long kFrom1601To1970 = 116444736000000000LL;
    const long long steps = (static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kFrom1601To1970;
    return std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds{steps * 100})};
}

// When the program started, as near as it can be told: before main.
const std::chrono::system_clock::time_point kRunStart = std::chrono::system_clock::now();

struct Candidate {
    std::filesystem::path path;
    std::string name;  // UTF-8
    std::chrono::system_clock::time_point changed;
};

// The regular files of the folder whose names have a temporary's ending.
std::vector<Candidate> ListTemporaries(const std::filesystem::path& folder) {
    std::vector<Candidate> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((folder / L".*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const std::filesystem::path name = entry.cFileName;
        found.push_back({folder / name, PathText(name), ChangedAt(entry.ftLastWriteTime)});
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return found;
}

// A run opens its temporary sharing nothing, and the handle goes with the
// process however it ends: while it lives, the removal is refused.
void RemoveIfStale(const Candidate& candidate, std::chrono::system_clock::time_point before) {
    if (candidate.changed < before) ::DeleteFileW(candidate.path.c_str());
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : std::filesystem::path(L".");
}

}  // namespace

void RemoveStaleTemporaries(const std::filesystem::path& target, std::chrono::system_clock::time_point before) {
    const std::string targetName = PathText(target.filename());
    for (const Candidate& candidate : ListTemporaries(FolderOf(target))) {
        if (IsTemporaryOf(candidate.name, targetName)) RemoveIfStale(candidate, before);
    }
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    // Each folder is listed once a run, as on POSIX: what this run leaves
    // there later is newer than the run, so not stale.
    static std::mutex mutex;
    static std::map<std::wstring, std::vector<Candidate>> listed;
    const std::filesystem::path folder = FolderOf(target);
    const std::string targetName = PathText(target.filename());
    const std::lock_guard<std::mutex> lock(mutex);
    const auto [at, isNew] = listed.try_emplace(folder.native());
    std::vector<Candidate>& candidates = at->second;
    if (isNew) candidates = ListTemporaries(folder);
    std::erase_if(candidates, [&](const Candidate& candidate) {
        if (!IsTemporaryOf(candidate.name, targetName)) return false;
        RemoveIfStale(candidate, kRunStart);
        return true;
    });
}

}  // namespace ruvelo
