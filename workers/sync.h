// Sync: the lock and the wake-up that threads sharing work use.
#pragma once

#include <mutex>

namespace ruvelo {

// A mutex (std::lock_guard and std::unique_lock take it). Each platform
// gives its own: on Windows the slim reader/writer lock, which waits
// in the process, where the C runtime's POSIX emulation would wait on
// kernel events, a round trip to the system on every hand-over.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    friend class ConditionVariable;
    alignas(16) unsigned char state_[64];
};

// Wakes threads waiting for a change made under a Mutex (as std::condition_variable).
class ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // Waits, the lock released meanwhile, until `ready()` holds.
    template <class Ready>
    void wait(std::unique_lock<Mutex>& lock, Ready ready) {
        while (!ready()) wait(lock);
    }
    // Waits once, the lock released meanwhile; it may also end without a notify.
    void wait(std::unique_lock<Mutex>& lock);
    void notify_one();
    void notify_all();

private:
    alignas(16) unsigned char state_[64];
};

}  // namespace ruvelo
