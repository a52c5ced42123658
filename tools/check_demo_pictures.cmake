cmake_minimum_required(VERSION 3.25)
# Runs the demo and compares its pictures with the ones the README shows, so that these follow
# what the tools draw. Usage:
#   cmake -DRUN=<zarvik-run> -DSCRIPT=<demo.zr> -DIMAGES=<docs/images> -DOUT=<dir> -P ...
execute_process(COMMAND "${RUN}" "${SCRIPT}" --trace "${OUT}/demo-check-trace.txt"
                        --svg "${OUT}/demo-check-path.svg"
                        --profile "${OUT}/demo-check-profile.svg"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the demo did not run: ${status}")
endif()
foreach(picture path profile)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/demo-check-${picture}.svg"
                            "${IMAGES}/demo-${picture}.svg"
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "docs/images/demo-${picture}.svg is not what the demo draws now: "
                            "cmake --build --preset default --target docs")
    endif()
endforeach()
