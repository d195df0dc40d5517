#include "encoder/encode_picture.h"

#include <memory>
#include <new>

#include "encoder/slice_pipeline.h"
#include "encoder/stream_writer.h"

namespace ruvelo {

EncodeStatus EncodePictureBands(BitWriter& bits, int width, int height, BandSource& source, float divisor,
                                const Palette* palette, int quantiser, int threads) {
    if (!IsEncodableSize(width, height)) return EncodeStatus::UnsupportedSize;
    ResetOutput(bits);

    std::unique_ptr<SliceSettings> settings;
    std::unique_ptr<SlicePipeline> pipeline;
    try {
        settings = std::make_unique<SliceSettings>(width, divisor, quantiser);
        pipeline = std::make_unique<SlicePipeline>(*settings, height / 16, threads);
    } catch (const std::bad_alloc&) {
        return EncodeStatus::OutOfMemory;
    }

    WriteStreamHeader(bits, width, height, palette);
    // Slices end on a byte boundary, so their bytes follow one another as
    // coding them into this writer would have placed them.
    const SlicePipeline::Result run = pipeline->Run(source, [&](const std::uint8_t* bytes, std::size_t count) {
        // A full disk is noticed at the next slice rather than after the whole picture.
        if (bits.writeFailed) return false;
        WriteBytes(bits, bytes, count);
        return true;
    });
    if (run == SlicePipeline::Result::SourceFailed) return EncodeStatus::SourceFailed;
    if (run == SlicePipeline::Result::DeliveryRefused) return EncodeStatus::WriteFailed;
    WriteStreamEnd(bits);
    return bits.writeFailed ? EncodeStatus::WriteFailed : EncodeStatus::Ok;
}

}  // namespace ruvelo
