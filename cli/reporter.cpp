#include "cli/reporter.h"

#include <unistd.h>

namespace ruvelo::cli {

Reporter::Reporter(bool quiet, std::size_t total, std::FILE* notes)
    : quiet_(quiet), notes_(notes), showProgress_(!quiet && total > 1 && ::isatty(STDERR_FILENO)), total_(total) {}

Reporter::~Reporter() {
    std::lock_guard lock(mutex_);
    ClearProgress();
}

void Reporter::Error(const std::filesystem::path& path, const std::string& reason) {
    std::lock_guard lock(mutex_);
    ClearProgress();
    std::fprintf(stderr, "ruvelo-cli: %s: %s\n", path.c_str(), reason.c_str());
    DrawProgress();
}

void Reporter::Note(const std::string& line) {
    if (quiet_) return;
    std::lock_guard lock(mutex_);
    ClearProgress();
    std::fprintf(notes_, "%s\n", line.c_str());
    std::fflush(notes_);
    DrawProgress();
}

void Reporter::Finished(const std::filesystem::path& picture) {
    std::lock_guard lock(mutex_);
    ++done_;
    last_ = picture.filename().string();
    ClearProgress();
    DrawProgress();
}

void Reporter::Interrupted(std::size_t converted) {
    std::lock_guard lock(mutex_);
    ClearProgress();
    std::fprintf(stderr, "ruvelo-cli: interrupted: %zu of %zu pictures converted\n", converted, total_);
}

void Reporter::ClearProgress() {
    if (showProgress_) std::fputs("\r\033[K", stderr);
}

void Reporter::DrawProgress() {
    if (!showProgress_ || done_ == total_) return;
    std::fprintf(stderr, "[%zu/%zu] %s", done_, total_, last_.c_str());
    std::fflush(stderr);
}

}  // namespace ruvelo::cli
