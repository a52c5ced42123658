cmake_minimum_required(VERSION 3.25)
# Runs zarvik_manifest on a header that it must refuse, and prints "refused: " and its message
# when it failed and wrote nothing.
# Usage: cmake -DGENERATOR=<zarvik_manifest> -DHEADER=<header> -DOUT=<file> -P check_refusal.cmake
file(REMOVE "${OUT}")
execute_process(COMMAND "${GENERATOR}" "${HEADER}" "${OUT}" RESULT_VARIABLE status
                ERROR_VARIABLE message)
if(status EQUAL 0)
    message(FATAL_ERROR "zarvik_manifest wrote a manifest of ${HEADER}")
endif()
if(EXISTS "${OUT}")
    message(FATAL_ERROR "zarvik_manifest failed but left ${OUT}")
endif()
message(STATUS "refused: ${message}")
