#include "picture/profile_converting_reader.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "picture/icc_profile_check.h"
#include "picture/matrix_shaper.h"
#include "workers/machine_threads.h"
#include "workers/sync.h"
#include "workers/worker_group.h"

namespace ruvelo {
namespace {

// What Little CMS may allocate for one picture. The transforms of 8-bit
// pixels from the RGB, grey and CMYK profiles colord, Ghostscript and
// icc-profiles-free ship take at most 0.8 MiB in all, profile included;
// tables are parsed into at most twice their bytes (8-bit ones into 16
// bits). A tag claiming a table far beyond its bytes is refused at the
// claim rather than allocated and then found short.
constexpr std::uint64_t kContextMemoryBase = 8 * 1024 * 1024;
constexpr std::uint64_t kContextMemoryPerProfileByte = 4;

// An allocation's size, kept before it so that the budget gets it back.
struct alignas(std::max_align_t) AllocationHead {
    std::size_t bytes;
};

// One picture's Little CMS context: its memory budget and what it logged.
// The handlers run inside Little CMS, so they take notes and never throw.
class LcmsSession {
public:
    explicit LcmsSession(std::size_t profileBytes)
        : budget_(kContextMemoryBase + kContextMemoryPerProfileByte * std::uint64_t(profileBytes)) {
        static cmsPluginOptimization optimisation = {
            {cmsPluginMagicNumber, 2060, cmsPluginOptimizationSig, nullptr}, Optimise};
        static cmsPluginMemHandler memory = {
            {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, &optimisation.base}, Allocate, Release, Reallocate,
            nullptr, nullptr, nullptr};
        context_ = cmsCreateContext(&memory, this);
        if (context_) cmsSetLogErrorHandlerTHR(context_, Log);
    }
    ~LcmsSession() {
        if (context_) cmsDeleteContext(context_);
    }
    LcmsSession(const LcmsSession&) = delete;
    LcmsSession& operator=(const LcmsSession&) = delete;

    cmsContext Context() const { return context_; }

    // Little CMS's first complaint since the last call, with how many followed; empty if none.
    std::string TakeLog() {
        const std::lock_guard lock(mutex_);
        std::string log;
        if (messages_ > 0) log = firstMessage_.data();
        if (messages_ > 1) log += " (and " + std::to_string(messages_ - 1) + " more)";
        messages_ = 0;
        return log;
    }

    // The tables of the context's 8-bit matrix-shaper transform, once one is made; else null.
    const MatrixShaper* Shaper() const { return shaperMade_ ? &shaper_ : nullptr; }

private:
    static LcmsSession& Of(cmsContext context) { return *static_cast<LcmsSession*>(cmsGetContextUserData(context)); }

    // The first matrix shaper of the context is made with tables of its
    // own, which the reader runs on whole rows; Little CMS's own
    // optimisations make any other pipeline, and another matrix shaper.
    static cmsBool Optimise(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number* inputFormat,
                            cmsUInt32Number* outputFormat, cmsUInt32Number* flags) {
        LcmsSession& self = Of(cmsGetPipelineContextID(*lut));
        if (self.shaperMade_) return FALSE;
        self.shaperMade_ = OptimiseToMatrixShaper(lut, inputFormat, outputFormat, flags, self.shaper_);
        return self.shaperMade_ ? TRUE : FALSE;
    }

    static void* Allocate(cmsContext context, cmsUInt32Number bytes) {
        LcmsSession& self = Of(context);
        const std::lock_guard lock(self.mutex_);
        if (bytes > self.budget_ - self.used_) return nullptr;
        auto* head = static_cast<AllocationHead*>(std::malloc(sizeof(AllocationHead) + bytes));
        if (!head) return nullptr;
        head->bytes = bytes;
        self.used_ += bytes;
        return head + 1;
    }

    static void Release(cmsContext context, void* memory) {
        if (!memory) return;
        AllocationHead* head = static_cast<AllocationHead*>(memory) - 1;
        LcmsSession& self = Of(context);
        const std::lock_guard lock(self.mutex_);
        self.used_ -= head->bytes;
        std::free(head);
    }

    static void* Reallocate(cmsContext context, void* memory, cmsUInt32Number bytes) {
        void* moved = Allocate(context, bytes);
        if (!moved) return nullptr;
        if (memory) {
            std::memcpy(moved, memory, std::min<std::size_t>(bytes, (static_cast<AllocationHead*>(memory) - 1)->bytes));
            Release(context, memory);
        }
        return moved;
    }

    static void Log(cmsContext context, cmsUInt32Number, const char* text) {
        LcmsSession& self = Of(context);
        const std::lock_guard lock(self.mutex_);
        if (self.messages_++ == 0) std::snprintf(self.firstMessage_.data(), self.firstMessage_.size(), "%s", text);
    }

    std::mutex mutex_;  // the transform may run on several threads
    cmsContext context_ = nullptr;
    std::uint64_t budget_;
    std::uint64_t used_ = 0;
    std::array<char, 256> firstMessage_{};  // Little CMS's messages are shorter
    int messages_ = 0;
    bool shaperMade_ = false;
    MatrixShaper shaper_;
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Signatures are held as numbers: a file's need not be one of the enumerations' values.
using Signature = std::uint32_t;

// A header field as Little CMS reads it, from a profile the check has found at least a header long.
Signature HeaderSignature(const std::vector<std::uint8_t>& profile, std::size_t at) {
    return Signature{profile[at]} << 24 | Signature{profile[at + 1]} << 16 | Signature{profile[at + 2]} << 8 |
           profile[at + 3];
}

const char* ColoursName(Signature space) {
    switch (space) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "grey";
    case cmsSigCmykData: return "CMYK";
    default: return "other";
    }
}

// The colour space of the pixels that the profile must describe.
Signature SpaceOf(StoredColours colours) {
    switch (colours) {
    case StoredColours::Rgb: return cmsSigRgbData;
    case StoredColours::Grey: return cmsSigGrayData;
    case StoredColours::Cmyk: break;
    }
    return cmsSigCmykData;
}

// A profile of a device or a colour space; links, abstract and named-colour profiles transform no pixels.
bool DescribesPixels(Signature profileClass) {
    return profileClass == cmsSigInputClass || profileClass == cmsSigDisplayClass ||
           profileClass == cmsSigOutputClass || profileClass == cmsSigColorSpaceClass;
}

// How far, in 8-bit levels, converting to sRGB would move any of a grid of
// colours (every grey level, and 16 levels of each channel for RGB),
// worked out in double precision with the intent of the conversion.
// Profiles that are sRGB's under another name or in another encoding (a
// curve of 1024 points, rounded colorants) move nothing by more than a
// small fraction of a level; any other colour space moves some colours by
// several levels. Infinity when the profile cannot be converted.
double LargestMoveToSrgb(cmsContext context, cmsHPROFILE profile, cmsHPROFILE srgb, bool grey) {
    const Transform transform(cmsCreateTransformTHR(context, profile, grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL, srgb,
                                                    TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE));
    if (!transform) return INFINITY;
    std::vector<double> in;
    std::vector<double> expected;
    for (int level = 0; level < 256; ++level) {
        const double value = level / 255.0;
        in.insert(in.end(), grey ? 1 : 3, value);
        expected.insert(expected.end(), 3, value);
    }
    if (!grey) {
        constexpr int kLevels = 16;
        for (int r = 0; r < kLevels; ++r) {
            for (int g = 0; g < kLevels; ++g) {
                for (int b = 0; b < kLevels; ++b) {
                    const double rgb[3] = {r * 17 / 255.0, g * 17 / 255.0, b * 17 / 255.0};
                    in.insert(in.end(), rgb, rgb + 3);
                    expected.insert(expected.end(), rgb, rgb + 3);
                }
            }
        }
    }
    std::vector<double> out(expected.size());
    cmsDoTransform(transform.get(), in.data(), out.data(), cmsUInt32Number(expected.size() / 3));
    double largest = 0;
    for (std::size_t i = 0; i < out.size(); ++i) largest = std::max(largest, std::abs(out[i] - expected[i]) * 255);
    return std::isnan(largest) ? INFINITY : largest;
}

// Beyond this, a profile is not taken for sRGB's. The sRGB profiles colord
// and icc-profiles-free ship move pure green's red by 1.41 levels (their
// colorants are rounded otherwise than Little CMS's own), Ghostscript's by
// 0.51, and nothing else by as much. The nearest other spaces: sRGB's
// primaries with a plain 2.2 gamma move shadows by 8.5 levels, Rec. 709 by
// 16; Adobe RGB and Display P3 move saturated colours by hundreds.
constexpr double kSrgbTolerance = 2.0;

// Rows are read a band at a time and converted on other threads while the
// next band is read: the 8-bit matrix shapers of camera and editing
// profiles (Adobe RGB, ProPhoto) take some 5 ns a pixel on our own tables
// (13 through Little CMS's calls for each pixel), and other transforms
// more, against about 4 for decoding a JPEG; on the decoder's thread they
// would hold up the encoder that waits for its rows. Two threads for a
// band of a 4000-pixel-wide photo convert it in less time than the next is
// decoded. A transform made without its cache may run on several threads at once.
constexpr std::size_t kBandBytes = 1024 * 1024;      // of stored rows, at least one
constexpr std::size_t kPixelsPerThread = 128 * 1024;  // fewer are not worth a thread
constexpr unsigned kMostThreads = 6;

class ProfileConvertingReader final : public PictureReader {
public:
    ProfileConvertingReader(std::unique_ptr<PictureReader> stored, std::unique_ptr<LcmsSession> session,
                            Transform transform, const WarningSink& warn, int threads)
        : stored_(std::move(stored)), session_(std::move(session)), transform_(std::move(transform)), warn_(warn),
          threads_(threads > 0 ? threads : MachineThreads()) {
        header_ = stored_->Header();
        shaper_ = session_->Shaper();
        bytesPerPixel_ = stored_->BytesPerPixel();
        grey_ = header_.colours == StoredColours::Grey;
        rowBytes_ = std::size_t(header_.width) * std::size_t(bytesPerPixel_);
    }
    ProfileConvertingReader(const ProfileConvertingReader&) = delete;
    ProfileConvertingReader& operator=(const ProfileConvertingReader&) = delete;
    ~ProfileConvertingReader() override { StopHelpers(); }

    bool ReadRow(std::uint8_t* pixels) override {
        if (!started_) Start();
        while (nextInBand_ == Handed().rows) {
            if (!Advance()) return false;  // error_ says why
        }
        std::memcpy(pixels, Handed().converted.data() + nextInBand_++ * rowBytes_, rowBytes_);
        return true;
    }

private:
    // Rows as the file stores them and the same converted.
    struct Band {
        std::vector<std::uint8_t> stored;
        std::vector<std::uint8_t> converted;
        std::size_t rows = 0;
    };

    // What one thread converts with: a row's grey levels, and its colours before the alpha is put back.
    struct Scratch {
        std::vector<std::uint8_t> greys;
        std::vector<std::uint8_t> colours;
    };

    Band& Handed() { return bands_[handed_ % 2]; }

    // The first band read and converting, the second read while it converts.
    void Start() {
        started_ = true;
        const std::size_t width = std::size_t(header_.width);
        const std::size_t capacity = std::clamp<std::size_t>(kBandBytes / rowBytes_, 1, std::size_t(header_.height));
        for (Band& band : bands_) {
            band.stored.resize(capacity * rowBytes_);
            band.converted.resize(capacity * rowBytes_);
        }
        const std::size_t threads = std::clamp<std::size_t>(capacity * width / kPixelsPerThread, 1, kMostThreads);
        scratch_.resize(std::min<std::size_t>(threads, std::size_t(threads_)));
        for (Scratch& scratch : scratch_) {
            if (grey_) scratch.greys.resize(width);
            if (grey_ && bytesPerPixel_ == 4) scratch.colours.resize(width * 3);
        }
        StartHelpers();
        Read(bands_[0], false);
        StartConverting(bands_[0]);
        Read(bands_[1], false);
        FinishConverting();
        StartConverting(bands_[1]);
    }

    // The band handed out is used up: the one after it, converted, becomes
    // the one handed out, while the band after that is read and converting.
    // False when there are no more rows.
    bool Advance() {
        Band& freed = Handed();
        if (freed.rows == 0) return false;
        Read(freed, false);
        FinishConverting();
        StartConverting(freed);
        ++handed_;
        nextInBand_ = 0;
        if (Handed().rows > 0 || readFailed_) return Handed().rows > 0;
        // Beyond the last row the stored reader is asked anyway, for its own refusal.
        FinishConverting();
        Read(Handed(), true);
        StartConverting(Handed());
        FinishConverting();
        return Handed().rows > 0;
    }

    // The next band of stored rows. A row that cannot be read ends the band;
    // the rows before it are still handed out. Past the last row nothing is
    // read unless `evenPastTheEnd`.
    void Read(Band& band, bool evenPastTheEnd) {
        band.rows = 0;
        if (readFailed_) return;
        const std::size_t capacity = band.stored.size() / rowBytes_;
        const std::size_t left = std::size_t(header_.height) - std::min(rowsRead_, std::size_t(header_.height));
        const std::size_t wanted = std::clamp<std::size_t>(left, evenPastTheEnd ? 1 : 0, capacity);
        while (band.rows < wanted) {
            if (!stored_->ReadRow(band.stored.data() + band.rows * rowBytes_)) {
                error_ = stored_->Error();
                readFailed_ = true;
                break;
            }
            ++band.rows;
        }
        rowsRead_ += band.rows;
    }

    // The helpers, started once for the whole picture (a thread for each
    // band would cost the decoder's thread the starts): as many as there
    // is scratch for and the system gives, none on one thread.
    void StartHelpers() {
        if (threads_ == 1) return;
        for (std::size_t part = 0; part < scratch_.size(); ++part) {
            if (!converting_.Start([this, part] { Help(part); })) break;
        }
        helpers_ = std::size_t(converting_.Started());
    }

    // A helper: part `part` of each band handed to the helpers, converted with its own scratch.
    void Help(std::size_t part) {
        std::uint64_t seen = 0;
        for (;;) {
            Band* band = nullptr;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stop_ || handedOut_ != seen; });
                if (stop_) return;
                seen = handedOut_;
                band = converted_;
            }
            ConvertRows(*band, band->rows * part / helpers_, band->rows * (part + 1) / helpers_, scratch_[part]);
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                last = --partsLeft_ == 0;
            }
            if (last) done_.notify_one();
        }
    }

    void StopHelpers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        converting_.Join();
    }

    // The band's rows converted by the helpers, or without helpers on this thread, before it returns.
    void StartConverting(Band& band) {
        if (helpers_ == 0) {
            ConvertRows(band, 0, band.rows, scratch_[0]);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            converted_ = &band;
            partsLeft_ = helpers_;
            ++handedOut_;
        }
        work_.notify_all();
    }

    void FinishConverting() {
        if (helpers_ > 0) {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return partsLeft_ == 0; });
        }
        if (const std::string log = session_->TakeLog(); !log.empty() && warn_) warn_("colour profile: " + log);
    }

    void ConvertRows(Band& band, std::size_t first, std::size_t end, Scratch& scratch) {
        const std::size_t width = std::size_t(header_.width);
        const std::size_t bytes = std::size_t(bytesPerPixel_);
        for (std::size_t row = first; row < end; ++row) {
            const std::uint8_t* in = band.stored.data() + row * rowBytes_;
            std::uint8_t* out = band.converted.data() + row * rowBytes_;
            if (shaper_ != nullptr) {
                ConvertPixels(*shaper_, in, out, width, bytesPerPixel_);
                continue;
            }
            if (!grey_) {
                cmsDoTransform(transform_.get(), in, out, cmsUInt32Number(width));
                continue;
            }
            // Grey pixels come as equal blue, green and red.
            for (std::size_t x = 0; x < width; ++x) scratch.greys[x] = in[x * bytes];
            std::uint8_t* colours = bytes == 3 ? out : scratch.colours.data();
            cmsDoTransform(transform_.get(), scratch.greys.data(), colours, cmsUInt32Number(width));
            if (bytes == 4) {
                for (std::size_t x = 0; x < width; ++x) {
                    std::memcpy(out + 4 * x, colours + 3 * x, 3);
                    out[4 * x + 3] = in[4 * x + 3];
                }
            }
        }
    }

    std::unique_ptr<PictureReader> stored_;
    std::unique_ptr<LcmsSession> session_;
    Transform transform_;  // after the session, so that it goes before the context it lives in
    WarningSink warn_;
    int threads_;
    const MatrixShaper* shaper_ = nullptr;  // the transform's own tables, when it is a matrix shaper
    bool grey_ = false;
    bool started_ = false;
    std::size_t rowBytes_ = 0;
    Band bands_[2];                 // the one handed out and the one after it, converting
    std::vector<Scratch> scratch_;  // one for each thread
    std::size_t handed_ = 0;        // bands handed out before the current one
    std::size_t rowsRead_ = 0;      // from the stored reader
    std::size_t nextInBand_ = 0;
    bool readFailed_ = false;
    // The helpers' hand-over: the band they convert, how many parts of it are left.
    std::size_t helpers_ = 0;
    Mutex mutex_;
    ConditionVariable work_;  // a band is handed out (or stop)
    ConditionVariable done_;  // every part of it is converted
    Band* converted_ = nullptr;
    std::uint64_t handedOut_ = 0;  // bands handed to the helpers
    std::size_t partsLeft_ = 0;
    bool stop_ = false;
    WorkerGroup converting_;  // last: joined before the bands go
};

}  // namespace

std::unique_ptr<PictureReader> ConvertedToSrgb(std::unique_ptr<PictureReader> stored, const WarningSink& warn,
                                               int threads) {
    const std::vector<std::uint8_t>& bytes = stored->IccProfile();
    if (bytes.empty()) return stored;
    const auto leaveOut = [&](const std::string& why) {
        if (warn) warn("colour profile " + why + "; the colours are taken as sRGB");
        return std::move(stored);
    };
    const StoredColours colours = stored->Header().colours;
    if (colours == StoredColours::Cmyk) return leaveOut("of a CMYK picture is not used");
    // Little CMS takes minutes over some small profiles; those are refused unparsed.
    if (const std::optional<std::string> damage = IccProfileDamage(bytes)) {
        if (warn) warn(DamagedProfileWarning(*damage));
        return stored;
    }

    auto session = std::make_unique<LcmsSession>(bytes.size());
    const cmsContext context = session->Context();
    if (!context) throw std::bad_alloc();
    const auto damaged = [&] {
        const std::string log = session->TakeLog();
        return leaveOut("is damaged" + (log.empty() ? std::string() : " (" + log + ")"));
    };
    const Profile profile(cmsOpenProfileFromMemTHR(context, bytes.data(), cmsUInt32Number(bytes.size())));
    if (!profile) return damaged();
    const Signature space = HeaderSignature(bytes, 16);
    if (space != SpaceOf(colours)) {
        return leaveOut(std::string("is for ") + ColoursName(space) + " colours, not the picture's " +
                        ColoursName(SpaceOf(colours)));
    }
    if (!DescribesPixels(HeaderSignature(bytes, 12))) return leaveOut("describes no device's colours");

    const Profile srgb(cmsCreate_sRGBProfileTHR(context));
    if (!srgb) throw std::bad_alloc();
    const bool grey = colours == StoredColours::Grey;
    const double move = LargestMoveToSrgb(context, profile.get(), srgb.get(), grey);
    if (std::isinf(move)) return damaged();
    if (move <= kSrgbTolerance) {
        session->TakeLog();
        return stored;
    }
    const bool alpha = stored->BytesPerPixel() == 4;
    const cmsUInt32Number in = grey ? TYPE_GRAY_8 : alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    const cmsUInt32Number out = !grey && alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
    Transform transform(cmsCreateTransformTHR(context, profile.get(), in, srgb.get(), out, INTENT_PERCEPTUAL,
                                              cmsFLAGS_NOCACHE | (!grey && alpha ? cmsFLAGS_COPY_ALPHA : 0)));
    if (!transform) return damaged();
    if (const std::string log = session->TakeLog(); !log.empty() && warn) warn("colour profile: " + log);
    return std::make_unique<ProfileConvertingReader>(std::move(stored), std::move(session), std::move(transform),
                                                     warn, threads);
}

}  // namespace ruvelo
