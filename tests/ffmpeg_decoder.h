// ffmpeg decoder: an MPEG-1 elementary stream decoded by Debian's ffmpeg into raw yuv420p planes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temporary_folder.h"

namespace ruvelo::testing {

inline std::filesystem::path FindFfmpeg() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "ffmpeg";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The planes ffmpeg decodes from `mpeg1`, with a fixed argument list and no
// shell. A missing ffmpeg, a failed run or any complaint about the stream
// is a test failure; the planes are then empty or partial.
inline std::vector<std::uint8_t> DecodeWithFfmpeg(const std::vector<std::uint8_t>& mpeg1) {
    const std::filesystem::path ffmpeg = FindFfmpeg();
    if (ffmpeg.empty()) {
        ADD_FAILURE() << "ffmpeg not found on PATH; the tests need Debian's ffmpeg (apt-get install ffmpeg)";
        return {};
    }
    TemporaryFolder folder;
    WriteBytes(folder.Path() / "in.m1v", mpeg1);
    const ProgramResult result =
        RunProgram(ffmpeg,
                   {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "mpegvideo", "-i", "in.m1v", "-f",
                    "rawvideo", "-pix_fmt", "yuv420p", "out.yuv"},
                   folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "") << "ffmpeg found the stream damaged";
    return ReadBytes(folder.Path() / "out.yuv");
}

}  // namespace ruvelo::testing
