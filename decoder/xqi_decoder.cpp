/*
 * Turns a stream into planes by giving ReadXqiStream a sink to fill. The reader calls Start once
 * the size is known, then delivers blocks by macroblock address and block number, and the sink
 * works out where each lands. One sink runs the inverse transform on full blocks; the other stores
 * a DC level as one sample.
 */
#include "decoder/xqi_decoder.h"

#include <utility>

#include "decoder/inverse_dct.h"

namespace ruvelo {
namespace {

void AllocatePlanes(DecodedPlanes& planes, int width, int height) {
    planes.width = width;
    planes.height = height;
    const std::size_t luma = std::size_t(width) * std::size_t(height);
    planes.y.assign(luma, 0);
    // The reader admits only sides that are multiples of 16, so even at 1/8 both are even and the
    // quarter is exact.
    planes.cb.assign(luma / 4, 0);
    planes.cr.assign(luma / 4, 0);
}

class PlaneBuilder final : public BlockSink {
public:
    explicit PlaneBuilder(DecodedPlanes& planes) : planes_(planes) {}

    void Start(int width, int height) override {
        AllocatePlanes(planes_, width, height);
        macroblocksPerRow_ = width / 16;
    }

    // Blocks 0..3 are the luminance quarters, 4 is Cb and 5 is Cr. In a picture 32 wide,
    // macroblock 3 has x = y = 16; its block 3 starts at 24 * 32 + 24 = 792, its chrominance at 8
    // * 16 + 8 = 136.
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

// A macroblock becomes 2 x 2 luminance samples and one of each chrominance.
class DcPlaneBuilder final : public BlockSink {
public:
    explicit DcPlaneBuilder(DecodedPlanes& planes) : planes_(planes) {}

    void Start(int width, int height) override {
        AllocatePlanes(planes_, width / 8, height / 8);
        macroblocksPerRow_ = width / 16;
    }

    void Block(int, int, const std::array<int, 64>&) override {}
    // Makes the reader call Dc instead of Block and skip dequantisation.
    bool DcOnly() const override { return true; }

    void Dc(int macroblock, int block, int level) override {
        const std::size_t x = std::size_t(macroblock % macroblocksPerRow_);
        const std::size_t y = std::size_t(macroblock / macroblocksPerRow_);
        const std::size_t width = std::size_t(planes_.width);
        // The reader has already refused levels outside 0..255, so the cast loses nothing.
        const std::uint8_t sample = std::uint8_t(level);
        if (block < 4) {
            planes_.y[(2 * y + std::size_t(block / 2)) * width + 2 * x + std::size_t(block % 2)] = sample;
        } else {
            (block == 4 ? planes_.cb : planes_.cr)[y * (width / 2) + x] = sample;
        }
    }

private:
    DecodedPlanes& planes_;
    int macroblocksPerRow_ = 1;
};

}  // namespace

XqiScale ScaleForAtLeast(XqiSize picture, int width, int height) {
    // 640 x 480 becomes 80 x 60, so a request 81 wide gets Whole.
    return picture.width / 8 >= width && picture.height / 8 >= height ? XqiScale::Eighth : XqiScale::Whole;
}

Result<XqiInfo> ReadXqiInfo(std::span<const std::uint8_t> stream) { return ReadXqiStream(stream, nullptr); }

Result<DecodedXqi> DecodeXqi(std::span<const std::uint8_t> stream, XqiScale scale) {
    DecodedXqi decoded;
    PlaneBuilder whole(decoded.planes);
    DcPlaneBuilder eighth(decoded.planes);
    // Both sinks refer to the same planes, but only the chosen one gets Start and allocates.
    BlockSink* const builder = scale == XqiScale::Eighth ? static_cast<BlockSink*>(&eighth) : &whole;
    Result<XqiInfo> read = ReadXqiStream(stream, builder);
    if (!read.Ok()) return Failure{read.Error()};
    decoded.info = std::move(read.Value());
    return decoded;
}

}  // namespace ruvelo
