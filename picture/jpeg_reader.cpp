#include "picture/jpeg_reader.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>  // jpeglib.h uses FILE without including it
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/exif_orientation.h"
#include "picture/icc_profile_check.h"

namespace ruvelo {
namespace {

constexpr std::size_t kSourceBytes = 64 * 1024;

// Encoders write a dozen scans or so. Each scan may cost a pass over every
// block however few bytes it has, so a file of many empty scans could keep
// the reader busy for hours; beyond this many it is refused.
constexpr int kMostScans = 256;

// What the scans may cost together, in blocks visited: libjpeg's own
// progressive script goes over a picture's blocks 5.3 times (4:2:0), so
// 32 leaves room for any encoder's; small pictures may take their 256
// scans. Each scan is judged when its header is read, before its data.
constexpr std::uint64_t kMostBlockPasses = 32;
constexpr std::uint64_t kFewestBlockVisits = std::uint64_t{1} << 20;

// A file whose scans are held whole (progressive, or sequential in several
// scans) costs 128 bytes a block: at most 1280 MiB, which holds the largest
// picture XQI holds with full-resolution colour (1050 MiB); libjpeg's own
// CMYK of the same size (1400 MiB) is refused.
constexpr std::uint64_t kMostCoefficientMiB = 1280;

// libjpeg's error manager. error_exit jumps back to the Guarded call with the
// message kept here; the one warning libjpeg reports (its first, as Qt's
// reader passed on) is kept too, for the reader to hand on once the call has
// returned and it knows whether the file ran out.
struct JpegErrors {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    bool hasWarning;
};

// The source manager over the InputFile. At the end of the file it gives
// libjpeg an end-of-image marker, as libjpeg's own sources do, so that it
// stops there; `ended` remembers that the file ran out first.
struct JpegSource {
    jpeg_source_mgr manager;  // first, as above
    InputFile* file;
    bool ended;
    JOCTET buffer[kSourceBytes];
};

JpegErrors& ErrorsOf(j_common_ptr info) { return *reinterpret_cast<JpegErrors*>(info->err); }
JpegSource& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<JpegSource*>(info->src); }

[[noreturn]] void FailWith(j_common_ptr info, const char* message) {
    JpegErrors& errors = ErrorsOf(info);
    std::snprintf(errors.error, sizeof errors.error, "%s", message);
    std::longjmp(errors.jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
    JpegErrors& errors = ErrorsOf(info);
    errors.manager.format_message(info, errors.error);
    std::longjmp(errors.jump, 1);
}

// libjpeg's own policy, which Qt's reader kept: of the warnings only the
// first is shown, as damage tends to give many. Trace messages are not shown.
void EmitMessage(j_common_ptr info, int level) {
    JpegErrors& errors = ErrorsOf(info);
    if (level >= 0) return;
    if (errors.manager.num_warnings++ > 0) return;
    errors.manager.format_message(info, errors.warning);
    errors.hasWarning = true;
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    JpegSource& source = SourceOf(info);
    std::size_t got = source.ended ? 0 : source.file->Read(source.buffer, kSourceBytes);
    if (got == 0) {
        source.ended = true;
        source.buffer[0] = 0xFF;
        source.buffer[1] = JPEG_EOI;
        got = 2;
    }
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    JpegSource& source = SourceOf(info);
    const std::size_t skip = std::size_t(count);
    if (skip <= source.manager.bytes_in_buffer) {
        source.manager.next_input_byte += skip;
        source.manager.bytes_in_buffer -= skip;
        return;
    }
    // Past the buffer: seek. Beyond the end of the file the next fill finds nothing.
    const std::uint64_t beyond = skip - source.manager.bytes_in_buffer;
    source.manager.bytes_in_buffer = 0;
    if (!source.ended) source.file->Seek(source.file->Position() + beyond);
}

void TermSource(j_decompress_ptr) {}

// Judges a file's scans in order, each by its header: it must add a bit to
// some coefficient, be one of at most 256, and keep the scans' work within
// bounds. Its sentences are kept in a buffer of its own, for libjpeg's jump
// out of the progress monitor skips every destructor.
class ScanJudge {
public:
    explicit ScanJudge(std::uint64_t mostBlockVisits) : mostBlockVisits_(mostBlockVisits) {
        for (auto& bits : bits_) bits.fill(-1);
    }

    // Why the next scan is refused, or null: its components (their indices
    // and blocks) and its band and lowest bit.
    const char* Judge(int components, const int* indices, const std::uint64_t* blocks, int ss, int se, int al) {
        if (++scans_ > kMostScans) return "JPEG has more than 256 scans";
        bool adds = false;
        for (int i = 0; i < components; ++i) {
            blockVisits_ += blocks[i];
            std::array<int, DCTSIZE2>& bits = bits_[std::size_t(indices[i])];
            for (int k = std::max(ss, 0); k <= std::min(se, DCTSIZE2 - 1); ++k) {
                int& lowest = bits[std::size_t(k)];
                if (lowest >= 0 && al >= lowest) continue;
                lowest = al;
                adds = true;
            }
        }
        if (!adds) {
            std::snprintf(message_, sizeof message_, "JPEG has a scan that adds nothing (scan %d)", scans_);
            return message_;
        }
        if (blockVisits_ > mostBlockVisits_) {
            return "JPEG has more scans than its size needs (they go over its blocks more than 32 times)";
        }
        return nullptr;
    }

private:
    std::uint64_t mostBlockVisits_;
    int scans_ = 0;
    std::uint64_t blockVisits_ = 0;
    std::array<std::array<int, DCTSIZE2>, MAX_COMPONENTS> bits_;  // the lowest bit coded of each coefficient; -1: none
    char message_[JMSG_LENGTH_MAX] = {};
};
static_assert(kMostScans == 256 && kMostBlockPasses == 32, "the messages above name the limits");

// The blocks of a component, which each scan of it goes over.
std::uint64_t BlocksOf(const jpeg_component_info& component) {
    return std::uint64_t(component.width_in_blocks) * component.height_in_blocks;
}

// libjpeg's progress monitor, called before every row of blocks it reads
// while it takes in the scans: the stop flag is looked at, and each scan is
// judged once its header is read, before its data.
struct JpegProgress {
    jpeg_progress_mgr manager;  // first, as above
    const InputFile* file;
    int scan;  // the last scan judged
    std::optional<ScanJudge> judge;
};

JpegProgress& ProgressOf(j_common_ptr info) { return *reinterpret_cast<JpegProgress*>(info->progress); }

void MonitorProgress(j_common_ptr common) {
    JpegProgress& progress = ProgressOf(common);
    if (progress.file->Cancelled()) FailWith(common, kCancelledMessage);
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    if (!progress.judge || info->input_scan_number == progress.scan || info->comps_in_scan <= 0) return;
    progress.scan = info->input_scan_number;
    int indices[MAX_COMPS_IN_SCAN];
    std::uint64_t blocks[MAX_COMPS_IN_SCAN];
    for (int i = 0; i < info->comps_in_scan; ++i) {
        indices[i] = info->cur_comp_info[i]->component_index;
        blocks[i] = BlocksOf(*info->cur_comp_info[i]);
    }
    if (const char* refusal = progress.judge->Judge(info->comps_in_scan, indices, blocks, info->Ss, info->Se, info->Al)) {
        FailWith(common, refusal);
    }
}

// The file's bytes from the start, read ahead of libjpeg in pieces.
class ByteCursor {
public:
    explicit ByteCursor(InputFile& file) : file_(file) {}

    // The byte at `at`; -1 beyond the end of the file.
    int At(std::uint64_t at) {
        if (at < start_ || at >= start_ + length_) {
            start_ = at;
            length_ = file_.ReadAt(at, buffer_.data(), buffer_.size());
            if (length_ == 0) return -1;
        }
        return buffer_[std::size_t(at - start_)];
    }

    // Where the next 0xFF at or after `at` is; the end of the file if none.
    std::uint64_t NextFf(std::uint64_t at) {
        while (At(at) >= 0) {
            const std::uint8_t* from = buffer_.data() + (at - start_);
            const auto* found = static_cast<const std::uint8_t*>(std::memchr(from, 0xFF, length_ - (at - start_)));
            if (found) return start_ + std::uint64_t(found - buffer_.data());
            at = start_ + length_;
        }
        return at;
    }

private:
    InputFile& file_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kSourceBytes);
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

// Every scan header of the file, judged before libjpeg decodes any scan
// (and takes the memory for their coefficients): why the scans are
// refused, or nothing. The markers are followed as libjpeg follows them,
// through the entropy-coded data (a 0xFF there is followed by 0x00 or a
// restart marker), up to the end-of-image marker.
std::optional<std::string> ScansRefusal(InputFile& file, const jpeg_decompress_struct& info,
                                        std::uint64_t mostBlockVisits) {
    ScanJudge judge(mostBlockVisits);
    ByteCursor bytes(file);
    std::uint64_t at = 2;  // after the start-of-image marker
    for (;;) {
        at = bytes.NextFf(at);
        int marker = bytes.At(at + 1);
        while (marker == 0xFF) marker = bytes.At(++at + 1);  // fill bytes
        if (marker < 0 || marker == JPEG_EOI) return std::nullopt;
        at += 2;
        const bool standalone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
        if (standalone) continue;
        const int high = bytes.At(at);
        const int low = bytes.At(at + 1);
        if (high < 0 || low < 0) return std::nullopt;
        const std::uint64_t length = std::uint64_t(high) << 8 | std::uint64_t(low);
        if (marker == 0xDA) {
            const int count = bytes.At(at + 2);
            if (count < 1 || count > MAX_COMPS_IN_SCAN) return std::nullopt;  // libjpeg's to refuse
            int indices[MAX_COMPS_IN_SCAN];
            std::uint64_t blocks[MAX_COMPS_IN_SCAN];
            for (int i = 0; i < count; ++i) {
                const int id = bytes.At(at + 3 + 2 * std::uint64_t(i));
                int index = 0;
                while (index < info.num_components && info.comp_info[index].component_id != id) ++index;
                if (index == info.num_components) return std::nullopt;  // libjpeg's to refuse
                indices[i] = index;
                blocks[i] = BlocksOf(info.comp_info[index]);
            }
            const std::uint64_t band = at + 3 + 2 * std::uint64_t(count);
            const int ss = bytes.At(band);
            const int se = bytes.At(band + 1);
            const int ahAl = bytes.At(band + 2);
            if (ss < 0 || se < 0 || ahAl < 0) return std::nullopt;
            if (const char* refusal = judge.Judge(count, indices, blocks, ss, se, ahAl & 0x0F)) return refusal;
        }
        at += length;
    }
}

// Runs one libjpeg call; false when libjpeg gave up (error_exit), with the
// reason in errors.error. Nothing between the setjmp and the libjpeg code
// has a destructor, so the jump back skips none.
template <typename Call>
bool Guarded(JpegErrors& errors, const Call& call) {
    if (setjmp(errors.jump)) return false;
    call();
    return true;
}

class JpegReader final : public PictureReader {
public:
    JpegReader(InputFile file, const WarningSink& warn) : file_(std::move(file)), warn_(warn) {}
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() override { jpeg_destroy_decompress(&info_); }

    // Reads the header; false with error_ set when the file is refused.
    bool Open();
    bool ReadRow(std::uint8_t* pixels) override;
    void ReduceTo(std::int64_t width, std::int64_t height) override;

private:
    bool Start();
    bool ReadIccProfile();
    bool Settle(bool succeeded);

    InputFile file_;
    WarningSink warn_;
    // libjpeg holds pointers to these: the reader never moves.
    JpegErrors errors_{};
    JpegSource source_{};
    JpegProgress progress_{};
    jpeg_decompress_struct info_{};
    bool cmyk_ = false;
    std::vector<JSAMPLE> cmykRow_;
    bool started_ = false;
};

// After each libjpeg call. A file that ran out is cut short, whatever
// libjpeg made of the end-of-image put in its place (and what it warned of
// it); else libjpeg's warning is passed on and its error, if any, refuses.
bool JpegReader::Settle(bool succeeded) {
    const bool warned = errors_.hasWarning;
    errors_.hasWarning = false;
    if (source_.ended) return Fail(ShortReadMessage(file_));
    if (warned && warn_) warn_(errors_.warning);
    if (!succeeded) return Fail(errors_.error);
    return true;
}

bool JpegReader::Open() {
    info_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = ErrorExit;
    errors_.manager.emit_message = EmitMessage;
    if (!Guarded(errors_, [&] { jpeg_create_decompress(&info_); })) return Fail(errors_.error);

    source_.file = &file_;
    source_.manager.init_source = InitSource;
    source_.manager.fill_input_buffer = FillInput;
    source_.manager.skip_input_data = SkipInput;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = TermSource;
    info_.src = &source_.manager;
    progress_.manager.progress_monitor = MonitorProgress;
    progress_.file = &file_;
    progress_.scan = 0;
    info_.progress = &progress_.manager;

    // Saved markers are held whole, but none is longer than its bytes in the file.
    const bool read = Guarded(errors_, [&] {
        jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);  // EXIF
        jpeg_save_markers(&info_, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
        jpeg_read_header(&info_, TRUE);
    });
    if (!Settle(read)) {
        // libjpeg refuses sides beyond 65500 after reading them; the caller
        // refuses those itself by the sides, before the error is seen.
        if (source_.ended || info_.image_width == 0 || info_.image_height == 0) return false;
        header_.width = info_.image_width;
        header_.height = info_.image_height;
        header_.bitsPerPixel = info_.data_precision * info_.num_components;
        return true;
    }

    switch (info_.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        // libjpeg's own conversion, straight to our byte order: the same
        // values Qt's reader got as RGB and reordered.
        info_.out_color_space = JCS_EXT_BGR;
        if (info_.jpeg_color_space == JCS_GRAYSCALE) header_.colours = StoredColours::Grey;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info_.out_color_space = JCS_CMYK;
        header_.colours = StoredColours::Cmyk;
        cmyk_ = true;
        break;
    default:
        return Fail("JPEG with " + std::to_string(info_.num_components) + " colour components is not supported");
    }
    // Qt's reader at its default quality: the accurate integer DCT and smooth chroma upsampling.
    info_.dct_method = JDCT_ISLOW;
    info_.do_fancy_upsampling = TRUE;

    header_.width = info_.image_width;
    header_.height = info_.image_height;
    header_.bitsPerPixel = info_.data_precision * info_.num_components;
    // The first EXIF segment, whatever APP1 segments (XMP) stand before it.
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        if (const auto tiff = ExifInApp1({marker->data, marker->data_length})) {
            header_.orientation = ExifOrientation(*tiff);
            break;
        }
    }
    bytesPerPixel_ = 3;
    return ReadIccProfile();
}

// libjpeg joins the chunks, checking their numbering; a profile it finds
// damaged is left out with its warning ("bad ICC marker").
bool JpegReader::ReadIccProfile() {
    // What the chunks hold together, checked before libjpeg joins them into a copy.
    constexpr std::size_t kChunkHeadBytes = 14;  // "ICC_PROFILE", a zero byte, the chunk's number and count
    std::uint64_t chunkBytes = 0;
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 2 && marker->data_length > kChunkHeadBytes &&
            std::memcmp(marker->data, "ICC_PROFILE", 12) == 0) {
            chunkBytes += marker->data_length - kChunkHeadBytes;
        }
    }
    if (const std::optional<std::string> damage = IccProfileSizeDamage(chunkBytes)) {
        if (warn_) warn_(DamagedProfileWarning(*damage));
        return true;
    }
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    boolean found = FALSE;
    if (!Settle(Guarded(errors_, [&] { found = jpeg_read_icc_profile(&info_, &profile, &length); }))) return false;
    if (found && profile) {
        try {
            iccProfile_.assign(profile, profile + length);
        } catch (...) {
            std::free(profile);
            throw;
        }
    }
    std::free(profile);
    return true;
}

void JpegReader::ReduceTo(std::int64_t width, std::int64_t height) {
    if (started_ || failed_) return;
    // libjpeg gives ceil(side x M / 8) rows and columns. Its scaled inverse
    // DCT is fast but softer than the filter: decoded just above the target
    // size, a 4000 x 3000 photo of fine detail scaled to 640 x 480 came out
    // 2.3 dB (Y PSNR) below the same filter on the whole picture, and a
    // 3000 x 4000 one to 2100 x 2800 0.36 dB below. Decoded at twice the
    // target or more, the loss was 0.14 dB and 0.07 dB at 640 x 480 and
    // 1024 x 768, for a sixth more time.
    constexpr std::int64_t kFilterShare = 2;
    const auto scaled = [](std::int64_t side, int eighths) { return (side * eighths + 7) / 8; };
    int eighths = 1;
    while (eighths < 8 && (scaled(info_.image_width, eighths) < kFilterShare * width ||
                           scaled(info_.image_height, eighths) < kFilterShare * height)) {
        ++eighths;
    }
    info_.scale_num = unsigned(eighths);
    info_.scale_denom = 8;
    if (!Settle(Guarded(errors_, [&] { jpeg_calc_output_dimensions(&info_); }))) return;
    header_.width = info_.output_width;
    header_.height = info_.output_height;
}

// Called at the first row, so that a caller can refuse the picture by its
// sides before libjpeg allocates for them.
bool JpegReader::Start() {
    started_ = true;
    // A JPEG of several scans is held whole by libjpeg, 128 bytes a block.
    // With Huffman coding every block costs at least one bit in its first DC
    // scan, so a file with fewer bytes than an eighth of its blocks cannot
    // hold them all: it is cut short (or damaged), and is refused before that
    // memory is taken. Arithmetic coding can go below a bit a block; the
    // same bound keeps such a file from claiming memory far beyond its size.
    bool multipleScans = false;
    if (!Settle(Guarded(errors_, [&] { multipleScans = jpeg_has_multiple_scans(&info_); }))) return false;
    std::uint64_t blocks = 0;
    for (int c = 0; c < info_.num_components; ++c) {
        blocks += std::uint64_t(info_.comp_info[c].width_in_blocks) * info_.comp_info[c].height_in_blocks;
    }
    const std::uint64_t mostBlockVisits = std::max(kMostBlockPasses * blocks, kFewestBlockVisits);
    progress_.judge.emplace(mostBlockVisits);
    if (multipleScans) {
        if (blocks > 8 * file_.Size()) {
            return Fail(info_.arith_code ? "JPEG holds too little data for a picture of its size"
                                           : kCutShortMessage);
        }
        // libjpeg keeps whole rows of each component's sampling factors.
        std::uint64_t heldBlocks = 0;
        for (int c = 0; c < info_.num_components; ++c) {
            const jpeg_component_info& component = info_.comp_info[c];
            const auto roundUp = [](std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; };
            heldBlocks += roundUp(component.width_in_blocks, std::uint64_t(component.h_samp_factor)) *
                          roundUp(component.height_in_blocks, std::uint64_t(component.v_samp_factor));
        }
        const std::uint64_t mib = (heldBlocks * sizeof(JBLOCK) + (1 << 20) - 1) >> 20;
        if (mib > kMostCoefficientMiB) {
            return Fail("JPEG of several scans needs " + std::to_string(mib) +
                        " MiB to hold its coefficients, more than the limit of " +
                        std::to_string(kMostCoefficientMiB) + " MiB");
        }
        if (std::optional<std::string> refusal = ScansRefusal(file_, info_, mostBlockVisits)) return Fail(*refusal);
    }
    if (cmyk_) cmykRow_.resize(std::size_t(header_.width) * 4);
    return Settle(Guarded(errors_, [&] { jpeg_start_decompress(&info_); }));
}

bool JpegReader::ReadRow(std::uint8_t* pixels) {
    if (failed_) return false;
    if (!started_ && !Start()) return false;
    if (info_.output_scanline >= info_.output_height) return Fail(kNoMoreRowsMessage);
    JSAMPROW row = cmyk_ ? cmykRow_.data() : pixels;
    JDIMENSION rows = 0;
    if (!Settle(Guarded(errors_, [&] { rows = jpeg_read_scanlines(&info_, &row, 1); }))) return false;
    if (rows != 1) return Fail("JPEG gave no row");
    if (cmyk_) {
        // Qt's arithmetic for Adobe's inverted CMYK (255 is no ink): each of
        // C, M, Y scaled by K, truncated.
        const JSAMPLE* in = cmykRow_.data();
        for (std::size_t x = 0; x < std::size_t(info_.output_width); ++x, in += 4, pixels += 3) {
            const int k = in[3];
            pixels[0] = std::uint8_t(k * in[2] / 255);
            pixels[1] = std::uint8_t(k * in[1] / 255);
            pixels[2] = std::uint8_t(k * in[0] / 255);
        }
    }
    // The last row also reads up to the end-of-image marker: a file that
    // stops after its last scan is cut short too.
    if (info_.output_scanline == info_.output_height) {
        return Settle(Guarded(errors_, [&] { jpeg_finish_decompress(&info_); }));
    }
    return true;
}

}  // namespace

ReaderOpenResult OpenJpegReader(InputFile file, const WarningSink& warn) {
    auto reader = std::make_unique<JpegReader>(std::move(file), warn);
    if (!reader->Open()) return Failure{reader->Error()};
    return reader;
}

}  // namespace ruvelo
