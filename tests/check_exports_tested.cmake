cmake_minimum_required(VERSION 3.25)
# Every export of the manifest is called by name in a test of its own: the sweeps that the
# manifest drives (bad input, the census) reach a new export by themselves, but only a test
# written for it pins the bytes the card sees, so a new export without one fails here.
# Usage: cmake -DMANIFEST=<zarvik_exports.inc> -DSOURCE_DIR=<project> -P check_exports_tested.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZarvikExports.cmake)
zarvik_exported_names("${MANIFEST}" declared data_names)
list(REMOVE_ITEM declared ${data_names})

file(GLOB test_sources ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/support/*.h
     ${SOURCE_DIR}/vslot/tests/*.cpp)
set(content "")
foreach(source IN LISTS test_sources)
    file(READ "${source}" text)
    string(APPEND content " ${text} ")
endforeach()
set(untested "")
foreach(name IN LISTS declared)
    if(NOT content MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
        list(APPEND untested ${name})
    endif()
endforeach()
if(untested)
    list(JOIN untested ", " untested_text)
    message(FATAL_ERROR "no test calls ${untested_text}: write its test in tests/ beside its "
                        "family's (the exact packet bytes or the register accesses it makes)")
endif()
list(LENGTH declared count)
message(STATUS "every one of the ${count} exported functions is called by name in a test")
