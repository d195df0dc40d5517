// XqiError: why a stream was refused and the byte where the fault lies.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ruvelo {

// Thrown inside the decoder only; DecodeXqi and ReadXqiInfo turn it into a result.
class XqiError : public std::runtime_error {
public:
    // what() reads "<reason> at byte <offset>".
    XqiError(const std::string& reason, std::size_t offset)
        : std::runtime_error(reason + " at byte " + std::to_string(offset)), offset_(offset) {}

    std::size_t Offset() const { return offset_; }

private:
    std::size_t offset_;
};

}  // namespace ruvelo
