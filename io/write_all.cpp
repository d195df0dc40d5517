#include "io/write_all.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace ruvelo {
namespace {

// While it lives, SIGPIPE is held back from this thread, and a SIGPIPE that
// its own writes raised is taken off again: the process keeps the action it
// has for SIGPIPE (a filter such as `info | head` still ends quietly), but a
// write here sees EPIPE. A write raises SIGPIPE for its own thread only.
class HeldBrokenPipe {
public:
    HeldBrokenPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~HeldBrokenPipe() {
        if (!held_) return;
        if (raised_ && !wasPending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldBrokenPipe(const HeldBrokenPipe&) = delete;
    HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

    void Raised() { raised_ = true; }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
    bool held_ = false;
    bool raised_ = false;
};

}  // namespace

std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written) {
    return WriteAll(fd, bytes, count, written, nullptr);
}

std::error_code WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uintmax_t& written,
                         const std::atomic<bool>* cancel) {
    HeldBrokenPipe held;
    while (count > 0) {
        const ssize_t stored = ::write(fd, bytes, count);
        if (stored >= 0) {
            bytes += stored;
            count -= std::size_t(stored);
            written += std::uintmax_t(stored);
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (cancel != nullptr && cancel->load()) return std::make_error_code(std::errc::operation_canceled);
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, cancel != nullptr ? 50 : -1) >= 0 || errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        if (error == EPIPE) held.Raised();
        return {error, std::generic_category()};
    }
    return {};
}

}  // namespace ruvelo
