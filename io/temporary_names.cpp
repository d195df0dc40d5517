/*
 * Recognises temporary files by name alone: a dot, the target's name, a dot, a fixed-length
 * suffix, then ".tmp".
 */
#include <algorithm>

#include "io/stale_temporaries.h"

namespace ruvelo {
namespace {

bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsTemporaryOf(std::string_view name, std::string_view targetName) {
    constexpr std::string_view kEnd = ".tmp";
    // The exact length comes first, so the indexing and substr calls below stay in range even for
    // an empty name.
    if (name.size() != 1 + targetName.size() + 1 + kTemporarySuffixLength + kEnd.size()) return false;
    if (name[0] != '.' || name.substr(1, targetName.size()) != targetName || name[1 + targetName.size()] != '.') {
        return false;
    }
    const std::string_view suffix = name.substr(2 + targetName.size(), kTemporarySuffixLength);
    return std::all_of(suffix.begin(), suffix.end(), IsLetterOrDigit) && name.ends_with(kEnd);
}

}  // namespace ruvelo
