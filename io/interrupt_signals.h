// Interrupt signals: SIGINT, SIGTERM and SIGHUP ask a running batch to stop rather than killing it.
#pragma once

#include <atomic>
#include <memory>

namespace ruvelo {

// While an object lives, the first of those signals only sets StopRequested
// and records its number; the handler then gives way to the default action,
// so a second Ctrl+C ends the process at once. A signal that was ignored
// when the object was made (nohup, a shell's background job) stays ignored.
// One object at a time.
//
// On Windows the console's Ctrl+C and Ctrl+Break count as SIGINT, and its
// closing, a log-off or a shut-down as SIGHUP, so the command ends with the
// same message and exit status.
class InterruptSignals {
public:
    InterruptSignals();
    ~InterruptSignals();  // restores the earlier actions
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    const std::atomic<bool>& StopRequested() const;
    // The number of the signal that asked to stop; 0 while none has.
    int Received() const;

private:
    struct Previous;  // what the system did with those signals before
    std::unique_ptr<Previous> previous_;
};

}  // namespace ruvelo
