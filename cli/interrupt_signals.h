// Interrupt signals: SIGINT, SIGTERM and SIGHUP ask a running batch to stop rather than killing it.
#pragma once

#include <signal.h>

#include <atomic>
#include <iterator>

namespace ruvelo::cli {

// While an object lives, the first of those signals only sets StopRequested
// and records its number; the handler then gives way to the default action,
// so a second Ctrl+C ends the process at once. A signal that was ignored
// when the object was made (nohup, a shell's background job) stays ignored.
// One object at a time.
class InterruptSignals {
public:
    InterruptSignals();
    ~InterruptSignals();  // restores the earlier actions
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    const std::atomic<bool>& StopRequested() const;
    // The signal that asked to stop; 0 while none has.
    int Received() const;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] = {};
    bool installed_[std::size(kSignals)] = {};
};

}  // namespace ruvelo::cli
