# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (packages mingw-w64 and,
# to run the tests, wine64):
#   cmake --workflow --preset windows
# The posix thread model of the compilers gives std::thread and std::mutex, which vslot and
# the tests use; the library itself calls Win32 only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARVIK_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVIK_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVIK_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVIK_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARVIK_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when it is installed.
find_program(ZARVIK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZARVIK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZARVIK_WINE})
endif()
