// Reporter: the only writer of what convert and decode print about their files, safe to call from worker threads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvelo::cli {

// A file's name as messages show it: control characters (a newline, a tab,
// an escape) written as C escapes (\n, \t, \x1b), so that a name can
// neither split a line nor move the cursor. Everything else is copied.
std::string ShownName(std::string_view name);

// What became of one picture of a batch.
enum class PictureOutcome { Converted, Skipped, Failed };

class Reporter {
public:
    // The live "[n/N] name" count and the summary that replaces it are drawn
    // only on a terminal standard error, for more than one picture, unless
    // quiet. Notes go to `notes`: stdout, or stderr when stdout carries a stream.
    // `done` names what the summary counts ("converted", "decoded").
    Reporter(bool quiet, std::size_t total, std::FILE* notes = stdout, std::string_view done = "converted");
    ~Reporter();

    // "ruvelo-cli: NAME: reason" on stderr, even when quiet; `name` as ShownName gives it.
    void Error(const std::string& name, const std::string& reason);
    // "ruvelo-cli: note: text" on stderr, unless quiet.
    void ProgramNote(const std::string& text);
    // A line on the notes stream, unless quiet.
    void Note(const std::string& line);
    // A line on the notes stream even when quiet: output that was asked for.
    void Output(const std::string& line);
    // One picture done: counted, and the live count advanced.
    void Finished(const std::filesystem::path& picture, PictureOutcome outcome);
    // "198 converted, 1 failed, 1 skipped" in place of the live count, when that is shown.
    void Summary();
    // "ruvelo-cli: interrupted: N of TOTAL pictures converted" on stderr, even when quiet.
    void Interrupted();

private:
    void Write(std::FILE* stream, const std::string& line);
    void ClearProgress();
    void DrawProgress();

    std::mutex mutex_;
    bool quiet_;
    std::FILE* notes_;
    bool showProgress_;
    std::size_t total_;
    std::string done_;
    std::size_t converted_ = 0;
    std::size_t failed_ = 0;
    std::size_t skipped_ = 0;
    std::string last_;
};

}  // namespace ruvelo::cli
