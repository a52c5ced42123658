// POSIX kernel services of the card library.
#include <errno.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

namespace zarvik::platform {

// A futex: the kernel keeps the waiters, and compares the word with the value under its own
// lock, so that a wake between the caller's last look and the wait is not lost.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a word waited on must be a plain 32-bit word for the futex");

void word_wait(std::atomic<uint32_t>& word, uint32_t value, uint64_t microseconds) {
    if (microseconds == kWaitForever) {
        syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
        return;
    }
    // The futex's time-out is relative, on the monotonic clock.
    const timespec timeout{static_cast<time_t>(microseconds / 1000000),
                           static_cast<long>(microseconds % 1000000) * 1000L};
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, value, &timeout, nullptr, 0);
}

void word_wake_one(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void word_wake_all(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

namespace {

constexpr long kNanosPerMicro = 1000L;
constexpr long kNanosPerMilli = 1000000L;
constexpr long kNanosPerSecond = 1000000000L;

void sleep_until(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

void sleep_ms(uint32_t milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * kNanosPerMilli;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    sleep_until(deadline);
}

void sleep_till_tick() {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec = (deadline.tv_nsec / kNanosPerMilli + 1) * kNanosPerMilli;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    }
    sleep_until(deadline);
}

uint64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec / kNanosPerMilli);
}

uint64_t monotonic_us() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec / kNanosPerMicro);
}

namespace {

void* run_thread(void* handle) {
    auto* h = static_cast<ThreadHandle*>(handle);
    h->main(h->argument);
    return nullptr;
}

}  // namespace

bool thread_start(ThreadHandle& handle, ThreadMain main, void* argument, const char* name) {
    handle.main = main;
    handle.argument = argument;
    if (pthread_create(&handle.thread, nullptr, &run_thread, &handle) != 0) return false;
    pthread_setname_np(handle.thread, name);
    return true;
}

void thread_join(ThreadHandle& handle) {
    pthread_join(handle.thread, nullptr);
}

bool thread_join_for(ThreadHandle& handle, uint32_t milliseconds) {
    // pthread_timedjoin_np counts on the realtime clock.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long nanos = deadline.tv_nsec + static_cast<long>(milliseconds % 1000) * kNanosPerMilli;
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanos / kNanosPerSecond);
    deadline.tv_nsec = nanos % kNanosPerSecond;
    if (pthread_timedjoin_np(handle.thread, nullptr, &deadline) == 0) return true;
    pthread_detach(handle.thread);
    return false;
}

namespace {

void signal_descriptor(int descriptor) {
    const uint64_t one = 1;
    while (write(descriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Takes what the descriptor holds. Blocks only on a blocking descriptor that is not
// signalled.
void drain_descriptor(int descriptor) {
    uint64_t count = 0;
    while (read(descriptor, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&entry, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

}  // namespace

bool release_open(ReleaseEvent& release) {
    if (!release.open) {
        const int descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (descriptor < 0) return false;
        release.descriptor = descriptor;
        release.open = true;
    }
    return true;
}

void release_set(ReleaseEvent& release) {
    if (release.open) signal_descriptor(release.descriptor);
}

void release_reset(ReleaseEvent& release) {
    if (release.open) drain_descriptor(release.descriptor);
}

void release_close(ReleaseEvent& release) {
    if (!release.open) return;
    close(release.descriptor);
    release.open = false;
}

EventWake event_wait(void* handle, ReleaseEvent& release) {
    const int interrupt = *static_cast<const int*>(handle);
    pollfd entries[2] = {{interrupt, POLLIN, 0}, {release.descriptor, POLLIN, 0}};
    while (poll(entries, 2, -1) <= 0) {
    }
    if ((entries[1].revents & POLLIN) != 0) {
        if (readable(interrupt)) drain_descriptor(interrupt);
        return EventWake::Released;
    }
    // Any other wake-up reads the slot's event, as a plain blocking wait would.
    drain_descriptor(interrupt);
    return EventWake::Interrupt;
}

namespace {

// How often a thread waiting for a lock looks at its release event.
constexpr uint32_t kReleaseCheckUs = 5000;

}  // namespace

bool lock_enter_unless_released(CardLock& lock, ReleaseEvent& release) {
    if (lock_try_enter(lock)) return true;
    // One wait in the lock's queue, which keeps its place, looking at the release now and then.
    const LockPatience until_released{[](const void* context) -> uint64_t {
                                          const auto* event =
                                              static_cast<const ReleaseEvent*>(context);
                                          return readable(event->descriptor) ? 0 : kReleaseCheckUs;
                                      },
                                      &release};
    return lock_enter_patient(lock, until_released);
}

}  // namespace zarvik::platform
