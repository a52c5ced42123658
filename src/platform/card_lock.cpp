// The card lock's way in when it was found held, the same on every system: a bounded spin by
// one thread at a time, then sleeps in the system's wait on the lock's state word.
#include "platform/platform.h"

namespace zarvik::platform {

namespace {

// About two calls on the controller's ~1 us bus, and several times what the system takes to
// wake a sleeping thread.
constexpr uint64_t kSpinUs = 50;
// The clock is read once per so many turns of the spin.
constexpr int kTurnsPerClockRead = 32;

inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until the lock is free and takes it into `taken_as`, or gives up after kSpinUs or at
// `deadline` (monotonic_us; 0: none), whichever comes first.
bool spin_for(CardLock& lock, uint32_t taken_as, uint64_t deadline) {
    uint64_t until = 0;
    for (int turn = 0;; ++turn) {
        uint32_t state = lock.state.load(std::memory_order_relaxed);
        if (state == kLockFree &&
            lock.state.compare_exchange_weak(state, taken_as, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            return true;
        if (turn % kTurnsPerClockRead == 0) {
            const uint64_t now = monotonic_us();
            if (until == 0) {
                until = now + kSpinUs;
                if (deadline != 0 && deadline < until) until = deadline;
            } else if (now >= until) {
                return false;
            }
        }
        pause_processor();
    }
}

// Takes the lock, or gives up at the deadline (monotonic_us; 0: never).
bool enter_contended(CardLock& lock, uint64_t deadline) {
    // A thread that has slept takes the lock as having sleepers, since others may still
    // sleep on it: the one that leaves it next must wake one of them.
    uint32_t taken_as = kLockHeld;
    for (;;) {
        if (!lock.spinning.exchange(true, std::memory_order_relaxed)) {
            const bool taken = spin_for(lock, taken_as, deadline);
            lock.spinning.store(false, std::memory_order_relaxed);
            if (taken) return true;
        }
        if (lock.state.exchange(kLockHeldWithSleepers, std::memory_order_acquire) == kLockFree)
            return true;
        if (deadline == 0) {
            word_wait(lock.state, kLockHeldWithSleepers, kWaitForever);
        } else {
            // A thread that gives up leaves the sleepers' mark behind: it costs the next
            // owner one needless wake-up, never a lost one.
            const uint64_t now = monotonic_us();
            if (now >= deadline) return false;
            word_wait(lock.state, kLockHeldWithSleepers, deadline - now);
        }
        taken_as = kLockHeldWithSleepers;
    }
}

}  // namespace

void lock_enter_contended(CardLock& lock) {
    enter_contended(lock, 0);
}

bool lock_enter_for(CardLock& lock, uint32_t microseconds) {
    if (lock_try_enter(lock)) return true;
    if (microseconds == 0) return false;
    return enter_contended(lock, monotonic_us() + microseconds);
}

}  // namespace zarvik::platform
