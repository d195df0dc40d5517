/*
 * Turns a signal into a flag that running work can poll. A handler is given no object, so the flag
 * and the number are file-wide; the constructor clears them before it installs the handler, and
 * the destructor puts back the actions it replaced.
 */
#include "io/interrupt_signals.h"

#include <signal.h>

#include <iterator>

namespace ruvelo {
namespace {

// Only lock-free atomics may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::atomic<bool> stopRequested{false};
std::atomic<int> received{0};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
    int none = 0;
    // SA_RESETHAND resets only the signal delivered, so a SIGTERM after a SIGINT still gets here;
    // the exchange then fails and the first number stays. It is stored before the flag, so whoever
    // sees the flag finds a number.
    received.compare_exchange_strong(none, signal);
    stopRequested.store(true);
}

}  // namespace

struct InterruptSignals::Previous {
    struct sigaction actions[std::size(kSignals)] = {};
    bool installed[std::size(kSignals)] = {};
};

InterruptSignals::InterruptSignals() : previous_(std::make_unique<Previous>()) {
    stopRequested = false;
    received = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // SA_RESTART keeps reads and writes of the pictures in progress going
    // until they notice the flag themselves.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction& previous = previous_->actions[i];
        // This call only queries. When it fails or the signal is ignored, installed[i] stays false
        // and the destructor leaves that signal alone.
        if (::sigaction(kSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        previous_->installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

InterruptSignals::~InterruptSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (previous_->installed[i]) ::sigaction(kSignals[i], &previous_->actions[i], nullptr);
    }
}

const std::atomic<bool>& InterruptSignals::StopRequested() const { return stopRequested; }

int InterruptSignals::Received() const { return received; }

}  // namespace ruvelo
