// libFuzzer target: any bytes as a picture file, loaded as ruvelo-cli convert loads it, encoded in memory and read back.
#include <QCoreApplication>
#include <QImageReader>
#include <QSize>
#include <QtGlobal>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "encoder/brightness.h"
#include "encoder/encode_picture.h"
#include "fuzz/memory_file.h"
#include "picture/encoder_source.h"
#include "picture/stored_header.h"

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

bool TooLarge(std::int64_t width, std::int64_t height) {
    return width > kLargestSide || height > kLargestSide;
}

// From the header: our own reader's sides, else Qt's. Never Qt's for a PNG:
// its reader runs libpng over the chunks before the image data to tell the
// size, and a chunk that claims gigabytes makes it allocate them (the loader
// refuses such a file before asking). Qt cannot size XQI files, so those are
// measured by our XQI reader.
bool DeclaresLargePicture(const QString& path, std::span<const std::uint8_t> bytes) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const std::string format = reader.format().toStdString();
    if (const std::optional<ruvelo::StoredSides> sides = ruvelo::StoredPictureSides(bytes, format)) {
        if (TooLarge(sides->width, std::abs(sides->height))) return true;
    } else if (format != "png") {
        const QSize size = reader.size();
        if (TooLarge(std::abs(size.width()), std::abs(size.height()))) return true;
    }
    const ruvelo::XqiDecodeResult xqi = ruvelo::ReadXqiInfo(bytes);
    return xqi.Ok() && TooLarge(xqi.info.width, xqi.info.height);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt finds its image format plugins through the application object,
    // which lives as long as the process.
    new QCoreApplication(*argc, *argv);
    // Qt's readers warn about every damaged file, which is nearly every input.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ruvelo::fuzz::MemoryFile file;
    file.Hold(data, size);
    if (DeclaresLargePicture(QString::fromStdString(file.Path()), {data, size})) return 0;

    const ruvelo::EncoderSourceResult loaded = ruvelo::LoadEncoderSource(file.Path());
    if (!loaded.source) {
        if (loaded.error.empty()) std::abort();  // a refusal always tells the user why
        return 0;
    }
    const ruvelo::EncoderRows rows = loaded.source->Rows();
    if (!ruvelo::IsEncodableSize(rows.width, rows.height)) std::abort();
    // For a header that did not tell its size, or told it wrong.
    if (TooLarge(rows.width, rows.height)) return 0;

    // Settings taken from the length, so the runs spread over every quantiser and brightness.
    const int quantiser = 2 + int(size % 61);
    const float divisor = ruvelo::BrightnessDivisor(int(size % 11));
    const ruvelo::Palette palette{0x01234567, 0x89ABCDEF, 0xFFFFFFFF};
    const ruvelo::Palette* chosenPalette = size % 2 ? &palette : nullptr;

    KeptBytes sink;
    ruvelo::BlockCoder coder(sink);
    ruvelo::MemoryBands bands(rows);
    if (ruvelo::EncodePictureBands(coder, rows.width, rows.height, bands, divisor, chosenPalette, quantiser, 1) !=
            ruvelo::EncodeStatus::Ok ||
        !ruvelo::FlushOutput(coder.bits)) {
        std::abort();
    }

    // Every field checked; the xqi_reader target makes sure reconstruction agrees.
    const ruvelo::XqiDecodeResult written = ruvelo::ReadXqiInfo(sink.bytes);
    if (!written.Ok() || written.info.width != rows.width || written.info.height != rows.height) std::abort();
    if (written.info.palette.has_value() != (chosenPalette != nullptr)) std::abort();
    if (chosenPalette && *written.info.palette != palette) std::abort();
    // The slice header holds half the quantiser.
    if (written.info.minQuantiserScale != quantiser / 2 || written.info.maxQuantiserScale != quantiser / 2) {
        std::abort();
    }
    return 0;
}
