// POSIX representation of the platform's kernel objects.
#pragma once

#include <pthread.h>

namespace zarvik::platform {

// The handle also carries the thread's entry point, so that starting a thread allocates
// nothing; it must stay in place until the thread has been joined.
struct ThreadHandle {
    pthread_t thread;
    void (*main)(void* argument);
    void* argument;
};

// An eventfd, or none while `open` is false.
struct ReleaseEvent {
    int descriptor;
    bool open;
};

}  // namespace zarvik::platform
