// The card lock's way in when it was found held, the same on every system: a bounded spin by
// one thread at a time, then a queue in arrival order whose members sleep in the system's wait
// on a word of their own.
#include "platform/platform.h"

namespace zarvik::platform {

// A thread in the queue, on its own stack for as long as it waits.
struct LockWaiter {
    std::atomic<uint32_t> word;  // a WaiterWord; the thread sleeps on it
    LockWaiter* next;
    LockWaiter* previous;
    uint64_t since_us;  // when the thread began to wait for the lock
    bool awake;         // spinning: a hand-over reaches it without a wake-up. Under the guard.
};

namespace {

enum WaiterWord : uint32_t {
    kWaiting = 0,
    kHandedOver = 1,  // the thread holds the lock now
    kWoken = 2,       // the lock was left free, or an alert came: look again
};

// About two calls on the controller's ~1 us bus, and several times what the system takes to
// wake a sleeping thread.
constexpr uint64_t kSpinUs = 50;
// A head that has waited this long is handed the lock even while it sleeps, at the cost of the
// card idling while it wakes. A tick: on a fast bus the queue moves by heads that are awake and
// the card seldom idles, while a thread calling back to back on a slow card, whose calls take
// a tick or so, keeps nobody out for longer than a call or two.
constexpr uint64_t kHandOverAfterUs = 1000;
// The clock is read once per so many turns of a spin.
constexpr int kTurnsPerClockRead = 32;

inline void pause_processor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void guard_enter(CardLock& lock) {
    while (lock.queue_guard.exchange(true, std::memory_order_acquire)) {
        while (lock.queue_guard.load(std::memory_order_relaxed)) pause_processor();
    }
}
bool guard_try_enter(CardLock& lock) {
    return !lock.queue_guard.exchange(true, std::memory_order_acquire);
}
void guard_leave(CardLock& lock) {
    lock.queue_guard.store(false, std::memory_order_release);
}

bool take_free(CardLock& lock) {
    uint32_t expected = kLockFree;
    return lock.state.compare_exchange_strong(expected, kLockHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}

uint64_t remaining(const LockPatience& patience) {
    return patience.remaining_us(patience.context);
}

// Spins until `done` holds, for at most `budget_us`; true when it held.
template <typename Done>
bool spin_until(Done done, uint64_t budget_us) {
    uint64_t until = 0;
    for (int turn = 0;; ++turn) {
        if (done()) return true;
        if (turn % kTurnsPerClockRead == 0) {
            const uint64_t now = monotonic_us();
            if (until == 0) {
                until = budget_us >= kWaitForever - now ? kWaitForever : now + budget_us;
            } else if (now >= until) {
                return false;
            }
        }
        pause_processor();
    }
}

// Under the guard.
void append(CardLock& lock, LockWaiter& waiter) {
    waiter.previous = lock.tail;
    waiter.next = nullptr;
    if (lock.tail != nullptr) {
        lock.tail->next = &waiter;
    } else {
        lock.head = &waiter;
    }
    lock.tail = &waiter;
    lock.queued.fetch_add(1, std::memory_order_seq_cst);
}
void unlink(CardLock& lock, LockWaiter& waiter) {
    if (waiter.previous != nullptr) {
        waiter.previous->next = waiter.next;
    } else {
        lock.head = waiter.next;
    }
    if (waiter.next != nullptr) {
        waiter.next->previous = waiter.previous;
    } else {
        lock.tail = waiter.previous;
    }
    lock.queued.fetch_sub(1, std::memory_order_seq_cst);
}

// The sleepers to wake once the guard is left (at most two: a head handed the lock and the
// next head), so that no thread waits for the guard while the system wakes one. A wake may
// come after the sleeper's storage has ended: it touches no memory of it.
struct Wakes {
    std::atomic<uint32_t>* words[2] = {nullptr, nullptr};
    int count = 0;

    void add(std::atomic<uint32_t>& word) { words[count++] = &word; }
    void send() const {
        for (int i = 0; i < count; ++i) word_wake_one(*words[i]);
    }
};

// Tells a waiter of the queue to look again; under the guard.
void wake(LockWaiter& waiter, Wakes& wakes) {
    uint32_t expected = kWaiting;
    if (waiter.word.compare_exchange_strong(expected, kWoken, std::memory_order_release) &&
        !waiter.awake)
        wakes.add(waiter.word);
}

// The head is next; it spins, so that a hand-over finds it awake.
void wake_new_head(CardLock& lock, Wakes& wakes) {
    if (lock.head != nullptr && !lock.head->awake) wake(*lock.head, wakes);
}

// A thread of the queue that has been told to look again, or woke on its own: it takes the
// lock if it is free. Under the guard.
bool take_from_queue(CardLock& lock, LockWaiter& me, Wakes& wakes) {
    if (me.word.load(std::memory_order_acquire) == kHandedOver) return true;
    me.word.store(kWaiting, std::memory_order_relaxed);
    if (!take_free(lock)) return false;
    unlink(lock, me);
    wake_new_head(lock, wakes);
    return true;
}

// Gives up the wait; a thread handed the lock at that moment keeps it. Under the guard.
bool give_up(CardLock& lock, LockWaiter& me, Wakes& wakes) {
    if (me.word.load(std::memory_order_acquire) == kHandedOver) return true;
    unlink(lock, me);
    wake_new_head(lock, wakes);
    return false;
}

bool wait_in_queue(CardLock& lock, LockWaiter& me, const LockPatience& patience) {
    for (;;) {
        const uint64_t left = remaining(patience);
        Wakes wakes;
        guard_enter(lock);
        if (take_from_queue(lock, me, wakes)) {
            guard_leave(lock);
            wakes.send();
            return true;
        }
        if (left == 0) {
            const bool taken = give_up(lock, me, wakes);
            guard_leave(lock);
            wakes.send();
            return taken;
        }
        const bool head = lock.head == &me;
        me.awake = head;
        guard_leave(lock);
        // The head spins so that a hand-over reaches it at once; the lock left free in the
        // meantime is taken too.
        if (head && spin_until(
                        [&] {
                            return me.word.load(std::memory_order_acquire) != kWaiting ||
                                   lock.state.load(std::memory_order_relaxed) == kLockFree;
                        },
                        left < kSpinUs ? left : kSpinUs)) {
            continue;
        }
        guard_enter(lock);
        me.awake = false;
        const bool woken = me.word.load(std::memory_order_acquire) != kWaiting;
        guard_leave(lock);
        if (!woken)
            word_wait(me.word, kWaiting, left < kLockAlertSliceUs ? left : kLockAlertSliceUs);
    }
}

}  // namespace

bool lock_enter_patient(CardLock& lock, const LockPatience& patience) {
    const uint64_t since = monotonic_us();
    // The one spinner: it keeps the card busy while the queue's threads wake, and takes the
    // lock whenever it is left free; the queue's head is handed it when its turn is due.
    if (!lock.spinning.exchange(true, std::memory_order_relaxed)) {
        const uint64_t left = remaining(patience);
        const bool taken =
            left != 0 && spin_until(
                             [&] {
                                 return lock.state.load(std::memory_order_relaxed) == kLockFree &&
                                        take_free(lock);
                             },
                             left < kSpinUs ? left : kSpinUs);
        lock.spinning.store(false, std::memory_order_relaxed);
        if (taken) return true;
    }
    LockWaiter me{};
    me.since_us = since;
    guard_enter(lock);
    if (take_free(lock)) {
        guard_leave(lock);
        return true;
    }
    // The queue asks the patience first, outside the guard.
    append(lock, me);
    guard_leave(lock);
    return wait_in_queue(lock, me, patience);
}

void lock_enter_contended(CardLock& lock) {
    constexpr LockPatience kForever{[](const void*) { return kWaitForever; }, nullptr};
    lock_enter_patient(lock, kForever);
}

bool lock_enter_for(CardLock& lock, uint32_t microseconds) {
    if (lock_try_enter(lock)) return true;
    if (microseconds == 0) return false;
    const uint64_t deadline = monotonic_us() + microseconds;
    const LockPatience until_deadline{[](const void* context) {
                                          const uint64_t end =
                                              *static_cast<const uint64_t*>(context);
                                          const uint64_t now = monotonic_us();
                                          return now >= end ? 0 : end - now;
                                      },
                                      &deadline};
    return lock_enter_patient(lock, until_deadline);
}

void lock_leave_queued(CardLock& lock) {
    Wakes wakes;
    guard_enter(lock);
    LockWaiter* head = lock.head;
    if (head != nullptr && (head->awake || monotonic_us() - head->since_us >= kHandOverAfterUs)) {
        // The lock stays held and changes owner: no thread can take it in between.
        unlink(lock, *head);
        if (!head->awake) wakes.add(head->word);
        head->word.store(kHandedOver, std::memory_order_release);
        wake_new_head(lock, wakes);
    } else {
        lock.state.store(kLockFree, std::memory_order_release);
        if (head != nullptr) wake(*head, wakes);
    }
    guard_leave(lock);
    wakes.send();
}

void lock_wake_queue(CardLock& lock) {
    Wakes wakes;
    guard_enter(lock);
    if (lock.head != nullptr) wake(*lock.head, wakes);
    guard_leave(lock);
    wakes.send();
}

namespace {

// Under the guard.
void wake_every_waiter(CardLock& lock) {
    for (LockWaiter* waiter = lock.head; waiter != nullptr; waiter = waiter->next) {
        Wakes wakes;
        wake(*waiter, wakes);
        wakes.send();
    }
}

}  // namespace

void lock_alert(CardLock& lock) {
    guard_enter(lock);
    wake_every_waiter(lock);
    guard_leave(lock);
}

void lock_alert_from_signal(CardLock& lock) {
    // A handler that interrupted a change of the queue must not wait for it.
    if (!guard_try_enter(lock)) return;
    wake_every_waiter(lock);
    guard_leave(lock);
}

}  // namespace zarvik::platform
