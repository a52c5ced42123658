// Test support: how many interrupt threads of the library the process has, as the system
// lists them (the library names them "zarvik-irq").
#pragma once

#include "support/system.h"

#if defined(_WIN32)
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <filesystem>
#include <fstream>
#endif

#include <chrono>
#include <string>
#include <thread>

namespace threads {

inline constexpr const char* kInterruptThreadName = "zarvik-irq";

#if defined(_WIN32)

// Declared by newer SDKs only; kernel32 exports it from Windows 10 1607 on.
extern "C" __declspec(dllimport) HRESULT WINAPI
    GetThreadDescription(HANDLE thread, PWSTR* description);

inline bool named_interrupt_thread(DWORD id) {
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (thread == nullptr) return false;
    PWSTR description = nullptr;
    bool named = false;
    if (SUCCEEDED(GetThreadDescription(thread, &description))) {
        const std::string name(kInterruptThreadName);
        named = std::wstring(description) == std::wstring(name.begin(), name.end());
        LocalFree(description);
    }
    CloseHandle(thread);
    return named;
}

inline int interrupt_threads() {
    int count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
            named_interrupt_thread(entry.th32ThreadID))
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

#else

inline int interrupt_threads() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kInterruptThreadName) ++count;
    }
    return count;
}

#endif

// A joined thread may stay listed for a moment after the join returns, while the system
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
