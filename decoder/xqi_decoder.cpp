#include "decoder/xqi_decoder.h"

#include <utility>

#include "decoder/inverse_dct.h"

namespace ruvelo {
namespace {

class PlaneBuilder final : public BlockSink {
public:
    explicit PlaneBuilder(DecodedPlanes& planes) : planes_(planes) {}

    void Start(int width, int height) override {
        planes_.width = width;
        planes_.height = height;
        const std::size_t luma = std::size_t(width) * std::size_t(height);
        planes_.y.assign(luma, 0);
        planes_.cb.assign(luma / 4, 0);
        planes_.cr.assign(luma / 4, 0);
        macroblocksPerRow_ = width / 16;
    }

    void Block(int macroblock, int block, const std::array<int, 64>& coefficients) override {
        const std::size_t x = std::size_t(macroblock % macroblocksPerRow_) * 16;
        const std::size_t y = std::size_t(macroblock / macroblocksPerRow_) * 16;
        const std::size_t width = std::size_t(planes_.width);
        if (block < 4) {
            const std::size_t top = y + 8 * std::size_t(block / 2);
            const std::size_t left = x + 8 * std::size_t(block % 2);
            InverseDct(coefficients, planes_.y.data() + top * width + left, width);
        } else {
            std::vector<std::uint8_t>& plane = block == 4 ? planes_.cb : planes_.cr;
            InverseDct(coefficients, plane.data() + (y / 2) * (width / 2) + x / 2, width / 2);
        }
    }

private:
    DecodedPlanes& planes_;
    int macroblocksPerRow_ = 1;
};

}  // namespace

Result<XqiInfo> ReadXqiInfo(std::span<const std::uint8_t> stream) { return ReadXqiStream(stream, nullptr); }

Result<DecodedXqi> DecodeXqi(std::span<const std::uint8_t> stream) {
    DecodedXqi decoded;
    PlaneBuilder builder(decoded.planes);
    Result<XqiInfo> read = ReadXqiStream(stream, &builder);
    if (!read.Ok()) return Failure{read.Error()};
    decoded.info = std::move(read.Value());
    return decoded;
}

}  // namespace ruvelo
