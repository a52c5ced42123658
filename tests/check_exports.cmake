# Compares the dynamic symbols that the library exports with the names that the public
# header declares, and checks that the six slot I/O functions are imported, not defined.
# Usage: cmake -DLIBRARY=<path> -DHEADER=<path> -DNM=<nm> -P check_exports.cmake
file(READ "${HEADER}" header)
string(REGEX MATCHALL "ZARVIK_API[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*[(;]" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)[ \t]*[(;]$" "\\1" name "${declaration}")
    list(APPEND declared "${name}")
endforeach()
list(SORT declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE defined_output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" defined_lines "${defined_output}")
set(exported "")
foreach(line IN LISTS defined_lines)
    if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
        # Absolute symbols are the version script's own node names.
        if(NOT CMAKE_MATCH_1 STREQUAL "A")
            list(APPEND exported "${CMAKE_MATCH_2}")
        endif()
    endif()
endforeach()
list(SORT exported)

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})

execute_process(COMMAND "${NM}" -D --undefined-only "${LIBRARY}" OUTPUT_VARIABLE undefined_output)
set(slot_functions GetSlotAddr IoReadByte IoWriteByte Slot_Register_Interrupt
    Slot_Interrupt_Done Slot_Interrupt_Close)
set(not_imported "")
foreach(function IN LISTS slot_functions)
    if(NOT undefined_output MATCHES "[ \n]U ${function}\n")
        list(APPEND not_imported "${function}")
    endif()
endforeach()

list(LENGTH declared declared_count)
if(missing OR extra OR not_imported)
    message(FATAL_ERROR "export check failed\n  declared but not exported: ${missing}\n"
                        "  exported but not declared: ${extra}\n"
                        "  slot functions not imported: ${not_imported}")
endif()
message(STATUS "${declared_count} names declared and exported; slot functions imported")
