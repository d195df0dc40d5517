// EXIF orientation: which way up a picture is to be shown, from the EXIF data a JPEG or PNG carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ruvelo {

// The orientation the EXIF data's TIFF structure gives the picture (a PNG's
// eXIf chunk, or a JPEG APP1 payload after "Exif\0\0"): 1..8, or 1 when it
// gives none. Every format reads it by one rule, the one picture viewers and
// browsers follow: only IFD0 describes the picture (IFD1 is the
// thumbnail's), and the tag counts only as the one SHORT EXIF defines, in
// 1..8; the first orientation tag decides.
int ExifOrientation(std::span<const std::uint8_t> tiff);

// The TIFF structure in a JPEG APP1 payload, if the payload is EXIF (starts
// with "Exif\0\0"); XMP and other APP1 payloads are not.
std::optional<std::span<const std::uint8_t>> ExifInApp1(std::span<const std::uint8_t> payload);

}  // namespace ruvelo
