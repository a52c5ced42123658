cmake_minimum_required(VERSION 3.25)
# Runs the demo as its target does, in the build directory, and checks that each file it says
# it wrote is found under the name it prints from where the user stands. Usage:
#   cmake -DRUN=<zarvik-run> -DSCRIPT=<demo.zr> -DOUTPUTS=<its options, | between them>
#         -DBUILD=<build dir, where it runs> -DUSER_IN=<where the user stands> -P ...
string(REPLACE "|" ";" outputs "${OUTPUTS}")
execute_process(COMMAND "${RUN}" "${SCRIPT}" ${outputs} WORKING_DIRECTORY "${BUILD}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the demo did not run: ${status}")
endif()
string(REGEX MATCHALL "\n(trace|drawing|profile): [^\n]* written to [^\n]*" written "\n${out}")
set(printed)
foreach(line IN LISTS written)
    string(REGEX REPLACE ".* written to " "" path "${line}")
    list(APPEND printed "${path}")
endforeach()
set(expected "${BUILD}/demo-trace.txt;${BUILD}/demo.svg;${BUILD}/demo-profile.svg")
if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "the demo printed the files [${printed}], not [${expected}]")
endif()
foreach(path IN LISTS printed)
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${USER_IN}" OUTPUT_VARIABLE found)
    if(NOT EXISTS "${found}")
        message(FATAL_ERROR "the demo printed ${path}, which is not found from ${USER_IN}")
    endif()
endforeach()
