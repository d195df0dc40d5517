// libFuzzer target: the XQI decoder on any bytes must decode or refuse them, never crash, hang or overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const ruvelo::XqiDecodeResult decoded = ruvelo::DecodeXqi(stream);
    const ruvelo::XqiDecodeResult checked = ruvelo::ReadXqiInfo(stream);

    // Checking alone must reach the same verdict as decoding.
    if (decoded.error != checked.error) std::abort();
    if (!decoded.Ok()) {
        if (decoded.errorOffset > size || !decoded.planes.y.empty()) std::abort();
        return 0;
    }
    const std::size_t luma = std::size_t(decoded.info.width) * std::size_t(decoded.info.height);
    if (decoded.planes.y.size() != luma || decoded.planes.cb.size() != luma / 4 ||
        decoded.planes.cr.size() != luma / 4) {
        std::abort();
    }
    if (ruvelo::ConvertToRgb(decoded.planes).size() != 3 * luma) std::abort();
    return 0;
}
