// What vslot's shared library exports.
#pragma once

#if defined(_WIN32)
#define VSLOT_API __declspec(dllexport)
#else
#define VSLOT_API __attribute__((visibility("default")))
#endif
