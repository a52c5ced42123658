// Test support: counts the library's sleeps and notes when each returned. A test executable
// that includes this header is linked with --wrap for the call that every sleep of the
// library's platform layer makes once (clock_nanosleep on POSIX; on Windows SetWaitableTimer,
// and WaitForSingleObject, which waits for the timer), so every sleep comes through here. Only the
// thread that arms a probe is counted, and the probe may act at a chosen sleep (before it happens),
// which tells exactly how many polling passes a wait made and what it tested after each.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "support/system.h"

namespace sleeps {

struct Probe {
    int count = 0;
    // Called with the number of the sleep (from 1) before it is slept.
    std::function<void(int)> before_sleep;
    // When each sleep returned, in order, on the steady clock.
    std::vector<std::chrono::steady_clock::time_point> returns;
};

inline thread_local Probe* armed = nullptr;

// Counts this thread's sleeps into the probe for the scope.
class Arm {
  public:
    explicit Arm(Probe& probe) { armed = &probe; }
    ~Arm() { armed = nullptr; }
    Arm(const Arm&) = delete;
    Arm& operator=(const Arm&) = delete;
};

inline void count_sleep() {
    if (Probe* probe = armed) {
        ++probe->count;
        if (probe->before_sleep) probe->before_sleep(probe->count);
    }
}

inline void note_return() {
    if (Probe* probe = armed) probe->returns.push_back(std::chrono::steady_clock::now());
}

#if defined(_WIN32)
// The timer of this thread's sleep that is under way, so that the wait for it is told from
// other waits.
inline thread_local HANDLE sleeping_on = nullptr;
#endif

}  // namespace sleeps

#if defined(_WIN32)

// The library calls SetWaitableTimer through its import pointer, so the wrap replaces that
// pointer.
using SetWaitableTimerCall = BOOL(WINAPI*)(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE,
                                           LPVOID, BOOL);

extern "C" SetWaitableTimerCall __real___imp_SetWaitableTimer;

inline BOOL WINAPI counting_set_waitable_timer(HANDLE timer, const LARGE_INTEGER* due, LONG period,
                                               PTIMERAPCROUTINE routine, LPVOID argument,
                                               BOOL resume) {
    // The timer is set here and waited for afterwards: the wait notes the return.
    sleeps::count_sleep();
    if (sleeps::armed != nullptr) sleeps::sleeping_on = timer;
    return __real___imp_SetWaitableTimer(timer, due, period, routine, argument, resume);
}

using WaitForSingleObjectCall = DWORD(WINAPI*)(HANDLE, DWORD);

extern "C" WaitForSingleObjectCall __real___imp_WaitForSingleObject;

inline DWORD WINAPI noting_wait_for_single_object(HANDLE handle, DWORD milliseconds) {
    const DWORD result = __real___imp_WaitForSingleObject(handle, milliseconds);
    if (handle != nullptr && handle == sleeps::sleeping_on) {
        sleeps::sleeping_on = nullptr;
        sleeps::note_return();
    }
    return result;
}

extern "C" {
SetWaitableTimerCall __wrap___imp_SetWaitableTimer = &counting_set_waitable_timer;
WaitForSingleObjectCall __wrap___imp_WaitForSingleObject = &noting_wait_for_single_object;
}

#else

extern "C" int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remain);

extern "C" int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remain) {
    sleeps::count_sleep();
    const int result = __real_clock_nanosleep(clock, flags, request, remain);
    sleeps::note_return();
    return result;
}

#endif
