cmake_minimum_required(VERSION 3.25)
# Runs a command that draws a path and its profile and compares the pictures with the ones the
# README shows, so that these follow what the tools draw. Usage:
#   cmake -DNAME=<demo|part> "-DDRAW=<program>|<argument>|..." -DIMAGES=<docs/images>
#         -DOUT=<dir> -P check_pictures.cmake
# The command gets --svg and --profile with the pictures' paths after its arguments.
string(REPLACE "|" ";" draw "${DRAW}")
execute_process(COMMAND ${draw} --svg "${OUT}/${NAME}-check-path.svg"
                        --profile "${OUT}/${NAME}-check-profile.svg"
                INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the drawing of ${NAME} did not run: ${status}")
endif()
foreach(picture path profile)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                            "${OUT}/${NAME}-check-${picture}.svg" "${IMAGES}/${NAME}-${picture}.svg"
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "docs/images/${NAME}-${picture}.svg is not what the tools draw now: "
                            "cmake --build --preset default --target docs")
    endif()
endforeach()
