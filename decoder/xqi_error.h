// XqiError: why a stream was refused and the byte where the fault lies.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ruvelo {

// Thrown by the reader's parts (bits, code tables, blocks) at the first
// fault and caught in xqi_reader.cpp, whose functions return a Result: it
// never leaves the reader.
class XqiError : public std::runtime_error {
public:
    // what() reads "<reason> at byte <offset>".
    XqiError(const std::string& reason, std::size_t offset) : XqiError(reason + " at byte " + std::to_string(offset)) {}

    // A stream that ends before its end code, worded as the picture readers
    // word a file cut short: "File is cut short: the stream ends at byte 70",
    // then `detail` ("; a 16 x 16 picture needs at least 20 bytes").
    static XqiError CutShort(std::size_t streamSize, const std::string& detail = {}) {
        return XqiError("File is cut short: the stream ends at byte " + std::to_string(streamSize) + detail);
    }

private:
    explicit XqiError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace ruvelo
