// libFuzzer target: any bytes as a picture file, opened and decoded as ruvelo-cli convert does it (now and then scaled to fit), encoded in memory and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "encoder/brightness.h"
#include "encoder/encode_picture.h"
#include "fuzz/memory_file.h"
#include "picture/picture_file.h"
#include "picture/stretched_bands.h"

namespace {

// Larger pictures reach no code smaller ones do not, but under the
// sanitizers a 1024 x 1024 one costs the encoder alone a good part of a
// second, and the search drifts towards them.
constexpr int kLargestSide = 256;

class KeptBytes final : public ruvelo::ByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ruvelo::fuzz::MemoryFile file;
    file.Hold(data, size);
    // The header is read before any pixel, so large pictures are dropped before they cost anything.
    // One run in three is scaled to fit a small box, through the scaler (and a JPEG's own reduction).
    ruvelo::PictureOpenOptions options;
    if (size % 3 == 0) options.fit = ruvelo::PictureSize{std::int64_t(1 + size % 37), std::int64_t(1 + size % 29)};
    const ruvelo::OpenedPicture opened = ruvelo::OpenPicture(file.Path(), options);
    if (!opened.reader) {
        if (opened.failure.error.empty()) std::abort();  // a refusal always tells the user why
        return 0;
    }
    if (opened.info.width > kLargestSide || opened.info.height > kLargestSide) return 0;
    ruvelo::StretchedBands bands(*opened.reader);
    if (!ruvelo::IsEncodableSize(bands.Width(), bands.Height())) std::abort();

    // Settings taken from the length, so the runs spread over every quantiser and brightness.
    const int quantiser = 2 + int(size % 61);
    const float divisor = ruvelo::BrightnessDivisor(int(size % 11));
    const ruvelo::Palette palette{0x01234567, 0x89ABCDEF, 0xFFFFFFFF};
    const ruvelo::Palette* chosenPalette = size % 2 ? &palette : nullptr;

    KeptBytes sink;
    ruvelo::BitWriter bits(sink);
    const ruvelo::EncodeStatus status =
        ruvelo::EncodePictureBands(bits, bands.Width(), bands.Height(), bands, divisor, chosenPalette, quantiser, 1);
    if (status == ruvelo::EncodeStatus::SourceFailed) {
        if (!bands.Error()) std::abort();  // a refusal always tells the user why
        return 0;
    }
    if (status != ruvelo::EncodeStatus::Ok || !ruvelo::FlushOutput(bits)) std::abort();

    // Every field checked; the xqi_reader target makes sure reconstruction agrees.
    const ruvelo::Result<ruvelo::XqiInfo> written = ruvelo::ReadXqiInfo(sink.bytes);
    if (!written.Ok() || written->width != bands.Width() || written->height != bands.Height()) std::abort();
    if (written->palette.has_value() != (chosenPalette != nullptr)) std::abort();
    if (chosenPalette && *written->palette != palette) std::abort();
    // The slice header holds half the quantiser.
    if (written->minQuantiserScale != quantiser / 2 || written->maxQuantiserScale != quantiser / 2) {
        std::abort();
    }
    return 0;
}
