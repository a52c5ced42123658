// The system headers of the tests, in one place: windows.h on Windows, without its rarely used
// parts and without the min and max macros that break std::min and std::max; on POSIX the
// headers for polls, processes, mappings, signals, clocks and loading a library at run time.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif
