// Web API: the converter's C entry points for the page's worker, over files it writes into the in-memory file system.
//
// The worker writes a dropped file into the module's file system and opens
// it by its path, so the picture goes through the same io/ and picture/ code
// as ruvelo-cli convert: the same readers, checks, sentences and bytes.
// Every entry point catches std::bad_alloc, so a picture too big for the
// tab's memory is refused with a sentence instead of ending the module.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/json_string.h"
#include "decoder/plane_psnr.h"
#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"
#include "encoder/band_source.h"
#include "encoder/brightness.h"
#include "encoder/coefficient_block.h"
#include "encoder/colour_band.h"
#include "encoder/encoder_kernels.h"
#include "encoder/bgr_pixels.h"
#include "encoder/quantiser.h"
#include "encoder/xqi_format.h"
#include "io/output_path.h"
#include "io/palette_file.h"
#include "io/xqi_file.h"
#include "picture/memory_picture_reader.h"
#include "picture/picture_file.h"
#include "picture/stretched_bands.h"

namespace ruvelo::web {

// Previews are made at most as wide as the page shows them (it says how
// wide that can be), and never beyond this many pixels, so a picture at the
// format's limit (183 million pixels) does not need 4 bytes a pixel twice
// more for showing it.
constexpr std::int64_t kMaxPreviewPixels = std::int64_t{1} << 24;

constexpr const char* kOutOfMemory = "Not enough memory for this picture in the browser";

struct Preview {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct PreviewSize {
    int width = 0;
    int height = 0;
};

// The size of the previews of a width x height picture: at most `maxWidth`
// wide and kMaxPreviewPixels in all, never larger than the picture, its shape kept.
PreviewSize PreviewSizeOf(int width, int height, int maxWidth) {
    double scale = std::min(1.0, double(maxWidth) / double(width));
    const double pixels = double(width) * double(height) * scale * scale;
    if (pixels > double(kMaxPreviewPixels)) scale *= std::sqrt(double(kMaxPreviewPixels) / pixels);
    return {std::clamp(int(std::lround(double(width) * scale)), 1, width),
            std::clamp(int(std::lround(double(height) * scale)), 1, height)};
}

// The source samples [first, last) that preview sample `index` of `previewSide` covers.
struct Span {
    int first;
    int last;
};
Span Covered(int index, int previewSide, int side) {
    const int first = int(std::int64_t(index) * side / previewSide);
    return {first, std::max(first + 1, int(std::int64_t(index + 1) * side / previewSide))};
}

// The means of a plane's samples (`channels` interleaved) over the source
// pixels each preview pixel covers, a preview row at a time: every sample is
// added twice, once into its column's sum and once into its box's. At the
// plane's own size, its samples.
class BoxMeans {
public:
    BoxMeans(const std::uint8_t* plane, int width, int height, int channels, PreviewSize size)
        : plane_(plane), height_(height), channels_(channels), size_(size),
          columnSums_(std::size_t(width) * std::size_t(channels)), means_(std::size_t(size.width) * std::size_t(channels)) {
        columns_.reserve(std::size_t(size.width));
        for (int x = 0; x < size.width; ++x) columns_.push_back(Covered(x, size.width, width));
    }

    // Preview row y's means: size.width pixels of `channels` each.
    const std::vector<double>& Row(int y) {
        const Span rows = Covered(y, size_.height, height_);
        std::fill(columnSums_.begin(), columnSums_.end(), 0u);
        const std::size_t rowSize = columnSums_.size();
        for (int r = rows.first; r < rows.last; ++r) {
            const std::uint8_t* row = plane_ + std::size_t(r) * rowSize;
            for (std::size_t i = 0; i < rowSize; ++i) columnSums_[i] += row[i];
        }
        const std::size_t channels = std::size_t(channels_);
        for (std::size_t x = 0; x < columns_.size(); ++x) {
            const Span columns = columns_[x];
            // Exact for a box of one sample, within a rounding of the mean otherwise.
            const double reciprocal = 1.0 / (double(columns.last - columns.first) * double(rows.last - rows.first));
            for (std::size_t c = 0; c < channels; ++c) {
                std::uint32_t sum = 0;
                for (int column = columns.first; column < columns.last; ++column) {
                    sum += columnSums_[std::size_t(column) * channels + c];
                }
                means_[x * channels + c] = double(sum) * reciprocal;
            }
        }
        return means_;
    }

private:
    const std::uint8_t* plane_;
    int height_;
    int channels_;
    PreviewSize size_;
    std::vector<Span> columns_;  // of each preview column
    std::vector<std::uint32_t> columnSums_;
    std::vector<double> means_;
};

Preview EmptyPreview(PreviewSize size) {
    return {size.width, size.height, std::vector<std::uint8_t>(4 * std::size_t(size.width) * std::size_t(size.height))};
}

// The picture as the encoder sees it (blue, green, red), at the previews' size.
Preview OriginalPreview(const BgrPixels& pixels, PreviewSize size) {
    Preview preview = EmptyPreview(size);
    BoxMeans bgr(pixels.pixels.data(), pixels.width, pixels.height, 3, size);
    std::uint8_t* out = preview.rgba.data();
    for (int y = 0; y < size.height; ++y) {
        const std::vector<double>& means = bgr.Row(y);
        for (std::size_t x = 0; x < std::size_t(size.width); ++x, out += 4) {
            for (std::size_t channel = 0; channel < 3; ++channel) out[channel] = std::uint8_t(means[3 * x + 2 - channel] + 0.5);
            out[3] = 255;
        }
    }
    return preview;
}

// The whole decoded picture (stretched to multiples of 16) at the previews'
// size, each pixel converted as ruvelo-cli decode converts it, from the means
// of the samples it covers.
Preview DecodedPreview(const DecodedPlanes& planes, PreviewSize size) {
    Preview preview = EmptyPreview(size);
    BoxMeans y(planes.y.data(), planes.width, planes.height, 1, size);
    BoxMeans cb(planes.cb.data(), planes.width / 2, planes.height / 2, 1, size);
    BoxMeans cr(planes.cr.data(), planes.width / 2, planes.height / 2, 1, size);
    std::uint8_t* out = preview.rgba.data();
    for (int row = 0; row < size.height; ++row) {
        const std::vector<double>& ys = y.Row(row);
        const std::vector<double>& cbs = cb.Row(row);
        const std::vector<double>& crs = cr.Row(row);
        for (std::size_t x = 0; x < std::size_t(size.width); ++x, out += 4) {
            YCbCrToRgb(ys[x], cbs[x], crs[x], out);
            out[3] = 255;
        }
    }
    return preview;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";  // identical planes
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string PsnrJson(const std::optional<PlanePsnr>& psnr) {
    if (!psnr) return "null";
    return "{\"y\":" + JsonNumber(psnr->y) + ",\"cb\":" + JsonNumber(psnr->cb) + ",\"cr\":" + JsonNumber(psnr->cr) +
           ",\"all\":" + JsonNumber(psnr->all) + "}";
}

// A picture opened for the page: the encoder's input, kept for every encode
// of it as the sliders move, and what the page shows.
struct Session {
    PictureInfo info;            // of the file, upright
    int scaledWidth = 0;         // after fitting, before the stretch to multiples of 16
    int scaledHeight = 0;
    std::vector<std::string> warnings;
    BgrPixels input;          // stretched to multiples of 16: exactly what the encoder reads
    PreviewSize previewSize;  // of both previews; none when 0 x 0
    Preview original;
    // The planes the encoder makes of the input at a brightness, kept for
    // the PSNR of every encode at that brightness.
    float planesDivisor = 0.0f;
    std::optional<PlaneSet> planes;
    std::vector<std::uint8_t> stream;  // of the last encode
    std::optional<PlanePsnr> psnr;  // when the last encode was measured
    Preview decoded;
    std::string error;           // why the last call failed
};

std::string g_lastError;  // why the last ruvelo_open failed

// The stretched rows, read once from the picture.
BgrPixels StretchedInput(const BgrPixels& pixels, int bitsPerPixel) {
    MemoryPictureReader reader(pixels, bitsPerPixel);
    StretchedBands bands(reader);
    BgrPixels input{bands.Width(), bands.Height(), {}};
    const std::size_t bandBytes = 16 * 3 * std::size_t(input.width);
    input.pixels.resize(bandBytes * std::size_t(input.height / 16));
    for (int band = 0; band < input.height / 16; ++band) {
        std::uint8_t* into = input.pixels.data() + bandBytes * std::size_t(band);
        const std::uint8_t* rows = bands.Band(band, into);
        if (rows != into) std::copy(rows, rows + bandBytes, into);  // a memory reader never fails
    }
    return input;
}

Session* Open(const char* path, bool fit, int previewWidth) {
    auto session = std::make_unique<Session>();
    PictureOpenOptions options;
    if (fit) options.fit = kXqiBox;
    options.warn = [&session](const std::string& warning) { session->warnings.push_back("warning: " + warning); };
    PictureLoadResult loaded = LoadPictureFile(path, options);
    if (!loaded.Ok()) {
        g_lastError = loaded.failure.error;
        return nullptr;
    }
    const BgrPixels& pixels = loaded.picture->pixels;
    session->info = loaded.picture->info;
    session->scaledWidth = pixels.width;
    session->scaledHeight = pixels.height;
    if (previewWidth > 0) {
        session->previewSize = PreviewSizeOf(pixels.width, pixels.height, previewWidth);
        session->original = OriginalPreview(pixels, session->previewSize);
    }
    if (pixels.width % 16 == 0 && pixels.height % 16 == 0) {
        // Nothing to stretch: the pixels are the encoder's input as they are.
        session->input = {pixels.width, pixels.height, std::move(loaded.picture->pixels.pixels)};
    } else {
        session->input = StretchedInput(pixels, session->info.bitsPerPixel);
    }
    return session.release();
}

// The encode's statistics, as ruvelo-cli convert --stats works them out
// (the decoded planes against the planes the encoder made of its input),
// and the decoded picture for the page.
void Measure(Session& session, float divisor, bool preview) {
    const Result<DecodedXqi> decoded = DecodeXqi(session.stream);
    if (!decoded.Ok()) {
        session.error = decoded.Error();  // cannot happen for a stream just encoded; said if it does
        return;
    }
    const BgrPixels& input = session.input;
    if (!session.planes || session.planesDivisor != divisor) {
        // The encoder's colour kernel: ConvertToYCbCr420's bytes, as the CLI compares against.
        session.planes.reset();
        PlaneSet& planes = session.planes.emplace(input.width, input.height);
        FastestKernels().convertToYCbCr420(planes.Y(), planes.Cb(), planes.Cr(), input.pixels.data(),
                                           3 * std::ptrdiff_t(input.width), input.width, input.height,
                                           MakeColourScale(divisor));
        session.planesDivisor = divisor;
    }
    const PlaneSet& original = *session.planes;
    session.psnr = ComparePlanes(decoded->planes, {original.Y(), original.LumaSize()},
                                 {original.Cb(), original.ChromaSize()}, {original.Cr(), original.ChromaSize()});
    if (!preview) return;
    session.decoded = DecodedPreview(decoded->planes, session.previewSize);
}

int Encode(Session& session, int quantiser, int brightness, const char* palettePath, bool statistics, bool preview) {
    session.error.clear();
    session.stream.clear();
    session.decoded = {};
    if (quantiser < kMinQuantiser || quantiser > kMaxQuantiser || brightness < kMinBrightness ||
        brightness > kMaxBrightness) {
        session.error = "quantiser or brightness out of range";
        return -1;
    }
    std::optional<Palette> palette;
    if (palettePath != nullptr && *palettePath != '\0') {
        const PaletteReadResult read = ReadPaletteFile(palettePath);
        if (!read.Ok()) {
            session.error = read.Message();
            return -1;
        }
        palette = read.words;
    }
    const float divisor = BrightnessDivisor(brightness);
    const BgrPixels& input = session.input;
    MemoryBands bands({input.width, input.height, input.pixels.data(), 3 * std::ptrdiff_t(input.width)});
    // One thread: the page's module has none to share, and the bytes are the same for any number.
    const XqiSettings settings{.quantiser = quantiser, .divisor = divisor, .palette = palette ? &*palette : nullptr,
                               .threads = 1};
    const XqiWriteResult written = EncodeXqiInMemory(input.width, input.height, bands, settings, session.stream);
    if (!written.Ok()) {
        session.error = written.Message();
        return -1;
    }
    session.psnr.reset();
    if (statistics || preview) Measure(session, divisor, preview && session.previewSize.width > 0);
    return session.error.empty() ? 0 : -1;
}

template <typename Call>
auto Guarded(Session* session, Call call, decltype(call()) failed) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        if (session != nullptr) {
            session->error = kOutOfMemory;
            session->stream.clear();
            session->decoded = {};
        } else {
            g_lastError = kOutOfMemory;
        }
        return failed;
    }
}

}  // namespace ruvelo::web

using ruvelo::web::Session;
using ruvelo::web::Guarded;

extern "C" {

// Opens and decodes the picture file at `path`; with `fit`, scales one beyond
// the format down to the largest size it holds, as ruvelo-cli convert --fit.
// With `previewWidth` above 0, previews at most that wide: the picture's
// for ruvelo_preview(session, 0) now, and the decoded one's after each
// encode. Null when the file gives no picture: ruvelo_open_error() says why.
Session* ruvelo_open(const char* path, int fit, int previewWidth) {
    return Guarded(nullptr, [&] { return ruvelo::web::Open(path, fit != 0, previewWidth); },
                   static_cast<Session*>(nullptr));
}

// Why the last ruvelo_open gave nothing: the sentence ruvelo-cli prints after the file's name.
const char* ruvelo_open_error() { return ruvelo::web::g_lastError.c_str(); }

void ruvelo_close(Session* session) { delete session; }

// Encodes the opened picture with quantiser 2..62, brightness 0..10 and the
// palette file at `palettePath` (null or empty: none); with `statistics`
// decodes the stream for its PSNR, with `preview` for ruvelo_preview(session,
// 1) too. 0 on success; else -1 and ruvelo_error() says why (for a palette
// file, the sentence ruvelo-cli prints after the palette's name).
int ruvelo_encode(Session* session, int quantiser, int brightness, const char* palettePath, int statistics,
                  int preview) {
    return Guarded(session, [&] {
        return ruvelo::web::Encode(*session, quantiser, brightness, palettePath, statistics != 0, preview != 0);
    }, -1);
}

const char* ruvelo_error(const Session* session) { return session->error.c_str(); }

const std::uint8_t* ruvelo_stream(const Session* session) { return session->stream.data(); }
std::size_t ruvelo_stream_size(const Session* session) { return session->stream.size(); }

// Previews: `which` 0 the picture as the encoder sees it (upright, sRGB,
// flattened, fitted), 1 the last encode decoded; red, green, blue, alpha.
const std::uint8_t* ruvelo_preview(const Session* session, int which) {
    return (which == 0 ? session->original : session->decoded).rgba.data();
}
int ruvelo_preview_width(const Session* session, int which) {
    return (which == 0 ? session->original : session->decoded).width;
}
int ruvelo_preview_height(const Session* session, int which) {
    return (which == 0 ? session->original : session->decoded).height;
}

// What the page says about the picture and its last encode, as JSON:
// the file's upright size and bits per pixel, the fitted size, the coded
// size (multiples of 16), the reader's warnings, and after an encode the
// stream's size and PSNR (null where the planes are identical or it was not
// asked for).
const char* ruvelo_facts(Session* session) {
    static std::string facts;
    const Session& s = *session;
    std::string warnings = "[";
    for (const std::string& warning : s.warnings) warnings += (warnings.size() > 1 ? "," : "") + ruvelo::JsonString(warning);
    warnings += "]";
    facts = "{\"fileWidth\":" + std::to_string(s.info.width) + ",\"fileHeight\":" + std::to_string(s.info.height) +
            ",\"bitsPerPixel\":" + std::to_string(s.info.bitsPerPixel) +
            ",\"width\":" + std::to_string(s.scaledWidth) + ",\"height\":" + std::to_string(s.scaledHeight) +
            ",\"codedWidth\":" + std::to_string(s.input.width) + ",\"codedHeight\":" + std::to_string(s.input.height) +
            ",\"warnings\":" + warnings + ",\"bytes\":" + std::to_string(s.stream.size()) +
            ",\"psnr\":" + ruvelo::web::PsnrJson(s.psnr) + "}";
    return facts.c_str();
}

// Null when the palette file at `path` reads; else the sentence ruvelo-cli
// prints after its name ("Could not read palette file ...").
const char* ruvelo_check_palette(const char* path) {
    static std::string message;
    const ruvelo::PaletteReadResult read = ruvelo::ReadPaletteFile(path);
    if (read.Ok()) return nullptr;
    message = read.Message();
    return message.c_str();
}

// The name of a picture's XQI file, as ruvelo-cli convert makes it beside
// the picture: "photo.old.gif" gives "photo.old.xqi", "noext" "noext.xqi".
const char* ruvelo_output_name(const char* pictureName) {
    static std::string name;
    name = ruvelo::MakeOutputPath(std::filesystem::path(pictureName).filename()).filename().string();
    return name.c_str();
}

}  // extern "C"
