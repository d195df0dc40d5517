// Convert options: the command line of `ruvelo-cli convert`, parsed and checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "picture/fit_size.h"

namespace ruvelo::cli {

struct ConvertOptions {
    int quantiser;
    // Set: the finest even quantiser whose file is at most this many bytes, instead of `quantiser`.
    std::optional<std::uint64_t> maxBytes;
    int brightness;
    std::optional<std::filesystem::path> palette;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> outputDir;
    bool noOverwrite = false;
    bool quiet = false;
    bool stats = false;  // after each picture, its size and the PSNR of its decoded planes
    bool keepColours = false;  // leave out embedded colour profiles
    int jobs;
    int threads = 0;  // threads for one picture; 0: cores / pictures converted at once
    // Scale a picture down to fit within this box: the format's by default,
    // a --fit=WxH box cut down to whole macroblocks; none with --no-fit.
    std::optional<PictureSize> fit = kXqiBox;
    std::vector<std::filesystem::path> pictures;
};

struct ParsedConvert {
    enum class Outcome { Run, Help, UsageError };
    Outcome outcome;
    ConvertOptions options;
    std::string error;  // for UsageError: what was wrong, as a sentence without the program name
};

// `arguments` excludes the program name and the word "convert".
ParsedConvert ParseConvertOptions(const std::vector<std::string>& arguments, int defaultJobs);

extern const char* const kConvertHelp;

}  // namespace ruvelo::cli
