// What vslot's shared library exports; on Windows, what a program imports from its DLL.
#pragma once

#if defined(_WIN32) && defined(VSLOT_BUILDING)
#define VSLOT_API __declspec(dllexport)
#elif defined(_WIN32)
#define VSLOT_API __declspec(dllimport)
#else
#define VSLOT_API __attribute__((visibility("default")))
#endif
