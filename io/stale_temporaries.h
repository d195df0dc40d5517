// Stale temporaries: the hidden `.NAME.XXXXXXXX.tmp` files a killed run left beside an output it was replacing.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace ruvelo {

// The letters and digits between the target's name and ".tmp".
inline constexpr std::size_t kTemporarySuffixLength = 8;

// Whether `name` is a temporary of the target named `targetName`:
// "." + targetName + "." + kTemporarySuffixLength letters or digits + ".tmp".
bool IsTemporaryOf(std::string_view name, std::string_view targetName);

// Removes from the target's folder the temporaries of `target` last changed
// before `before` and locked by nobody: a run holds a lock on each of its
// own while it writes, and the lock goes with the process, however it ends.
// What cannot be read or removed is left as it is.
void RemoveStaleTemporaries(const std::filesystem::path& target, std::chrono::system_clock::time_point before);
// The same for those older than this run, from a listing of the folder
// made once a run (the first time one of its outputs is written).
void RemoveStaleTemporaries(const std::filesystem::path& target);

}  // namespace ruvelo
