cmake_minimum_required(VERSION 3.25)
# Runs the README's dry run of examples/part.ngc and compares its pictures with the ones the
# README shows, so that these follow what the run draws. Usage:
#   cmake -DGCODE=<zarvik-gcode> -DEXAMPLES=<examples> -DIMAGES=<docs/images> -DOUT=<dir> -P ...
execute_process(COMMAND "${GCODE}" run "${EXAMPLES}/part.ngc" --machine "${EXAMPLES}/machine.toml"
                        --svg "${OUT}/part-check-path.svg"
                        --profile "${OUT}/part-check-profile.svg"
                INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the dry run of part.ngc did not run: ${status}")
endif()
foreach(picture path profile)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/part-check-${picture}.svg"
                            "${IMAGES}/part-${picture}.svg"
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "docs/images/part-${picture}.svg is not what the dry run draws now: "
                            "cmake --build --preset default --target docs")
    endif()
endforeach()
