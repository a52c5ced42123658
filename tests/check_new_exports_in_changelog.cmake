cmake_minimum_required(VERSION 3.25)
# Every export that the last release did not have is named in the changelog's Unreleased
# section, so that a new call cannot reach users unannounced.
# Usage: cmake -DMANIFEST=<zarvik_exports.inc> -DRELEASED=<exports-X.Y.Z.txt>
#              -DCHANGELOG=<CHANGELOG.md> -P check_new_exports_in_changelog.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZarvikExports.cmake)
zarvik_exported_names("${MANIFEST}" declared data_names)
list(FILTER declared INCLUDE REGEX "^zarvikx?_")

file(STRINGS "${RELEASED}" released REGEX "^zarvik")
file(READ "${CHANGELOG}" changelog)
string(FIND "${changelog}" "\n## Unreleased" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${CHANGELOG} has no Unreleased section")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${changelog}" ${start} -1 unreleased)
string(FIND "${unreleased}" "\n## " release_start)
string(SUBSTRING "${unreleased}" 0 ${release_start} unreleased)

set(unannounced "")
foreach(name IN LISTS declared)
    if(NOT name IN_LIST released AND NOT unreleased MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
        list(APPEND unannounced ${name})
    endif()
endforeach()
if(unannounced)
    list(JOIN unannounced ", " text)
    message(FATAL_ERROR "new since the last release and not in CHANGELOG.md's Unreleased "
                        "section: ${text}")
endif()
