#include "picture/png_reader.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "picture/exif_orientation.h"
#include "picture/icc_profile_check.h"

namespace ruvelo {
namespace {

constexpr const char* kTooLittleForInterlaced = "PNG holds too little data for an interlaced picture of its size";

// Deflate codes at most 258 bytes in one length-distance pair of at least 2
// bits, so no stream inflates to more than 1032 times its size: a file
// smaller than 1/1032 of the pixel data it needs cannot hold it.
constexpr std::uint64_t kMostInflatedPerByte = 1032;

// A damaged file can make libpng warn once a chunk; the user needs the first few.
constexpr int kMostWarnings = 100;

constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr std::size_t kChunkHeaderBytes = 8;  // length, type
constexpr std::size_t kSignatureBytes = 8;

using Step = void (*)(png_structp png, png_infop info, void* context);

// The one frame libpng's errors longjmp to. Nothing in it, nor in any step,
// has a destructor for the longjmp to skip.
bool RunStep(png_structp png, png_infop info, Step step, void* context) {
    if (setjmp(png_jmpbuf(png))) return false;
    step(png, info, context);
    return true;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

class PngReader final : public PictureReader {
public:
    PngReader(InputFile file, const WarningSink& warn) : file_(std::move(file)), warn_(warn) {}
    ~PngReader() override {
        if (png_) png_destroy_read_struct(&png_, &info_, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header; false with Error() set when the file is refused.
    bool Open();
    bool ReadRow(std::uint8_t* pixels) override;

private:
    enum class Fault { Libpng, CutShort, ReadFailed, TooLittleForInterlaced };

    static void ReadData(png_structp png, png_bytep into, std::size_t count);
    static void OnError(png_structp png, png_const_charp message);
    static void OnWarning(png_structp png, png_const_charp message);
    static png_voidp Allocate(png_structp png, png_alloc_size_t bytes);
    static void Release(png_structp png, png_voidp memory);

    static void ReadInfoStep(png_structp png, png_infop info, void* context);
    static void TransformStep(png_structp png, png_infop info, void* context);
    static void StartRowsStep(png_structp png, png_infop info, void* context);
    static void ReadRowStep(png_structp png, png_infop info, void* context);
    static void ReadAllPassesStep(png_structp png, png_infop info, void* context);
    static void ReadEndStep(png_structp png, png_infop info, void* context);

    bool Run(Step step, void* context = nullptr);
    std::string FailureMessage();
    void PassWarnings();
    bool ChunksFitTheFile(const std::uint8_t* bytes, std::size_t count);
    void ReadIccProfile();
    void ReadOrientation();
    void FillGreyTable(int depth);
    void FillPaletteTable();
    bool StartRows();
    bool FailAsLibpngSaid();

    InputFile file_;
    WarningSink warn_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;

    // What the libpng callbacks saw; they must not throw, so they only take notes.
    Fault failure_ = Fault::Libpng;
    char libpngError_[256] = {};  // libpng's messages are shorter (at most 196 characters)
    std::vector<std::string> warnings_;
    int warningsSeen_ = 0;
    bool outOfMemory_ = false;

    // Where the chunk layout stands in the bytes handed to libpng.
    std::uint64_t streamAt_ = 0;
    std::uint64_t nextChunkAt_ = kSignatureBytes;
    std::array<std::uint8_t, kChunkHeaderBytes> chunkHeader_{};
    std::size_t chunkHeaderBytes_ = 0;
    bool sawEnd_ = false;

    // Grey pictures of up to 8 bits and palette pictures come from libpng
    // as one index a pixel, looked up here; the others as our own bytes.
    bool indexed_ = false;
    bool interlaced_ = false;
    int passes_ = 1;
    bool hasTransparency_ = false;
    int colourType_ = 0;
    int depth_ = 0;
    std::array<std::array<std::uint8_t, 4>, 256> table_{};
    std::size_t rowBytes_ = 0;              // of a decoded row: an index or BytesPerPixel() a pixel
    std::vector<std::uint8_t> indices_;     // one row, for indexed pictures not interlaced
    std::vector<std::uint8_t> wholeImage_;  // every row, for interlaced pictures
    std::int64_t nextRow_ = 0;
};

void PngReader::ReadData(png_structp png, png_bytep into, std::size_t count) {
    auto& self = *static_cast<PngReader*>(png_get_io_ptr(png));
    if (self.file_.Read(into, count) < count) {
        self.failure_ = self.file_.Failed() ? Fault::ReadFailed : Fault::CutShort;
        png_error(png, "the file ends");
    }
    if (!self.ChunksFitTheFile(into, count)) {
        self.failure_ = Fault::CutShort;
        png_error(png, "a chunk runs past the end of the file");
    }
}

void PngReader::OnError(png_structp png, png_const_charp message) {
    auto& self = *static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(self.libpngError_, sizeof self.libpngError_, "%s", message);
    png_longjmp(png, 1);
}

void PngReader::OnWarning(png_structp png, png_const_charp message) {
    auto& self = *static_cast<PngReader*>(png_get_error_ptr(png));
    if (++self.warningsSeen_ > kMostWarnings) return;
    try {
        self.warnings_.emplace_back(self.warningsSeen_ == kMostWarnings ? "further warnings left out" : message);
    } catch (...) {
        self.outOfMemory_ = true;
    }
}

png_voidp PngReader::Allocate(png_structp png, png_alloc_size_t bytes) {
    void* memory = std::malloc(bytes);
    if (!memory) static_cast<PngReader*>(png_get_mem_ptr(png))->outOfMemory_ = true;
    return memory;
}

void PngReader::Release(png_structp, png_voidp memory) { std::free(memory); }

// libpng reads the file strictly in order, so the chunk layout can be followed
// through what it reads. A chunk that claims more than the file holds (a text
// chunk of 2 GiB in a small file) makes the file cut short, found at its
// header rather than by skipping to the end of the file, and whatever libpng
// would make of such a length (it refuses an IHDR of the wrong one as damage).
bool PngReader::ChunksFitTheFile(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0 && !sawEnd_) {
        if (streamAt_ < nextChunkAt_) {
            const std::size_t skip = std::size_t(std::min<std::uint64_t>(count, nextChunkAt_ - streamAt_));
            streamAt_ += skip;
            bytes += skip;
            count -= skip;
            continue;
        }
        chunkHeader_[chunkHeaderBytes_++] = *bytes++;
        --count;
        ++streamAt_;
        if (chunkHeaderBytes_ < kChunkHeaderBytes) continue;
        chunkHeaderBytes_ = 0;
        const std::uint32_t length = BigEndian32(chunkHeader_.data());
        nextChunkAt_ = streamAt_ + length + 4;  // data and checksum
        // Longer lengths are not lengths at all: libpng refuses them as damage.
        // Pixel data that runs short shows when the rows are read, after
        // the caller has judged the sides.
        const bool pixels = std::memcmp(chunkHeader_.data() + 4, "IDAT", 4) == 0;
        if (length <= kLongestChunk && nextChunkAt_ > file_.Size() && !pixels) return false;
        // libpng allocates the length an inflated profile claims before
        // inflating it, up to the chunk limit: for a profile, what its chunk
        // can inflate to and never more than a profile may be; for every
        // other chunk, which is skipped unread, its length (libpng warns of
        // a chunk beyond the limit). 0 would mean no limit.
        if (std::memcmp(chunkHeader_.data() + 4, "iCCP", 4) == 0) {
            const std::uint64_t most = std::min<std::uint64_t>(kMostIccProfileBytes, length * kMostInflatedPerByte);
            png_set_chunk_malloc_max(png_, std::max<std::uint64_t>({most, length, 1}));
        } else {
            png_set_chunk_malloc_max(png_, kLongestChunk);
        }
        sawEnd_ = std::memcmp(chunkHeader_.data() + 4, "IEND", 4) == 0;
    }
    return true;
}

void PngReader::ReadInfoStep(png_structp png, png_infop info, void* context) {
    auto& self = *static_cast<PngReader*>(context);
    // The caller refuses sides too large for it with its own message; any side
    // a PNG can state (up to 2^31 - 1) reaches it.
    png_set_user_limits(png, kLongestChunk, kLongestChunk);
    // Every chunk but those that make the pixels, and the colour profile, is
    // skipped unread, so no other ancillary chunk is ever held in memory (nor
    // inflated, as zTXt would be), whatever its length. The profile is
    // inflated into memory of the length it claims, which ChunksFitTheFile
    // bounds by what its chunk can inflate to. gAMA, cHRM and sRGB are
    // skipped: with no profile the pixels are taken as sRGB. The EXIF data
    // (eXIf, no longer than its chunk) is read for its orientation.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kReadChunks[] = "iCCP\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kReadChunks, 2);
    png_set_chunk_malloc_max(png, kLongestChunk);
    // Files whose deflate streams claim a smaller window than they use are
    // common, and were read before.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
    png_set_benign_errors(png, 1);
    png_set_read_fn(png, &self, ReadData);
    png_read_info(png, info);
}

void PngReader::TransformStep(png_structp png, png_infop, void* context) {
    auto& self = *static_cast<PngReader*>(context);
    if (self.indexed_) {
        png_set_packing(png);  // one byte an index
        // Changes nothing in indices, but libpng only looks for indices
        // beyond the palette (to warn of them) when a transformation that
        // acts at 8 bits is set.
        png_set_bgr(png);
    } else {
        // Rounds each 16-bit sample to the nearest 8-bit one, as Qt's
        // conversion of 16-bit pictures did (checked on all 65536 values).
        if (self.depth_ == 16) png_set_scale_16(png);
        if (!(self.colourType_ & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        // Compares at the stored depth, before the scaling.
        if (self.hasTransparency_) png_set_tRNS_to_alpha(png);
        png_set_bgr(png);
    }
    if (self.interlaced_) self.passes_ = png_set_interlace_handling(png);
}

void PngReader::StartRowsStep(png_structp png, png_infop info, void*) { png_read_update_info(png, info); }

void PngReader::ReadRowStep(png_structp png, png_infop, void* row) {
    png_read_row(png, static_cast<png_bytep>(row), nullptr);
}

void PngReader::ReadAllPassesStep(png_structp png, png_infop, void* context) {
    auto& self = *static_cast<PngReader*>(context);
    for (int pass = 0; pass < self.passes_; ++pass) {
        for (std::int64_t y = 0; y < self.header_.height; ++y) {
            png_read_row(png, self.wholeImage_.data() + std::size_t(y) * self.rowBytes_, nullptr);
        }
    }
}

void PngReader::ReadEndStep(png_structp png, png_infop, void*) { png_read_end(png, nullptr); }

bool PngReader::Run(Step step, void* context) {
    const bool done = RunStep(png_, info_, step, context ? context : this);
    if (outOfMemory_ && !done) throw std::bad_alloc();
    outOfMemory_ = false;  // libpng did without what it could not have
    return done;
}

std::string PngReader::FailureMessage() {
    switch (failure_) {
    case Fault::CutShort: return kCutShortMessage;
    case Fault::ReadFailed: return kReadFailedMessage;
    case Fault::TooLittleForInterlaced: return kTooLittleForInterlaced;
    case Fault::Libpng: break;
    }
    // libpng says what is wrong with a header in warnings, then gives up in general terms.
    if (std::strcmp(libpngError_, "Invalid IHDR data") == 0 && !warnings_.empty()) {
        std::string reasons;
        for (const std::string& warning : warnings_) reasons += (reasons.empty() ? "" : "; ") + warning;
        warnings_.clear();
        return DamagedMessage("PNG", reasons);
    }
    return DamagedMessage("PNG", libpngError_);
}

void PngReader::PassWarnings() {
    std::vector<std::string> warnings;
    warnings.swap(warnings_);
    if (!warn_) return;
    for (const std::string& warning : warnings) warn_(warning);
}

// Qt's reader gave grey pictures of up to 8 bits an evenly spread grey table,
// with the tRNS level transparent black (transparent with its own level in
// 1-bit pictures); the pixels stay as they were.
void PngReader::FillGreyTable(int depth) {
    const int levels = 1 << depth;
    for (int i = 0; i < levels; ++i) {
        const auto grey = std::uint8_t(i * 255 / (levels - 1));
        table_[std::size_t(i)] = {grey, grey, grey, 255};
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png_, info_, &alphas, &alphaCount, &colour) && colour && colour->gray < levels) {
        auto& entry = table_[colour->gray];
        if (depth > 1) entry = {0, 0, 0, 0};
        entry[3] = 0;
    }
}

// Indices beyond the palette are kBeyondThePalette, as in every format.
void PngReader::FillPaletteTable() {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png_, info_, &palette, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_get_tRNS(png_, info_, &alphas, &alphaCount, nullptr);
    if (!alphas) alphaCount = 0;
    for (int i = 0; i < count && i < int(table_.size()); ++i) {
        const png_color& c = palette[i];
        table_[std::size_t(i)] = {c.blue, c.green, c.red, i < alphaCount ? alphas[i] : std::uint8_t(255)};
    }
    for (std::size_t i = std::size_t(count > 0 ? count : 0); i < table_.size(); ++i) table_[i] = kBeyondThePalette;
}

// libpng has checked the profile's header against the chunk and the colour
// type; one it found wrong is gone, with its warning.
void PngReader::ReadIccProfile() {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png_, info_, &name, &compression, &profile, &length) == 0 || !profile) return;
    iccProfile_.assign(profile, profile + length);
    png_free_data(png_, info_, PNG_FREE_ICCP, -1);
}

// From an eXIf chunk before the pixel data, as JPEG's from its EXIF segment.
// libpng has refused (with a warning) one that does not start with a TIFF
// byte order, as one holding a JPEG's "Exif\0\0" prefix.
void PngReader::ReadOrientation() {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png_, info_, &length, &exif) == 0 || !exif) return;
    header_.orientation = ExifOrientation({exif, length});
}

bool PngReader::Open() {
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning, this, Allocate, Release);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) throw std::bad_alloc();
    file_.Seek(0);
    if (!Run(ReadInfoStep)) return FailAsLibpngSaid();
    PassWarnings();

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(png_, info_, &width, &height, &depth_, &colourType_, &interlace, nullptr, nullptr);
    header_.width = width;
    header_.height = height;
    header_.bitsPerPixel = depth_ * png_get_channels(png_, info_);
    header_.colours = colourType_ & PNG_COLOR_MASK_COLOR ? StoredColours::Rgb : StoredColours::Grey;
    ReadIccProfile();
    ReadOrientation();
    hasTransparency_ = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    bytesPerPixel_ = (colourType_ & PNG_COLOR_MASK_ALPHA) || hasTransparency_ ? 4 : 3;
    interlaced_ = interlace != PNG_INTERLACE_NONE;
    indexed_ = colourType_ == PNG_COLOR_TYPE_PALETTE || (colourType_ == PNG_COLOR_TYPE_GRAY && depth_ <= 8);
    if (colourType_ == PNG_COLOR_TYPE_PALETTE) FillPaletteTable();
    if (colourType_ == PNG_COLOR_TYPE_GRAY && depth_ <= 8) FillGreyTable(depth_);
    rowBytes_ = std::size_t(width) * std::size_t(indexed_ ? 1 : bytesPerPixel_);

    if (!Run(TransformStep)) return FailAsLibpngSaid();
    PassWarnings();
    return true;
}

// The failure of the last step, as FailureMessage words it.
bool PngReader::FailAsLibpngSaid() {
    Fail(FailureMessage());
    PassWarnings();
    return false;
}

// The buffers for the rows, once the caller has accepted the picture's sides.
bool PngReader::StartRows() {
    // The pixel data as stored, with a filter byte a row; interlaced pictures
    // are decoded whole, so all of it must be in the file before anything is
    // allocated for it.
    const std::uint64_t storedRowBytes =
        (std::uint64_t(header_.width) * std::uint64_t(header_.bitsPerPixel) + 7) / 8 + 1;
    const std::uint64_t storedRows = interlaced_ ? std::uint64_t(header_.height) : 1;
    const std::uint64_t fileSize = file_.Size();
    const std::uint64_t mostStored =
        fileSize > UINT64_MAX / kMostInflatedPerByte ? UINT64_MAX : fileSize * kMostInflatedPerByte;
    if (storedRowBytes > mostStored / storedRows) {
        failure_ = Fault::CutShort;
        return false;
    }
    // The whole picture is held at a byte an index or BytesPerPixel() a
    // pixel, up to eight times its stored bits: that too is bounded by what
    // the file can inflate to, before it is allocated.
    if (interlaced_ && rowBytes_ > mostStored / std::uint64_t(header_.height)) {
        failure_ = Fault::TooLittleForInterlaced;
        return false;
    }
    if (interlaced_) {
        wholeImage_.assign(rowBytes_ * std::size_t(header_.height), 0);
    } else if (indexed_) {
        indices_.assign(rowBytes_, 0);
    }
    if (!Run(StartRowsStep)) return false;
    if (png_get_rowbytes(png_, info_) != rowBytes_) {
        std::snprintf(libpngError_, sizeof libpngError_, "rows of an unexpected layout");
        return false;
    }
    if (interlaced_) return Run(ReadAllPassesStep);
    return true;
}

bool PngReader::ReadRow(std::uint8_t* pixels) {
    if (failed_) return false;
    if (nextRow_ >= header_.height) return Fail(kNoMoreRowsMessage);
    if (nextRow_ == 0 && !StartRows()) return FailAsLibpngSaid();
    std::uint8_t* decoded = indexed_ ? indices_.data() : pixels;
    if (interlaced_) {
        decoded = wholeImage_.data() + std::size_t(nextRow_) * rowBytes_;
    } else if (!Run(ReadRowStep, decoded)) {
        return FailAsLibpngSaid();
    }
    if (indexed_) {
        const std::size_t bytes = std::size_t(bytesPerPixel_);
        for (std::size_t x = 0; x < rowBytes_; ++x) std::memcpy(pixels + x * bytes, table_[decoded[x]].data(), bytes);
    } else if (interlaced_) {
        std::memcpy(pixels, decoded, rowBytes_);
    }
    // The picture is whole only if its chunks reach IEND.
    if (++nextRow_ == header_.height && !Run(ReadEndStep)) return FailAsLibpngSaid();
    PassWarnings();
    return true;
}

}  // namespace

ReaderOpenResult OpenPngReader(InputFile file, const WarningSink& warn) {
    auto reader = std::make_unique<PngReader>(std::move(file), warn);
    if (!reader->Open()) return Failure{reader->Error()};
    return reader;
}

}  // namespace ruvelo
