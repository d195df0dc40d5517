// MPEG-1 decoders: Debian's ffmpeg and mpeg2dec (libmpeg2), each an elementary stream in and raw yuv420p planes out.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/temporary_folder.h"

namespace ruvelo::testing {

inline std::filesystem::path FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Each decoder returns the planes of the one picture in `mpeg1`: Y, then
// Cb, then Cr, rows top to bottom. A missing program, a failed run or any
// complaint about the stream is a test failure; the planes are then empty
// or partial. They run with fixed argument lists and no shell.
using Mpeg1Decode = std::vector<std::uint8_t> (*)(const std::vector<std::uint8_t>& mpeg1);

inline std::vector<std::uint8_t> DecodeWithFfmpeg(const std::vector<std::uint8_t>& mpeg1) {
    const std::filesystem::path ffmpeg = FindProgram("ffmpeg");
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

// The lines mpeg2dec writes to stderr besides its banner, its progress
// reports and its count of decoded pictures, which goes to `pictures`.
// libmpeg2 conceals damage rather than report it, so a fault shows in the
// planes or the count.
inline std::string Mpeg2decComplaints(std::string err, int& pictures) {
    std::replace(err.begin(), err.end(), '\r', '\n');  // a progress report ends in a carriage return
    std::string complaints;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" frames decoded in ") != std::string::npos) {
            pictures = std::atoi(line.c_str());
        } else if (!line.empty() && !line.starts_with("libmpeg2-") && line.find(" frames in ") == std::string::npos) {
            complaints += line + "\n";
        }
    }
    return complaints;
}

// mpeg2dec's pgmpipe output is per picture one PGM of width x (height * 3/2):
// the Y rows, then for each chroma row the Cb row followed by the Cr row.
// -c keeps libmpeg2 to its C code, so its inverse DCT is the same on every
// processor.
inline std::vector<std::uint8_t> DecodeWithMpeg2dec(const std::vector<std::uint8_t>& mpeg1) {
    const std::filesystem::path mpeg2dec = FindProgram("mpeg2dec");
    if (mpeg2dec.empty()) {
        ADD_FAILURE() << "mpeg2dec not found on PATH; the tests need Debian's mpeg2dec (apt-get install mpeg2dec)";
        return {};
    }
    TemporaryFolder folder;
    WriteBytes(folder.Path() / "in.m1v", mpeg1);
    const ProgramResult result = RunProgram(mpeg2dec, {"-c", "-o", "pgmpipe", "in.m1v"}, folder.Path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    int pictures = -1;
    EXPECT_EQ(Mpeg2decComplaints(result.err, pictures), "") << "mpeg2dec found the stream damaged";
    EXPECT_EQ(pictures, 1) << result.err;

    std::istringstream out(result.out);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    out >> magic >> width >> height >> maximum;
    out.get();  // the one white space before the samples
    if (!out || magic != "P5" || maximum != 255 || width <= 0 || width % 2 != 0 || height <= 0 || height % 3 != 0) {
        ADD_FAILURE() << "mpeg2dec wrote no picture it could have decoded";
        return {};
    }
    const std::size_t header = std::size_t(out.tellg());
    const std::size_t lumaRows = std::size_t(height) / 3 * 2;
    const std::size_t lumaWidth = std::size_t(width);
    const std::size_t chromaWidth = lumaWidth / 2;
    const std::size_t samples = lumaWidth * std::size_t(height);
    EXPECT_EQ(result.out.size(), header + samples) << "one picture only";
    if (result.out.size() < header + samples) return {};

    const auto* pgm = reinterpret_cast<const std::uint8_t*>(result.out.data()) + header;
    std::vector<std::uint8_t> yuv(pgm, pgm + lumaWidth * lumaRows);
    const std::uint8_t* chroma = pgm + lumaWidth * lumaRows;
    for (int plane = 0; plane < 2; ++plane) {
        for (std::size_t row = 0; row < lumaRows / 2; ++row) {
            const std::uint8_t* from = chroma + row * lumaWidth + std::size_t(plane) * chromaWidth;
            yuv.insert(yuv.end(), from, from + chromaWidth);
        }
    }
    return yuv;
}

// Two decoders written apart from each other and from ours: a table fault
// that one of them forgives, the other still shows.
struct Mpeg1Decoder {
    const char* name;
    Mpeg1Decode decode;
};

inline constexpr Mpeg1Decoder kMpeg1Decoders[] = {{"ffmpeg", DecodeWithFfmpeg}, {"mpeg2dec", DecodeWithMpeg2dec}};

// gtest's messages name the decoder rather than dump its bytes.
inline void PrintTo(const Mpeg1Decoder& decoder, std::ostream* out) { *out << decoder.name; }

}  // namespace ruvelo::testing
