// libFuzzer target: any bytes as the colour profile of a small picture, through the profile check and the conversion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/icc_profile_check.h"
#include "picture/profile_converting_reader.h"

namespace {

// A 17 x 5 picture of every level in turn, RGB or grey, with or without
// alpha, whose profile is the fuzzer's bytes.
class ProfiledPicture final : public ruvelo::PictureReader {
public:
    ProfiledPicture(const std::uint8_t* profile, std::size_t size, bool grey, bool alpha) {
        header_.width = 17;
        header_.height = 5;
        header_.bitsPerPixel = grey ? 8 : 24;
        header_.colours = grey ? ruvelo::StoredColours::Grey : ruvelo::StoredColours::Rgb;
        bytesPerPixel_ = alpha ? 4 : 3;
        iccProfile_.assign(profile, profile + size);
    }

    bool ReadRow(std::uint8_t* pixels) override {
        if (row_ == header_.height) std::abort();  // the conversion asks for no row beyond the last
        for (std::int64_t x = 0; x < header_.width; ++x) {
            for (int c = 0; c < bytesPerPixel_; ++c) {
                const bool grey = header_.colours == ruvelo::StoredColours::Grey;
                const auto level = std::uint8_t((row_ * 17 + x) * 3 + (grey && c < 3 ? 0 : c * 85));
                pixels[x * bytesPerPixel_ + c] = level;
            }
        }
        ++row_;
        return true;
    }

private:
    std::int64_t row_ = 0;
};

}  // namespace

// The first byte chooses the picture (bit 0 grey, bit 1 alpha); the rest is the profile.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool grey = data[0] & 1;
    const bool alpha = data[0] & 2;
    auto picture = std::make_unique<ProfiledPicture>(data + 1, size - 1, grey, alpha);
    const ProfiledPicture* stored = picture.get();
    std::vector<std::string> warnings;
    const std::unique_ptr<ruvelo::PictureReader> converted =
        ruvelo::ConvertedToSrgb(std::move(picture), [&](const std::string& warning) { warnings.push_back(warning); });
    // A profile the check refuses is left out with its one warning, never given to Little CMS.
    if (const auto damage = ruvelo::IccProfileDamage(std::span(data + 1, size - 1)); damage && size > 1) {
        if (converted.get() != stored) std::abort();
        if (warnings != std::vector<std::string>{ruvelo::DamagedProfileWarning(*damage)}) std::abort();
    }
    if (converted->Header().width != 17 || converted->Header().height != 5) std::abort();
    if (converted->BytesPerPixel() != (alpha ? 4 : 3)) std::abort();
    std::vector<std::uint8_t> row(17 * std::size_t(converted->BytesPerPixel()));
    for (int y = 0; y < 5; ++y) {
        if (!converted->ReadRow(row.data())) std::abort();  // the rows in memory always read
        // Whatever the profile does to the colours, the alpha stays as stored.
        for (int x = 0; alpha && x < 17; ++x) {
            if (row[std::size_t(x) * 4 + 3] != std::uint8_t((y * 17 + x) * 3 + 3 * 85)) std::abort();
        }
    }
    return 0;
}
