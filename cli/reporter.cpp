/*
 * Prints lines and a live progress count from several threads without letting them garble each
 * other. The count is an unfinished line on standard error, so a method that prints takes the
 * mutex, wipes the count, writes its line and, while the batch goes on, redraws the count. The
 * mutex is not recursive: Write must not be called with it held, while ClearProgress and
 * DrawProgress expect it held already.
 */
#include "cli/reporter.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "io/path_text.h"
#include "cli/convert_messages.h"

namespace ruvelo::cli {

std::string ShownName(std::string_view name) {
    static constexpr char kNamed[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                         {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        shown += '\\';
        const auto* named =
            std::find_if(std::begin(kNamed), std::end(kNamed), [c](const char (&n)[2]) { return n[0] == c; });
        if (named != std::end(kNamed)) {
            shown += (*named)[1];
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += 'x';
            // Two digits, high half first: byte 27 gives 1 and b, so \x1b.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

Reporter::Reporter(bool quiet, std::size_t total, std::FILE* notes, std::string_view done)
    : quiet_(quiet),
      notes_(notes),
      showProgress_(!quiet && total > 1 && ::isatty(STDERR_FILENO)),
      total_(total),
      done_(done) {}

// Wipes a count still showing, so that the shell's prompt starts on an empty line.
Reporter::~Reporter() {
    std::lock_guard lock(mutex_);
    ClearProgress();
}

void Reporter::Error(const std::string& name, const std::string& reason) {
    Write(stderr, "ruvelo-cli: " + name + ": " + reason);
}

void Reporter::ProgramNote(const std::string& text) {
    if (!quiet_) Write(stderr, "ruvelo-cli: note: " + text);
}

void Reporter::Note(const std::string& line) {
    if (!quiet_) Write(notes_, line);
}

void Reporter::Output(const std::string& line) { Write(notes_, line); }

void Reporter::Finished(const std::filesystem::path& picture, PictureOutcome outcome) {
    std::lock_guard lock(mutex_);
    switch (outcome) {
    case PictureOutcome::Converted: ++converted_; break;
    case PictureOutcome::Skipped: ++skipped_; break;
    case PictureOutcome::Failed: ++failed_; break;
    }
    // Escaped, because a newline in the name would push part of the count out of ClearProgress's
    // reach.
    last_ = ShownName(PathText(picture.filename()));
    ClearProgress();
    DrawProgress();
}

void Reporter::Summary() {
    std::lock_guard lock(mutex_);
    if (!showProgress_) return;
    ClearProgress();
    std::fprintf(stderr, "%s\n", BatchSummary(converted_, failed_, skipped_, done_).c_str());
    showProgress_ = false;
}

void Reporter::Interrupted() {
    std::lock_guard lock(mutex_);
    // Before the flag drops: ClearProgress does nothing once showProgress_ is false.
    ClearProgress();
    showProgress_ = false;
    std::fprintf(stderr, "ruvelo-cli: %s\n", InterruptedText(converted_, total_).c_str());
}

void Reporter::Write(std::FILE* stream, const std::string& line) {
    std::lock_guard lock(mutex_);
    ClearProgress();
    std::fprintf(stream, "%s\n", line.c_str());
    // The line may sit in stdout's buffer while the count goes to stderr; unflushed, it could land
    // after the count on a shared terminal.
    std::fflush(stream);
    DrawProgress();
}

void Reporter::ClearProgress() {
    if (showProgress_) std::fputs("\r\033[K", stderr);
}

void Reporter::DrawProgress() {
    const std::size_t done = converted_ + failed_ + skipped_;
    // Nothing is drawn once done equals total: of 3 pictures the last count is [2/3], and the line
    // is left to Summary.
    if (!showProgress_ || done == total_) return;
    std::fprintf(stderr, "[%zu/%zu] %s", done, total_, last_.c_str());
    std::fflush(stderr);
}

}  // namespace ruvelo::cli
