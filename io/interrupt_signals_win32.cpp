#include "io/interrupt_signals.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace ruvelo {
namespace {

// The handler runs on a thread of its own, which Windows starts for each event.
std::atomic<bool> stopRequested{false};
std::atomic<int> received{0};

// The numbers the POSIX build reports, so the exit status is the same (128 + the number).
constexpr int kInterrupt = 2;  // SIGINT
constexpr int kHangUp = 1;     // SIGHUP

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kInterrupt : kHangUp;
    int none = 0;
    // A second Ctrl+C is left to Windows, which ends the process at once.
    if (!received.compare_exchange_strong(none, signal)) return FALSE;
    stopRequested.store(true);
    if (signal == kHangUp) {
        // Windows ends the process once this returns (or after five seconds):
        // the time the pictures in progress need to be abandoned cleanly.
        std::this_thread::sleep_for(std::chrono::seconds(4));
    }
    return TRUE;
}

}  // namespace

struct InterruptSignals::Previous {
    bool installed = false;
};

InterruptSignals::InterruptSignals() : previous_(std::make_unique<Previous>()) {
    stopRequested = false;
    received = 0;
    previous_->installed = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptSignals::~InterruptSignals() {
    if (previous_->installed) ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

const std::atomic<bool>& InterruptSignals::StopRequested() const { return stopRequested; }

int InterruptSignals::Received() const { return received; }

}  // namespace ruvelo
