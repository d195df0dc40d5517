// Reporter: the only writer of the CLI's terminal output, safe to call from worker threads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace ruvelo::cli {

class Reporter {
public:
    // The progress line is drawn only when stderr is a terminal. Notes go to
    // `notes`: stdout, or stderr when stdout carries a stream.
    Reporter(bool quiet, std::size_t total, std::FILE* notes = stdout);
    ~Reporter();

    // "ruvelo-cli: PATH: reason" on stderr.
    void Error(const std::filesystem::path& path, const std::string& reason);
    // A line on the notes stream, unless quiet.
    void Note(const std::string& line);
    // One picture done: advances the progress line.
    void Finished(const std::filesystem::path& picture);
    // "ruvelo-cli: interrupted: N of TOTAL pictures converted" on stderr, even when quiet.
    void Interrupted(std::size_t converted);

private:
    void ClearProgress();
    void DrawProgress();

    std::mutex mutex_;
    bool quiet_;
    std::FILE* notes_;
    bool showProgress_;
    std::size_t total_;
    std::size_t done_ = 0;
    std::string last_;
};

}  // namespace ruvelo::cli
