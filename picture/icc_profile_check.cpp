#include "picture/icc_profile_check.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ruvelo {
namespace {

constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kTagEntryBytes = 12;     // signature, offset, size
constexpr std::uint32_t kMostChannels = 15;    // Little CMS's most table inputs, and fewer than its 16 channels
constexpr std::uint32_t kConnectionChannels = 3;  // XYZ or Lab

using Signature = std::array<char, 4>;

// A piece of the profile: every read is checked against it, so no field
// can point a read outside the piece it belongs to.
class Piece {
public:
    Piece(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }
    bool Holds(std::uint64_t at, std::uint64_t count) const { return at <= Size() && count <= Size() - at; }
    // The part of `count` bytes at `at`; empty when it does not fit.
    Piece Part(std::uint64_t at, std::uint64_t count) const {
        return Holds(at, count) ? bytes_.subspan(std::size_t(at), std::size_t(count)) : std::span<const std::uint8_t>();
    }
    // Big-endian fields; 0 beyond the piece, which the callers' Holds checks rule out.
    std::uint32_t U8(std::uint64_t at) const { return Holds(at, 1) ? bytes_[std::size_t(at)] : 0; }
    std::uint32_t U16(std::uint64_t at) const { return U8(at) << 8 | U8(at + 1); }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) << 16 | U16(at + 2); }
    Signature Sig(std::uint64_t at) const {
        Signature sig{' ', ' ', ' ', ' '};
        if (Holds(at, 4)) std::memcpy(sig.data(), bytes_.data() + at, 4);
        return sig;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

bool Is(const Signature& sig, const char* name) { return std::memcmp(sig.data(), name, 4) == 0; }

std::string Named(const Signature& sig) {
    std::string name;
    for (const char c : sig) name += c >= 0x20 && c < 0x7F ? c : '?';
    return "tag '" + name + "'";
}

// The channels of a colour space; 0 for one we do not know (no check then).
std::uint32_t ChannelsOf(const Signature& space) {
    if (Is(space, "GRAY")) return 1;
    if (Is(space, "RGB ") || Is(space, "XYZ ") || Is(space, "Lab ") || Is(space, "YCbr")) return 3;
    if (Is(space, "CMYK")) return 4;
    return 0;
}

// The values of a table of `points` per input, `outputs` each of `bytes`,
// if no more than `room`; else nothing. Never overflows.
std::optional<std::uint64_t> TableBytes(const std::uint32_t* points, std::uint32_t inputs, std::uint32_t outputs,
                                        std::uint32_t bytes, std::uint64_t room) {
    std::uint64_t total = std::uint64_t(outputs) * bytes;
    for (std::uint32_t i = 0; i < inputs; ++i) {
        total *= points[i];
        if (total > room) return std::nullopt;
    }
    if (total > room) return std::nullopt;
    return total;
}

// What a transform tag must carry: the channels it reads and writes, 0 where either is allowed.
struct Channels {
    std::uint32_t in = 0;
    std::uint32_t out = 0;
};

std::optional<std::string> ChannelDamage(const std::string& name, std::uint32_t in, std::uint32_t out,
                                         Channels wanted) {
    if (in == 0 || out == 0 || in > kMostChannels || out > kMostChannels) {
        return name + " has " + std::to_string(in) + " inputs and " + std::to_string(out) + " outputs";
    }
    if ((wanted.in != 0 && in != wanted.in) || (wanted.out != 0 && out != wanted.out)) {
        return name + " is for " + std::to_string(in) + " to " + std::to_string(out) + " channels, not " +
               std::to_string(wanted.in) + " to " + std::to_string(wanted.out);
    }
    return std::nullopt;
}

std::string ClaimsMore(const std::string& name) { return name + " claims more table than it holds"; }

// A segmented curve of a curve set step.
std::optional<std::string> SegmentedCurveDamage(const std::string& name, Piece curve) {
    if (curve.Size() < 12 || !Is(curve.Sig(0), "curf")) return name + " has a curve that is not a segmented curve";
    const std::uint32_t segments = curve.U16(8);
    if (segments > kMostIccCurveSegments) {
        return name + " has a curve of " + std::to_string(segments) + " segments, more than " +
               std::to_string(kMostIccCurveSegments);
    }
    return std::nullopt;
}

// The steps of a multi-process element tag, each with its position table entry.
std::optional<std::string> MultiProcessDamage(const std::string& name, Piece tag, Channels wanted) {
    if (tag.Size() < 16) return name + " is cut short";
    if (auto damage = ChannelDamage(name, tag.U16(8), tag.U16(10), wanted)) return damage;
    const std::uint32_t steps = tag.U32(12);
    if (steps > kMostIccElements) {
        return name + " has " + std::to_string(steps) + " steps, more than " + std::to_string(kMostIccElements);
    }
    if (!tag.Holds(16, 8 * std::uint64_t(steps))) return ClaimsMore(name);
    // Little CMS reads a step (and a curve in a step) from its offset on,
    // whatever size its entry gives, and writes sizes a little short: each
    // is held to the rest of the tag.
    for (std::uint32_t i = 0; i < steps; ++i) {
        const std::uint32_t stepAt = tag.U32(16 + 8 * i);
        const Piece step = tag.Part(stepAt, tag.Size() - std::min<std::size_t>(stepAt, tag.Size()));
        if (step.Size() < 12) return name + " has a step outside the tag";
        const std::uint32_t in = step.U16(8);
        const std::uint32_t out = step.U16(10);
        if (auto damage = ChannelDamage(name, in, out, {})) return damage;
        const Signature type = step.Sig(0);
        if (Is(type, "cvst")) {
            if (!step.Holds(12, 8 * std::uint64_t(in))) return ClaimsMore(name);
            for (std::uint32_t c = 0; c < in; ++c) {
                const std::uint32_t curveAt = step.U32(12 + 8 * c);
                const Piece curve = step.Part(curveAt, step.Size() - std::min<std::size_t>(curveAt, step.Size()));
                if (auto damage = SegmentedCurveDamage(name, curve)) return damage;
            }
        } else if (Is(type, "clut")) {
            std::uint32_t points[kMostChannels];
            if (!step.Holds(12, 16)) return ClaimsMore(name);
            for (std::uint32_t c = 0; c < in; ++c) points[c] = step.U8(12 + c);
            if (!TableBytes(points, in, out, 4, step.Size() - std::min<std::size_t>(step.Size(), 28))) {
                return ClaimsMore(name);
            }
        }
    }
    return std::nullopt;
}

// A lut8 ("mft1") or lut16 ("mft2") tag: input curves, a table, output curves.
std::optional<std::string> LutDamage(const std::string& name, Piece tag, Channels wanted, bool sixteen) {
    const std::uint64_t head = sixteen ? 52 : 48;
    if (tag.Size() < head) return name + " is cut short";
    const std::uint32_t in = tag.U8(8);
    const std::uint32_t out = tag.U8(9);
    if (auto damage = ChannelDamage(name, in, out, wanted)) return damage;
    std::uint32_t points[kMostChannels];
    std::fill_n(points, in, tag.U8(10));
    const std::uint32_t bytes = sixteen ? 2 : 1;
    const std::uint64_t inEntries = sixteen ? tag.U16(48) : 256;
    const std::uint64_t outEntries = sixteen ? tag.U16(50) : 256;
    const std::uint64_t curves = (in * inEntries + out * outEntries) * bytes;
    const std::uint64_t room = tag.Size() - head;
    if (curves > room || !TableBytes(points, in, out, bytes, room - curves)) return ClaimsMore(name);
    return std::nullopt;
}

// A lutAtoB ("mAB ") or lutBtoA ("mBA ") tag: its table, where it has one.
std::optional<std::string> LutAbDamage(const std::string& name, Piece tag, Channels wanted) {
    if (tag.Size() < 32) return name + " is cut short";
    const std::uint32_t in = tag.U8(8);
    const std::uint32_t out = tag.U8(9);
    if (auto damage = ChannelDamage(name, in, out, wanted)) return damage;
    for (std::uint64_t field = 12; field < 32; field += 4) {
        if (tag.U32(field) >= tag.Size()) return name + " has a part outside the tag";
    }
    const std::uint32_t tableAt = tag.U32(24);
    if (tableAt == 0) return std::nullopt;
    const Piece table = tag.Part(tableAt, tag.Size() - tableAt);
    if (table.Size() < 20) return ClaimsMore(name);
    std::uint32_t points[kMostChannels];
    for (std::uint32_t c = 0; c < in; ++c) points[c] = table.U8(c);
    const std::uint32_t precision = table.U8(16);
    if (precision != 1 && precision != 2) return name + " has a table of " + std::to_string(precision) + "-byte values";
    if (!TableBytes(points, in, out, precision, table.Size() - 20)) return ClaimsMore(name);
    return std::nullopt;
}

// What the tag, by its signature, transforms: the device's channels into the connection space or back.
Channels WantedChannels(const Signature& tag, std::uint32_t deviceChannels) {
    const char kind[4] = {tag[0], tag[1], tag[2], ' '};
    const bool toConnection = std::memcmp(kind, "A2B ", 4) == 0 || std::memcmp(kind, "D2B ", 4) == 0;
    const bool fromConnection = std::memcmp(kind, "B2A ", 4) == 0 || std::memcmp(kind, "B2D ", 4) == 0;
    if (toConnection) return {deviceChannels, kConnectionChannels};
    if (fromConnection) return {kConnectionChannels, deviceChannels};
    return {};
}

std::optional<std::string> TagDamage(const Signature& signature, Piece tag, std::uint32_t deviceChannels) {
    const std::string name = Named(signature);
    if (tag.Size() < 8) return name + " is cut short";
    const Signature type = tag.Sig(0);
    const Channels wanted = WantedChannels(signature, deviceChannels);
    if (Is(type, "mpet")) return MultiProcessDamage(name, tag, wanted);
    if (Is(type, "mft1")) return LutDamage(name, tag, wanted, false);
    if (Is(type, "mft2")) return LutDamage(name, tag, wanted, true);
    if (Is(type, "mAB ") || Is(type, "mBA ")) return LutAbDamage(name, tag, wanted);
    if (Is(type, "curv")) {
        if (tag.Size() < 12 || !tag.Holds(12, 2 * std::uint64_t(tag.U32(8)))) return ClaimsMore(name);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> IccProfileDamage(std::span<const std::uint8_t> bytes) {
    if (auto damage = IccProfileSizeDamage(bytes.size())) return damage;
    const Piece whole(bytes);
    if (whole.Size() < kHeaderBytes + 4) return "shorter than a profile's header";
    // As Little CMS does: the header's size, unless the bytes end first.
    const Piece profile = whole.Part(0, std::min<std::uint64_t>(whole.U32(0), whole.Size()));
    const std::uint32_t tags = whole.U32(kHeaderBytes);
    if (tags > kMostIccTags) return "holds " + std::to_string(tags) + " tags, more than " + std::to_string(kMostIccTags);
    if (!profile.Holds(kHeaderBytes + 4, std::uint64_t(tags) * kTagEntryBytes)) {
        return "its tag table runs past the profile's end";
    }
    const Signature profileClass = profile.Sig(12);
    const bool device = Is(profileClass, "scnr") || Is(profileClass, "mntr") || Is(profileClass, "prtr") ||
                        Is(profileClass, "spac");
    const std::uint32_t deviceChannels = device ? ChannelsOf(profile.Sig(16)) : 0;
    for (std::uint32_t i = 0; i < tags; ++i) {
        const std::uint64_t entry = kHeaderBytes + 4 + std::uint64_t(i) * kTagEntryBytes;
        const Signature signature = profile.Sig(entry);
        const std::uint32_t at = profile.U32(entry + 4);
        const std::uint32_t size = profile.U32(entry + 8);
        if (!profile.Holds(at, size)) return Named(signature) + " lies beyond the profile's end";
        if (auto damage = TagDamage(signature, profile.Part(at, size), deviceChannels)) return damage;
    }
    return std::nullopt;
}

std::optional<std::string> IccProfileSizeDamage(std::uint64_t bytes) {
    if (bytes <= kMostIccProfileBytes) return std::nullopt;
    return "larger than " + std::to_string(kMostIccProfileBytes >> 20) + " MiB";
}

std::string DamagedProfileWarning(const std::string& why) {
    return "colour profile is damaged (" + why + "); the colours are taken as sRGB";
}

}  // namespace ruvelo
