// libFuzzer target: the XQI decoder on any bytes must decode or refuse them, never crash, hang or overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"

namespace {

// A refusal names the byte where the fault lies, and it lies within the stream.
bool NamesAByteWithin(const std::string& error, std::size_t size) {
    if (error == "Not enough memory for the picture") return true;
    const std::size_t at = error.find(" at byte ");
    if (at == std::string::npos) return false;
    const std::string tail = error.substr(at + 9);
    if (tail.empty() || tail[0] < '0' || tail[0] > '9') return false;
    return std::stoull(tail) <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const ruvelo::Result<ruvelo::DecodedXqi> decoded = ruvelo::DecodeXqi(stream);
    const ruvelo::Result<ruvelo::XqiInfo> checked = ruvelo::ReadXqiInfo(stream);

    // Checking alone must reach the same verdict as decoding.
    if (decoded.Ok() != checked.Ok()) std::abort();
    if (!decoded.Ok()) {
        if (decoded.Error() != checked.Error() || !NamesAByteWithin(decoded.Error(), size)) std::abort();
        return 0;
    }
    const ruvelo::DecodedPlanes& planes = decoded->planes;
    const std::size_t luma = std::size_t(decoded->info.width) * std::size_t(decoded->info.height);
    if (planes.y.size() != luma || planes.cb.size() != luma / 4 || planes.cr.size() != luma / 4) std::abort();
    if (ruvelo::ConvertToRgb(planes).size() != 3 * luma) std::abort();
    return 0;
}
