// Test support: waits for what another thread does, within a watchdog. A thread that must end
// and never does fails the test and ends the program, instead of hanging the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace waiting {

inline constexpr auto kWatchdog = std::chrono::seconds(30);

// Waits until the condition holds; false when the watchdog ran out. It yields rather than
// sleeps, so that a sleep probe armed on the thread (support/sleep_probe.h) counts none of it.
template <typename Condition>
bool eventually(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + kWatchdog;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

// Joins a thread once it has set `done`.
inline void join_within_watchdog(std::thread& thread, const std::atomic<bool>& done,
                                 const char* what) {
    if (!eventually([&] { return done.load(); })) {
        std::fprintf(stderr, "%s did not return within the watchdog\n", what);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    thread.join();
}

// Runs `body` on a thread of its own and joins it.
template <typename Body>
void run_within_watchdog(const char* what, Body body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([body, done] {
        body();
        done->store(true);
    });
    join_within_watchdog(worker, *done, what);
}

}  // namespace waiting
