/*
 * Keeps a standard mutex or condition variable inside the raw bytes of each Mutex and
 * ConditionVariable: the constructors build it in place, the other methods reach it there, and the
 * destructors end it by hand.
 */
#include "workers/sync.h"

#include <condition_variable>
#include <new>

namespace ruvelo {
namespace {

std::mutex& Native(unsigned char* state) { return *std::launder(reinterpret_cast<std::mutex*>(state)); }
std::condition_variable& NativeCondition(unsigned char* state) {
    return *std::launder(reinterpret_cast<std::condition_variable*>(state));
}

}  // namespace

// A platform whose types outgrow state_ stops the build here.
static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 16);
static_assert(sizeof(std::condition_variable) <= 64 && alignof(std::condition_variable) <= 16);

Mutex::Mutex() { new (state_) std::mutex; }
Mutex::~Mutex() { Native(state_).~mutex(); }
void Mutex::lock() { Native(state_).lock(); }
void Mutex::unlock() { Native(state_).unlock(); }

ConditionVariable::ConditionVariable() { new (state_) std::condition_variable; }
ConditionVariable::~ConditionVariable() { NativeCondition(state_).~condition_variable(); }

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
    // The caller's lock, held, handed to the standard wait and taken back held.
    std::unique_lock<std::mutex> native(Native(lock.mutex()->state_), std::adopt_lock);
    NativeCondition(state_).wait(native);
    // Lets go without unlocking; otherwise native's destructor would unlock the mutex that the
    // caller's lock still counts as held.
    native.release();
}

void ConditionVariable::notify_one() { NativeCondition(state_).notify_one(); }
void ConditionVariable::notify_all() { NativeCondition(state_).notify_all(); }

}  // namespace ruvelo
