/*
 * Puts a slim reader/writer lock and a Windows condition variable into the raw bytes of the two
 * classes, taking the lock only in exclusive mode, so one thread holds it at a time.
 */
#include "workers/sync.h"

#include <windows.h>

#include <new>

namespace ruvelo {
namespace {

SRWLOCK* Native(unsigned char* state) { return std::launder(reinterpret_cast<SRWLOCK*>(state)); }
CONDITION_VARIABLE* NativeCondition(unsigned char* state) {
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(state));
}

}  // namespace

Mutex::Mutex() { ::InitializeSRWLock(new (state_) SRWLOCK); }
Mutex::~Mutex() = default;  // a slim lock holds nothing to free
void Mutex::lock() { ::AcquireSRWLockExclusive(Native(state_)); }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(Native(state_)); }

ConditionVariable::ConditionVariable() { ::InitializeConditionVariable(new (state_) CONDITION_VARIABLE); }
ConditionVariable::~ConditionVariable() = default;

// The flag 0 says the lock is held exclusively, as lock() takes it; the call returns with it held
// again.
void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
    ::SleepConditionVariableSRW(NativeCondition(state_), Native(lock.mutex()->state_), INFINITE, 0);
}

void ConditionVariable::notify_one() { ::WakeConditionVariable(NativeCondition(state_)); }
void ConditionVariable::notify_all() { ::WakeAllConditionVariable(NativeCondition(state_)); }

}  // namespace ruvelo
