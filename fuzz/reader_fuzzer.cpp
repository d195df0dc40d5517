// libFuzzer target: any bytes to one picture format's reader, every row read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/memory_file.h"
#include "picture/bmp_reader.h"
#include "picture/gif_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/png_reader.h"

// RUVELO_FUZZ_OPEN names the reader's open function; the file needs no
// signature, so the reader meets bytes the format detection would not pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures beyond this are refused by the caller before any pixel is read.
    constexpr std::int64_t kLargestSide = 512;
    static ruvelo::fuzz::MemoryFile file;
    file.Hold(data, size);
    ruvelo::ReaderOpenResult opened =
        RUVELO_FUZZ_OPEN(ruvelo::InputFile(file.Path()), [](const std::string&) {});
    if (!opened.Ok()) {
        if (opened.Error().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    ruvelo::PictureReader& reader = *opened.Value();
    const ruvelo::PictureHeader& header = reader.Header();
    if (header.width <= 0 || header.height <= 0) std::abort();  // readers refuse pictures without pixels
    if (header.width > kLargestSide || header.height > kLargestSide) return 0;
    if (reader.BytesPerPixel() != 3 && reader.BytesPerPixel() != 4) std::abort();
    std::vector<std::uint8_t> row(std::size_t(header.width) * std::size_t(reader.BytesPerPixel()));
    for (std::int64_t y = 0; y < header.height; ++y) {
        if (!reader.ReadRow(row.data())) {
            if (reader.Error().empty()) std::abort();  // a refusal always says why
            return 0;
        }
    }
    return 0;
}
