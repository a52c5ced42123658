// Test support: counts the library's sleeps. A test executable that includes this header
// is linked with --wrap=clock_nanosleep, so every sleep of the library's platform layer
// comes through here. Only the thread that arms a probe is counted, and the probe may act
// at a chosen sleep (before it happens), which tells exactly how many polling passes a
// wait made and what it tested after each.
#pragma once

#include <time.h>

#include <functional>

namespace sleeps {

struct Probe {
    int count = 0;
    // Called with the number of the sleep (from 1) before it is slept.
    std::function<void(int)> before_sleep;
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

}  // namespace sleeps

extern "C" int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remain);

extern "C" int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* request,
                                      timespec* remain) {
    if (sleeps::Probe* probe = sleeps::armed) {
        ++probe->count;
        if (probe->before_sleep) probe->before_sleep(probe->count);
    }
    return __real_clock_nanosleep(clock, flags, request, remain);
}
