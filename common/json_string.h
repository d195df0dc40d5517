// JSON strings: text quoted for a JSON document, as `info --json` and the web page's facts write it.
#pragma once

#include <cstdio>
#include <string>

namespace ruvelo {

// Text is bytes (paths may not be UTF-8): quotes, backslashes and control
// characters are escaped, everything else is copied.
inline std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace ruvelo
