// Win32 kernel services of the card library.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/platform.h"

// Declared by newer SDKs only; kernel32 exports it from Windows 10 1607 on.
extern "C" __declspec(dllimport) HRESULT WINAPI
    SetThreadDescription(HANDLE thread, PCWSTR description);
// The module (DLL or program) that holds the library's code.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zarvik::platform {

// WaitOnAddress, the kernel's counterpart of a futex: the card lock is the same on both
// systems.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "a word waited on must be a plain 32-bit word for WaitOnAddress");

void word_wait(std::atomic<uint32_t>& word, uint32_t value, uint64_t microseconds) {
    // Whole milliseconds, rounded up, so that the wait is not cut short.
    const uint64_t milliseconds = (microseconds + 999) / 1000;
    DWORD timeout = INFINITE;
    if (microseconds != kWaitForever)
        timeout = milliseconds < INFINITE ? static_cast<DWORD>(milliseconds) : INFINITE - 1;
    WaitOnAddress(&word, &value, sizeof value, timeout);
}

void word_wake_one(std::atomic<uint32_t>& word) {
    WakeByAddressSingle(&word);
}

void word_wake_all(std::atomic<uint32_t>& word) {
    WakeByAddressAll(&word);
}

// ---- Time ------------------------------------------------------------------------------
//
// Sleep() wakes at the system's timer interrupt, 15.6 ms apart unless some program has
// asked for more, so both sleeps use a high-resolution waitable timer, which wakes within
// about half a millisecond without changing the timer for the whole system. The timer is
// made for each wait: the library then keeps nothing in the threads it runs on, which are
// mostly the application's and end without telling it.

namespace {

constexpr int64_t kTicksPerMicro = 10;  // a waitable timer counts 100 ns ticks
constexpr int64_t kTicksPerMilli = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
// Windows 10 1803 and later; older systems refuse the flag.
constexpr DWORD kHighResolutionTimer = 0x00000002;

int64_t counter_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The performance counter in 100 ns ticks, computed without overflow for any uptime.
int64_t monotonic_ticks() {
    static const int64_t frequency = counter_frequency();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const int64_t seconds = counter.QuadPart / frequency;
    const int64_t rest = counter.QuadPart % frequency;
    return seconds * kTicksPerSecond + rest * kTicksPerSecond / frequency;
}

HANDLE open_timer() {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    return timer;
}

// Blocks for at least `ticks`; without a timer, Sleep rounds up to whole milliseconds.
void sleep_ticks(int64_t ticks) {
    HANDLE timer = open_timer();
    LARGE_INTEGER due;
    due.QuadPart = -ticks;  // negative: relative to now
    if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    } else {
        Sleep(static_cast<DWORD>((ticks + kTicksPerMilli - 1) / kTicksPerMilli));
    }
    if (timer != nullptr) CloseHandle(timer);
}

}  // namespace

void sleep_ms(uint32_t milliseconds) {
    sleep_ticks(static_cast<int64_t>(milliseconds) * kTicksPerMilli);
}

// The next whole millisecond of the performance counter stands for the controller's 1 ms
// tick, as CLOCK_MONOTONIC's does on POSIX.
void sleep_till_tick() {
    sleep_ticks(kTicksPerMilli - monotonic_ticks() % kTicksPerMilli);
}

uint64_t monotonic_ms() {
    return static_cast<uint64_t>(monotonic_ticks() / kTicksPerMilli);
}

uint64_t monotonic_us() {
    return static_cast<uint64_t>(monotonic_ticks() / kTicksPerMicro);
}

// ---- Threads ---------------------------------------------------------------------------
//
// A join may run while the library is being unloaded, inside the loader lock: a thread
// cannot end then, because ending needs that lock. So a join waits for the thread to
// leave the library's code rather than for it to end: the thread sets `left` and goes
// straight into ExitThread, which never returns; once its instruction pointer lies outside
// this module it can touch nothing of the library any more.

namespace {

DWORD WINAPI run_thread(void* handle) {
    auto* h = static_cast<ThreadHandle*>(handle);
    HANDLE left = h->left;
    h->main(h->argument);
    SetEvent(left);
    ExitThread(0);
}

bool inside_module(uintptr_t address) {
    const auto base = reinterpret_cast<uintptr_t>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + __ImageBase.e_lfanew);
    return address >= base && address - base < headers->OptionalHeader.SizeOfImage;
}

uintptr_t instruction_pointer(const CONTEXT& context) {
#if defined(__x86_64__) || defined(_M_X64)
    return context.Rip;
#elif defined(__aarch64__) || defined(_M_ARM64)
    return context.Pc;
#else
#error "the thread join knows the instruction pointer of x86-64 and ARM64 only"
#endif
}

// Whether the thread has ended or runs outside this module.
bool outside_module(HANDLE thread) {
    if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return true;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return true;  // it has ended
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    const bool outside =
        GetThreadContext(thread, &context) && !inside_module(instruction_pointer(context));
    ResumeThread(thread);
    return outside;
}

// Whether the process is ending: ExitProcess, also at the return from main, ends every other
// thread before it unloads the libraries, so no thread can leave the library any more. The
// loader answers; ntdll is in every process.
bool process_ending() {
    using Query = BOOLEAN(NTAPI*)();
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query();
}

// A thread name has at most 15 characters.
constexpr size_t kThreadNameSize = 16;

void copy_name(const char* name, wchar_t (&wide)[kThreadNameSize]) {
    size_t i = 0;
    for (; i + 1 < kThreadNameSize && name[i] != '\0'; ++i)
        wide[i] = static_cast<unsigned char>(name[i]);
    wide[i] = L'\0';
}

}  // namespace

bool thread_start(ThreadHandle& handle, ThreadMain main, void* argument, const char* name) {
    handle.main = main;
    handle.argument = argument;
    handle.left = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (handle.left == nullptr) return false;
    handle.thread = CreateThread(nullptr, 0, &run_thread, &handle, CREATE_SUSPENDED, nullptr);
    if (handle.thread == nullptr) {
        CloseHandle(handle.left);
        return false;
    }
    wchar_t wide[kThreadNameSize];
    copy_name(name, wide);
    SetThreadDescription(handle.thread, wide);
    ResumeThread(handle.thread);
    return true;
}

void thread_join(ThreadHandle& handle) {
    if (!process_ending()) {
        WaitForSingleObject(handle.left, INFINITE);
        while (!outside_module(handle.thread)) SwitchToThread();
    }
    CloseHandle(handle.thread);
    CloseHandle(handle.left);
}

bool thread_join_for(ThreadHandle& handle, uint32_t milliseconds) {
    bool ended = true;
    if (!process_ending()) {
        ended = WaitForSingleObject(handle.left, milliseconds) == WAIT_OBJECT_0;
        while (ended && !outside_module(handle.thread)) SwitchToThread();
    }
    CloseHandle(handle.thread);
    CloseHandle(handle.left);
    return ended;
}

// ---- Interrupt events ------------------------------------------------------------------

bool release_open(ReleaseEvent& release) {
    if (release.event == nullptr) release.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return release.event != nullptr;
}

void release_set(ReleaseEvent& release) {
    if (release.event != nullptr) SetEvent(release.event);
}

void release_reset(ReleaseEvent& release) {
    if (release.event != nullptr) ResetEvent(release.event);
}

void release_close(ReleaseEvent& release) {
    if (release.event == nullptr) return;
    CloseHandle(release.event);
    release.event = nullptr;
}

EventWake event_wait(void* handle, ReleaseEvent& release) {
    // The release event comes first: the wait reports the lowest signalled object.
    HANDLE objects[2] = {release.event, handle};
    const DWORD woken = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return EventWake::Interrupt;
    if (woken != WAIT_OBJECT_0) {
        // A handle that cannot be waited on brings no interrupt: only the release ends it.
        WaitForSingleObject(release.event, INFINITE);
    }
    WaitForSingleObject(handle, 0);
    return EventWake::Released;
}

namespace {

// How often a thread waiting for a lock looks at its release event.
constexpr uint32_t kReleaseCheckUs = 5000;
constexpr DWORD kReleaseSet = WAIT_OBJECT_0;

}  // namespace

bool lock_enter_unless_released(CardLock& lock, ReleaseEvent& release) {
    if (lock_try_enter(lock)) return true;
    // One wait in the lock's queue, which keeps its place, looking at the release now and then.
    const LockPatience until_released{
        [](const void* context) -> uint64_t {
            const auto* event = static_cast<const ReleaseEvent*>(context);
            return WaitForSingleObject(event->event, 0) == kReleaseSet ? 0 : kReleaseCheckUs;
        },
        &release};
    return lock_enter_patient(lock, until_released);
}

}  // namespace zarvik::platform
