// Test support: how many interrupt threads of the library the process has, as the kernel
// lists them (the library names them "zarvik-irq").
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace threads {

inline int interrupt_threads() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "zarvik-irq") ++count;
    }
    return count;
}

// A joined thread may stay listed for a moment after the join returns, while the kernel
// finishes its exit, and a released one ends in its own time: waits (up to a generous
// bound) until the count is `expected`, and returns the count then.
inline int interrupt_threads_settled_at(int expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = interrupt_threads();
    while (count != expected && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = interrupt_threads();
    }
    return count;
}

}  // namespace threads
