// POSIX kernel services of the card library.
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

namespace zarvik::platform {

void lock_init(CardLock& lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock.mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void lock_enter(CardLock& lock) {
    pthread_mutex_lock(&lock.mutex);
}

void lock_leave(CardLock& lock) {
    pthread_mutex_unlock(&lock.mutex);
}

void lock_delete(CardLock& lock) {
    pthread_mutex_destroy(&lock.mutex);
}

namespace {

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

namespace {

void* run_thread(void* handle) {
    auto* h = static_cast<ThreadHandle*>(handle);
    h->main(h->argument);
    return nullptr;
}

}  // namespace

bool thread_start(ThreadHandle& handle, ThreadMain main, void* argument) {
    handle.main = main;
    handle.argument = argument;
    return pthread_create(&handle.thread, nullptr, &run_thread, &handle) == 0;
}

void thread_join(ThreadHandle& handle) {
    pthread_join(handle.thread, nullptr);
}

void event_wait(void* handle) {
    const int descriptor = *static_cast<const int*>(handle);
    uint64_t count = 0;
    while (read(descriptor, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace zarvik::platform
