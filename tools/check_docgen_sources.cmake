cmake_minimum_required(VERSION 3.25)
# Runs zarvik_docs on a copy of the sources that it reads, changed as one case says, and checks
# what it makes of the change. Usage:
#   cmake -DDOCS=<zarvik_docs> -DSOURCE=<source dir> -DOUT=<scratch dir> -DCASE=<case> -P ...
# The cases:
#   readme_behind       a behaviour comment changes and the README's table is not written again
#   handler_untold      a handler's behaviour comment is gone
#   behaviour_misnamed  a behaviour comment names a command that does not exist
#   new_exports         two exports without notes, one in a section of a family, one in a new
#                       section: each gets its entry, the new section a page of its own
set(copy "${OUT}/${CASE}")
file(REMOVE_RECURSE "${copy}")
file(MAKE_DIRECTORY "${copy}/include" "${copy}/vslot" "${copy}/tools/docgen")
file(COPY "${SOURCE}/include/zarvik.h" DESTINATION "${copy}/include")
file(COPY "${SOURCE}/docs" DESTINATION "${copy}")
file(COPY "${SOURCE}/vslot/README.md" "${SOURCE}/vslot/src" DESTINATION "${copy}/vslot")
file(GLOB prefaces "${SOURCE}/tools/docgen/*.md")
file(COPY ${prefaces} DESTINATION "${copy}/tools/docgen")

# Replaces `old` by `new` in `file` of the copy; the old text must be there.
function(change file old new)
    file(READ "${copy}/${file}" text)
    string(FIND "${text}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${file} has no \"${old}\" to change")
    endif()
    string(REPLACE "${old}" "${new}" text "${text}")
    file(WRITE "${copy}/${file}" "${text}")
endfunction()

function(expect_failure pattern)
    execute_process(COMMAND "${DOCS}" --check "${copy}" RESULT_VARIABLE status
                    ERROR_VARIABLE err OUTPUT_QUIET)
    if(status EQUAL 0)
        message(FATAL_ERROR "${CASE}: zarvik_docs --check passed")
    endif()
    if(NOT err MATCHES "${pattern}")
        message(FATAL_ERROR "${CASE}: zarvik_docs said\n${err}\nwhich does not match ${pattern}")
    endif()
endfunction()

function(expect_in file pattern)
    file(READ "${copy}/${file}" text)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${CASE}: ${file} has nothing that matches ${pattern}")
    endif()
endfunction()

set(fixed_move "// Behaviour of FIXED_MOVE: Each selected axis moves by `move_amount` whole units")
if(CASE STREQUAL "readme_behind")
    change(vslot/src/firmware_motion.cpp "${fixed_move}"
           "// Behaviour of FIXED_MOVE: Each selected axis moves by `move_amount` whole steps")
    expect_failure("vslot/README.md is not what its sources give")
elseif(CASE STREQUAL "handler_untold")
    change(vslot/src/firmware_motion.cpp "${fixed_move}"
           "// Each selected axis moves by `move_amount` whole units")
    expect_failure("handlers of the virtual card without a comment[^\n]* kFixedMove \\(firmware_motion.cpp:[0-9]+\\)")
elseif(CASE STREQUAL "behaviour_misnamed")
    change(vslot/src/firmware_motion.cpp "// Behaviour of FIXED_MOVE:" "// Behaviour of FIXED_MOOVE:")
    expect_failure("firmware_motion.cpp:[0-9]+: the behaviour of FIXED_MOOVE, which is no call")
elseif(CASE STREQUAL "new_exports")
    change(include/zarvik.h "ZARVIK_API int32_t zarvikx_VERSION(void);\n"
           "ZARVIK_API int32_t zarvikx_VERSION(void);
/* Returns the value again.
 * \\param value any value */
ZARVIK_API int32_t zarvikx_ECHO(uint8_t card, int32_t value);

/* ---- Newly added calls ------------------------------------------------------------------ */
/* Returns twice the value.
 * \\param value any value */
ZARVIK_API int32_t zarvikx_TWICE(uint8_t card, int32_t value);
")
    execute_process(COMMAND "${DOCS}" "${copy}" RESULT_VARIABLE status ERROR_VARIABLE err
                    OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CASE}: zarvik_docs failed: ${err}")
    endif()
    expect_in(docs/extensions.md "\n## zarvikx_ECHO\n[^#]*- `value`: any value")
    expect_in(docs/newly-added-calls.md "^[^\n]*\n\n# Newly added calls\n")
    expect_in(docs/newly-added-calls.md "\n## zarvikx_TWICE\n[^#]*- `value`: any value")
    expect_in(docs/README.md "\n- \\[Newly added calls\\]\\(newly-added-calls.md\\)\n")
else()
    message(FATAL_ERROR "no case ${CASE}")
endif()
