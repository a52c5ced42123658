cmake_minimum_required(VERSION 3.25)
# Compares the dynamic symbols that the library exports with the names that the public
# header declares, as its manifest lists them, and checks that the six slot I/O functions
# are imported, not defined.
# Usage: cmake -DLIBRARY=<path> -DMANIFEST=<zarvik_exports.inc> -DNM=<nm> -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZarvikExports.cmake)
zarvik_exported_names("${MANIFEST}" declared data_names)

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
# The interrupt functions are imported once the library receives interrupts.
if(NOT "zarvik_ENABLE_RINT" IN_LIST declared)
    list(REMOVE_ITEM slot_functions Slot_Register_Interrupt Slot_Interrupt_Done
         Slot_Interrupt_Close)
endif()
set(not_imported "")
foreach(function IN LISTS slot_functions)
    if(NOT undefined_output MATCHES "[ \n]U ${function}\n")
        list(APPEND not_imported "${function}")
    endif()
endforeach()
# Nor may the library define any of the six, not even as a hidden symbol.
execute_process(COMMAND "${NM}" --defined-only "${LIBRARY}" OUTPUT_VARIABLE all_defined)
set(defined_slot_functions "")
foreach(function GetSlotAddr IoReadByte IoWriteByte Slot_Register_Interrupt Slot_Interrupt_Done
        Slot_Interrupt_Close)
    if(all_defined MATCHES " ${function}\n")
        list(APPEND defined_slot_functions "${function}")
    endif()
endforeach()

list(LENGTH declared declared_count)
if(missing OR extra OR not_imported OR defined_slot_functions)
    message(FATAL_ERROR "export check failed\n  declared but not exported: ${missing}\n"
                        "  exported but not declared: ${extra}\n"
                        "  slot functions not imported: ${not_imported}\n"
                        "  slot functions defined by the library: ${defined_slot_functions}")
endif()
message(STATUS "${declared_count} names declared and exported; slot functions imported")
