#include "picture/profile_converting_reader.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
        static cmsPluginMemHandler memory = {
            {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, nullptr}, Allocate, Release, Reallocate,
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

private:
    static LcmsSession& Of(cmsContext context) { return *static_cast<LcmsSession*>(cmsGetContextUserData(context)); }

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
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

const char* ColoursName(cmsColorSpaceSignature space) {
    switch (space) {
    case cmsSigRgbData: return "RGB";
    case cmsSigGrayData: return "grey";
    case cmsSigCmykData: return "CMYK";
    default: return "other";
    }
}

// The colour space of the pixels that the profile must describe.
cmsColorSpaceSignature SpaceOf(StoredColours colours) {
    switch (colours) {
    case StoredColours::Rgb: return cmsSigRgbData;
    case StoredColours::Grey: return cmsSigGrayData;
    case StoredColours::Cmyk: break;
    }
    return cmsSigCmykData;
}

// A profile of a device or a colour space; links, abstract and named-colour profiles transform no pixels.
bool DescribesPixels(cmsProfileClassSignature profileClass) {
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

// Rows are read a band at a time and converted on several threads: Little
// CMS's 8-bit transforms take some 13 ns a pixel, twice what decoding a
// JPEG does, and would otherwise hold up the encoder, which waits for its
// rows. A transform made without its cache may run on several threads at once.
constexpr std::size_t kBandBytes = 1024 * 1024;     // of stored rows, at least one
constexpr std::size_t kPixelsPerThread = 64 * 1024;  // fewer are not worth a thread
constexpr unsigned kMostThreads = 4;

class ProfileConvertingReader final : public PictureReader {
public:
    ProfileConvertingReader(std::unique_ptr<PictureReader> stored, std::unique_ptr<LcmsSession> session,
                            Transform transform, const WarningSink& warn)
        : stored_(std::move(stored)), session_(std::move(session)), transform_(std::move(transform)), warn_(warn) {
        header_ = stored_->Header();
        bytesPerPixel_ = stored_->BytesPerPixel();
        grey_ = header_.colours == StoredColours::Grey;
        rowBytes_ = std::size_t(header_.width) * std::size_t(bytesPerPixel_);
    }
    ProfileConvertingReader(const ProfileConvertingReader&) = delete;
    ProfileConvertingReader& operator=(const ProfileConvertingReader&) = delete;

    bool ReadRow(std::uint8_t* pixels) override {
        if (nextInBand_ == bandRows_ && !readFailed_) ReadBand();
        if (nextInBand_ == bandRows_) return false;  // error_ says why
        std::memcpy(pixels, converted_.data() + nextInBand_++ * rowBytes_, rowBytes_);
        return true;
    }

private:
    // What one thread converts with: a row's grey levels, and its colours before the alpha is put back.
    struct Scratch {
        std::vector<std::uint8_t> greys;
        std::vector<std::uint8_t> colours;
    };

    // The next band of stored rows, converted. A row that cannot be read
    // ends the band; the rows before it are still handed out.
    void ReadBand() {
        const std::size_t width = std::size_t(header_.width);
        if (storedBand_.empty()) {
            const std::size_t capacity = std::clamp<std::size_t>(kBandBytes / rowBytes_, 1, std::size_t(header_.height));
            storedBand_.resize(capacity * rowBytes_);
            converted_.resize(capacity * rowBytes_);
            const std::size_t threads = std::clamp<std::size_t>(capacity * width / kPixelsPerThread, 1, kMostThreads);
            scratch_.resize(std::min<std::size_t>(threads, std::size_t(MachineThreads())));
            for (Scratch& scratch : scratch_) {
                if (grey_) scratch.greys.resize(width);
                if (grey_ && bytesPerPixel_ == 4) scratch.colours.resize(width * 3);
            }
        }
        const std::size_t capacity = storedBand_.size() / rowBytes_;
        const std::size_t left = std::size_t(header_.height) - std::min(rowsRead_, std::size_t(header_.height));
        // Beyond the last row the stored reader is asked anyway, for its own refusal.
        const std::size_t wanted = std::clamp<std::size_t>(left, 1, capacity);
        std::size_t got = 0;
        while (got < wanted) {
            if (!stored_->ReadRow(storedBand_.data() + got * rowBytes_)) {
                error_ = stored_->Error();
                readFailed_ = true;
                break;
            }
            ++got;
        }
        rowsRead_ += got;
        bandRows_ = got;
        nextInBand_ = 0;

        // Part p of `parts` on a thread of its own (see FanOut), each with its own scratch.
        const std::size_t parts = std::min(scratch_.size(), got);
        FanOut(int(parts), [this, parts, got](int part) {
            const std::size_t p = std::size_t(part);
            ConvertRows(got * p / parts, got * (p + 1) / parts, scratch_[p]);
        });
        if (const std::string log = session_->TakeLog(); !log.empty() && warn_) warn_("colour profile: " + log);
    }

    void ConvertRows(std::size_t first, std::size_t end, Scratch& scratch) {
        const std::size_t width = std::size_t(header_.width);
        const std::size_t bytes = std::size_t(bytesPerPixel_);
        for (std::size_t row = first; row < end; ++row) {
            const std::uint8_t* in = storedBand_.data() + row * rowBytes_;
            std::uint8_t* out = converted_.data() + row * rowBytes_;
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
    bool grey_ = false;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> storedBand_;  // a band of rows as the file stores them
    std::vector<std::uint8_t> converted_;  // the same, converted
    std::vector<Scratch> scratch_;         // one for each thread
    std::size_t rowsRead_ = 0;             // from the stored reader
    std::size_t bandRows_ = 0;             // in the band
    std::size_t nextInBand_ = 0;
    bool readFailed_ = false;
};

}  // namespace

std::unique_ptr<PictureReader> ConvertedToSrgb(std::unique_ptr<PictureReader> stored, const WarningSink& warn) {
    const std::vector<std::uint8_t>& bytes = stored->IccProfile();
    if (bytes.empty()) return stored;
    const auto leaveOut = [&](const std::string& why) {
        if (warn) warn("colour profile " + why + "; the colours are taken as sRGB");
        return std::move(stored);
    };
    const StoredColours colours = stored->Header().colours;
    if (colours == StoredColours::Cmyk) return leaveOut("of a CMYK picture is not used");

    auto session = std::make_unique<LcmsSession>(bytes.size());
    const cmsContext context = session->Context();
    if (!context) throw std::bad_alloc();
    const auto damaged = [&] {
        const std::string log = session->TakeLog();
        return leaveOut("is damaged" + (log.empty() ? std::string() : " (" + log + ")"));
    };
    const Profile profile(cmsOpenProfileFromMemTHR(context, bytes.data(), cmsUInt32Number(bytes.size())));
    if (!profile) return damaged();
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    if (space != SpaceOf(colours)) {
        return leaveOut(std::string("is for ") + ColoursName(space) + " colours, not the picture's " +
                        ColoursName(SpaceOf(colours)));
    }
    if (!DescribesPixels(cmsGetDeviceClass(profile.get()))) return leaveOut("describes no device's colours");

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
                                                     warn);
}

}  // namespace ruvelo
