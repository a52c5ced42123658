# The set-up test of the Windows build's tests: boots the Wine prefix (WINEPREFIX, or Wine's
# default) and leaves its server running, so that the tests' programs, eight at a time, find
# a prefix and a server that are there already.
#   cmake -DWINE=<wine64> -DWINESERVER=<wineserver> -P start_wine_server.cmake
if(NOT WINE)
    message(FATAL_ERROR "WINE names no program")
endif()

if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
    set(prefix "$ENV{WINEPREFIX}")
else()
    set(prefix "$ENV{HOME}/.wine")
endif()
# The server starts in the prefix, so a fresh one is made here; wineboot fills it.
file(MAKE_DIRECTORY "${prefix}")
# Without a display nobody can answer the offer to install Wine's .NET and HTML engines,
# which the tests do not use.
if(NOT DEFINED ENV{WINEDLLOVERRIDES})
    set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
endif()

# A server of its own that outlives the test: it stays up until it has had no client for a
# minute. Where a server runs already, this one ends at once and that one serves.
# The server, and the Windows services that the boot starts, detach and keep the descriptors
# they were given: their output goes to files, since on a pipe this script would wait until
# they end.
set(log "${CMAKE_CURRENT_BINARY_DIR}/wine_server")
if(WINESERVER)
    execute_process(COMMAND ${WINESERVER} -p60 RESULT_VARIABLE started
                    OUTPUT_FILE "${log}.out" ERROR_FILE "${log}.err")
    file(READ "${log}.err" said)
    if(started EQUAL 0)
        message(STATUS "Started the wine server of ${prefix}")
    else()
        message(STATUS "The wine server of ${prefix} runs already: ${said}")
    endif()
endif()

# Creates the prefix, or brings it up to date, and returns once it is done.
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE booted
                OUTPUT_FILE "${log}-boot.out" ERROR_FILE "${log}-boot.err")
if(NOT booted EQUAL 0)
    file(READ "${log}-boot.err" said)
    message(FATAL_ERROR "wineboot --init failed (${booted}): ${said}")
endif()
message(STATUS "The Wine prefix ${prefix} is ready")
