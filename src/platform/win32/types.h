// Win32 representation of the platform's kernel objects. The header stays free of
// <windows.h>, whose macros would reach every source of the library: kernel handles are
// plain pointers, as HANDLE is.
#pragma once

namespace zarvik::platform {

// The handle also carries the thread's entry point, so that starting a thread allocates
// nothing; it must stay in place until the thread has been joined. `left` is set by the
// thread once it has returned from its entry point, just before it exits.
struct ThreadHandle {
    void* thread;
    void* left;
    void (*main)(void* argument);
    void* argument;
};

// A manual-reset event, or none while `event` is null.
struct ReleaseEvent {
    void* event;
};

}  // namespace zarvik::platform
