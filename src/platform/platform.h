// The only interface between the card library and the system it runs on: the slot I/O
// library and the kernel services. One implementation per system lives beside this header
// (posix/ and win32/); nothing above this layer includes a system header.
#pragma once

#include <atomic>
#include <cstdint>

#include "zarvik_slot_io.h"

#if defined(_WIN32)
#include "platform/win32/types.h"
#else
#include "platform/posix/types.h"
#endif

namespace zarvik::platform {

// ---- Slot I/O --------------------------------------------------------------------------
// Each call is exactly one access to the card, made in program order; nothing is cached,
// merged or reordered, because the transport polls by reading the same register again.

// Base address of the slot's register window. No check is made on the value.
inline uint32_t slot_base(uint8_t slot) {
    return GetSlotAddr(slot);
}
// Reads the register at base + offset and returns its low 8 bits.
inline uint8_t io_read(uint32_t base, uint32_t offset) {
    return static_cast<uint8_t>(IoReadByte(base + offset) & 0xFFu);
}
// Writes the register at base + offset; the value is in the register on return.
inline void io_write(uint32_t base, uint32_t offset, uint8_t value) {
    IoWriteByte(base + offset, value);
}

// Handle of the event that the slot's interrupt signals, or nullptr when the slot library
// refuses the slot.
inline void* interrupt_register(uint8_t slot) {
    return Slot_Register_Interrupt(slot);
}
// Acknowledges the interrupt in service, so that the next one signals the event again.
inline void interrupt_done(uint8_t slot) {
    Slot_Interrupt_Done(slot);
}
// Ends the slot's interrupt registration; the slot library's result.
inline int32_t interrupt_close(uint8_t slot) {
    return Slot_Interrupt_Close(slot);
}

// ---- Card lock -------------------------------------------------------------------------
// One per card, held for the whole of a call. Nothing in the library enters a card's lock
// while it holds one, so the lock is not re-entrant, and taking it costs one atomic
// compare-exchange when it is free, without a call into the system.
//
// A call holds the lock for a few hundred nanoseconds on a fast bus and a few tens of
// microseconds on the controller's, while waking a thread that sleeps in the kernel takes
// about as long as such a call. So one thread of those that find the lock held spins for
// about two calls of the slow bus and takes the lock as soon as it is left: the card does not
// idle while the next owner wakes up. The others, and the spinner once its spin is over, wait
// in a queue in the order they came; the queue's head spins for a while each time it wakes.
// A thread leaving the lock hands it straight to the head of the queue when the head is awake
// or has waited longer than a few calls, so that threads taking the lock back to back cannot
// keep the others out. Leaving calls into the system only to wake a thread of the queue.
struct LockWaiter;

struct CardLock {
    std::atomic<uint32_t> state;    // a LockState; zero-filled storage is a free lock
    std::atomic<bool> spinning;     // a thread spins for the lock outside the queue
    std::atomic<uint32_t> queued;   // threads in the queue
    std::atomic<bool> queue_guard;  // held for the few instructions that read or change the queue
    LockWaiter* head;               // the queue, oldest first; under queue_guard
    LockWaiter* tail;
};

enum LockState : uint32_t {
    kLockFree = 0,
    kLockHeld = 1,
};

// ---- Waits on a word ------------------------------------------------------------------
// The system's wait on a 32-bit word (a futex on POSIX, WaitOnAddress on Windows), on which
// the card lock sleeps and the interrupt wait blocks.

// Blocks the calling thread while `word` holds `value`, until a wake for the word, a spurious
// wake-up, or about the given number of microseconds (kWaitForever: no limit); returns at once
// when the word holds another value.
constexpr uint64_t kWaitForever = UINT64_MAX;
void word_wait(std::atomic<uint32_t>& word, uint32_t value, uint64_t microseconds);
// Wakes one thread, or every thread, that waits on the word. Also for a word whose storage may
// have ended meanwhile: the system only looks its address up among its sleepers.
void word_wake_one(std::atomic<uint32_t>& word);
void word_wake_all(std::atomic<uint32_t>& word);

// How much longer a thread may wait for a lock, asked again at every wake-up: microseconds,
// kWaitForever for no limit, 0 to give up now.
struct LockPatience {
    uint64_t (*remaining_us)(const void* context);
    const void* context;
};

// The way in when the lock was found held: the spin, then the queue. True with the lock,
// false when the patience ran out first (a thread handed the lock at that moment keeps it).
bool lock_enter_patient(CardLock& lock, const LockPatience& patience);
void lock_enter_contended(CardLock& lock);
// Wakes every thread that waits for the lock, so that each asks its patience again at once.
// Not from a signal handler: it may wait for a change of the queue to end.
void lock_alert(CardLock& lock);
// The same, async-signal-safe: from a handler that interrupted a change of the queue it wakes
// none, and the queue's sleepers notice within kLockAlertSliceUs on their own.
void lock_alert_from_signal(CardLock& lock);
// The longest sleep in the queue between two looks at the patience.
constexpr uint64_t kLockAlertSliceUs = 2000;
// The way out when threads are queued: hands the lock to the queue's head when it is due,
// else leaves it free and wakes the head.
void lock_leave_queued(CardLock& lock);
// Wakes the queue's head after the lock was left free, for a thread that queued meanwhile.
void lock_wake_queue(CardLock& lock);

inline void lock_init(CardLock& lock) {
    lock.state.store(kLockFree, std::memory_order_relaxed);
    lock.spinning.store(false, std::memory_order_relaxed);
    lock.queued.store(0, std::memory_order_relaxed);
    lock.queue_guard.store(false, std::memory_order_relaxed);
    lock.head = nullptr;
    lock.tail = nullptr;
}
// Enters the lock only when no other thread holds it; true then.
inline bool lock_try_enter(CardLock& lock) {
    uint32_t expected = kLockFree;
    return lock.state.compare_exchange_strong(expected, kLockHeld, std::memory_order_acquire,
                                              std::memory_order_relaxed);
}
inline void lock_enter(CardLock& lock) {
    if (!lock_try_enter(lock)) lock_enter_contended(lock);
}
// Enters the lock if that takes no more than about the given number of microseconds (0: only
// if it is free now); true when entered.
bool lock_enter_for(CardLock& lock, uint32_t microseconds);
inline void lock_leave(CardLock& lock) {
    // A thread that queues counts itself before it looks at the lock again, and the lock is
    // left before the count is read again: one of the two sees the other.
    if (lock.queued.load(std::memory_order_seq_cst) != 0) {
        lock_leave_queued(lock);
        return;
    }
    lock.state.store(kLockFree, std::memory_order_seq_cst);
    if (lock.queued.load(std::memory_order_seq_cst) != 0) lock_wake_queue(lock);
}
// The lock holds no system object; nothing is released.
inline void lock_delete(CardLock&) {}

// ---- Time ------------------------------------------------------------------------------
// Blocks the calling thread for at least the given number of milliseconds.
void sleep_ms(uint32_t milliseconds);
// Blocks the calling thread until the next scheduler tick: the next 1 ms boundary of
// CLOCK_MONOTONIC on POSIX and of the performance counter on Windows, which stands for the
// controller's 1 ms tick.
void sleep_till_tick();
// Milliseconds of a monotonic clock, for measuring waits.
uint64_t monotonic_ms();
// Microseconds of the same clock, for the short spins of a poll.
uint64_t monotonic_us();

// ---- Threads ---------------------------------------------------------------------------
using ThreadMain = void (*)(void* argument);
// Starts a thread with the default stack that runs main(argument), under a name (at most
// 15 characters) that debuggers and the system's thread lists show. Returns false when the
// system could not start it. The handle stays in place until thread_join.
bool thread_start(ThreadHandle& handle, ThreadMain main, void* argument, const char* name);
// Waits until the thread has ended, or on Windows until it runs no more of the library's
// code and is ending (it cannot end while an unload holds the loader lock), and releases it.
// At the end of a Windows process, when the system has ended every other thread before it
// unloads the library, it only releases the handle.
void thread_join(ThreadHandle& handle);
// As thread_join, but waits no longer than about the given number of milliseconds: a thread
// that has not ended by then is left to run on its own, and false is returned. For the end of
// the process, which must not wait for ever on a thread that runs an application's code.
bool thread_join_for(ThreadHandle& handle, uint32_t milliseconds);

// ---- Interrupt events ------------------------------------------------------------------
// The one seam between a slot interrupt handle and the kernel, together with a release
// event that the library owns, so that a thread blocked on a slot's event can always be
// told to end, whatever the slot library does when a registration is closed.
//
// On POSIX the handle is the address of an int that holds an eventfd descriptor (or any
// descriptor that reads 8 bytes when signalled); on Windows it is the HANDLE of an
// auto-reset event. The slot library keeps it open for as long as a thread may wait on
// it. The library assumes nothing else of a handle.

// Opens the release event, unset, unless it is open already. Returns false when the
// system could not give one. A zero-filled ReleaseEvent is closed.
bool release_open(ReleaseEvent& release);
// Sets the release event; it stays set until release_reset. Nothing when closed.
void release_set(ReleaseEvent& release);
void release_reset(ReleaseEvent& release);
void release_close(ReleaseEvent& release);

enum class EventWake : uint8_t {
    Interrupt,  // the handle's event was signalled; it is re-armed (an auto-reset event:
                // several signals before the wait count as one)
    Released,   // the release event is set; a signal pending on the handle is taken too,
                // so that the next waiter on the handle does not see it
};
// Blocks until the event behind the handle is signalled or the release event (which must
// be open) is set. The release event wins when both are.
EventWake event_wait(void* handle, ReleaseEvent& release);

// Enters the lock as lock_enter does, unless the release event (which must be open) is set
// while the lock is held by another thread: then false, without the lock. A thread that must
// end when released, while a call stuck on a card holds that card's lock, waits this way; it
// notices the release within a few milliseconds.
bool lock_enter_unless_released(CardLock& lock, ReleaseEvent& release);

}  // namespace zarvik::platform
