// Load error text: the message for a picture that failed to load, from the best source that has one.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace ruvelo::app {

struct LoadErrorSources {
    // The decoder's own description of the failure (may be empty).
    std::function<QString()> errorDescription;
    // The system's text for a failure code, if it has one.
    std::function<std::optional<QString>(std::int32_t code)> systemText;
};

// The decoder's description if not empty; else the system's text with one
// line end removed; else "IDispatch error #N" for codes 0x80040201 to
// 0x8004FFFF and "Unknown error 0xCODE" for any other.
QString FormatLoadError(std::int32_t code, const LoadErrorSources& sources);

// The failure code of a picture that did not load: the picture layer's
// sentence carries the system's reason, so no code needs one of its own.
inline constexpr std::int32_t kDecoderFailure = std::int32_t(0x80004005);

}  // namespace ruvelo::app
